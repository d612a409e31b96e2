// What an upload running on a thread of its own shares with the window that
// shows it. The HTTP client writes the counts and asks `cancelled`; the
// window reads the counts and may cancel; `finished` ends the window.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The failure text of an upload the user stopped.
inline constexpr const char* upload_cancelled_text = "cancelled by the user";

// An upload that ends sooner than this shows no window at all.
inline constexpr std::chrono::milliseconds upload_window_delay{400};

struct UploadProgress {
    std::atomic<std::uint64_t> sent{0};   // body bytes handed to the connection
    std::atomic<std::uint64_t> total{0};  // the body's length, once known
    std::atomic<bool> waiting{false};     // every byte is sent; the reply is awaited
    std::atomic<bool> cancelled{false};   // the user pressed Cancel

    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;       // under `lock`: the upload's thread is done
    std::function<void()> stop;  // under `lock`: ends a blocked request, if set
};

// From the window's thread: marks the upload cancelled and runs its stop
// function, if the HTTP client has set one.
void cancel_upload(UploadProgress& progress);

// From the HTTP client's thread: sets (or, with {}, clears) the function that
// ends the open request. Clearing waits for a stop that is running.
void set_upload_stop(UploadProgress& progress, std::function<void()> stop);

// From the upload's thread when it is done; wakes the window.
void finish_upload(UploadProgress& progress);

// True once finished, waiting at most `limit`.
bool wait_for_upload(UploadProgress& progress, std::chrono::milliseconds limit);

// Whether the upload is finished, without waiting.
bool upload_finished(UploadProgress& progress);

// Returns once the upload is finished.
void wait_until_finished(UploadProgress& progress);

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
