// The window that shows a running upload's progress and can stop it: its
// texts and when it shows (upload_window.cpp), the window itself
// (upload_window_win32.cpp, upload_window_posix.cpp).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "settings/message_catalog.hpp"
#include "upload/upload_progress.hpp"

// An upload that ends sooner than this shows no window at all.
inline constexpr std::chrono::milliseconds upload_window_delay{400};

// The window's texts, UTF-8.
struct UploadWindowTexts {
    std::string caption;  // "Brivanel"
    std::string sending;  // while the body is sent, with file name, size and host
    std::string waiting;  // while the reply is awaited, with the host
    std::string cancel;   // the button
    bool right_to_left = false;
};

// Runs `upload` on a second thread. When it has not finished after
// upload_window_delay, the window shows its progress until it has; it is
// closed before this returns.
void run_upload_with_window(const UploadWindowTexts& texts, UploadProgress& progress,
                            const std::function<void()>& upload);

// The OS edge (upload_window_win32.cpp / upload_window_posix.cpp): shows the
// window and returns once `progress` is finished. Cancel calls cancel_upload.
// Without a graphical session the Linux program writes one progress line to
// standard error when that is a terminal, and nothing otherwise.
void show_upload_window(const UploadWindowTexts& texts, UploadProgress& progress);

// A size in the short form file managers use, in units of 1024: "740 B",
// "8.4 KB", "812 KB", "2.1 MB"; one decimal below 10, whole numbers above.
std::string short_size_text(std::uint64_t bytes);

// Caption, "Sending <file name> (<size>) to <host>…", "Waiting for the reply
// of <host>…", the Cancel button and the direction of the catalogue's
// language.
UploadWindowTexts upload_window_texts(const MessageCatalog& catalog, const std::string& file_name,
                                      std::uint64_t size, const std::string& host);
