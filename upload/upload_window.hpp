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

// A file name longer than this many code points is shortened in the middle
// in the window's text, which then breaks no word of it.
inline constexpr std::size_t upload_window_name_limit = 40;

// The window's texts, UTF-8.
struct UploadWindowTexts {
    std::string caption;    // "Brivanel"
    std::string sending;    // while the body is sent, with file name, size and host
    std::string waiting;    // while the reply is awaited, with the host
    std::string cancel;     // the button
    std::string file_name;  // whole, where the text has it shortened
    std::string amount;     // "{0} of {1}": the amounts while sending
    std::string sent;       // below the bar while waiting: the archive has been sent
    std::string decimal_separator = ".";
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
// "8.4 KB", "812 KB", "2.1 MB"; one decimal below 10, whole numbers above,
// the decimal written with `decimal_separator`.
std::string short_size_text(std::uint64_t bytes, const std::string& decimal_separator = ".");

// "1.2 MB of 4.5 MB" in the texts' language.
std::string upload_amount_text(const UploadWindowTexts& texts, std::uint64_t delivered,
                               std::uint64_t total);

// What the window shows now. Waiting only once the service has the whole
// body; until then the share it has and the amounts, then the sent note.
struct UploadView {
    bool finished = false;
    bool waiting = false;
    double fraction = 0;
    std::string amount;
};
UploadView upload_window_view(const UploadWindowTexts& texts, UploadProgress& progress);

// Caption, "Sending <file name> (<size>) to <host>…", "Waiting for a reply
// from <host>…", the Cancel button, the amounts, the decimal separator and
// the direction of the catalogue's language.
UploadWindowTexts upload_window_texts(const MessageCatalog& catalog, const std::string& file_name,
                                      std::uint64_t size, const std::string& host);
