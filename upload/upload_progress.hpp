// What an upload running on a thread of its own shares with the window that
// shows it (upload_window.hpp). The HTTP client writes the counts and asks
// `cancelled`; the window reads the counts and may cancel; `finished` ends
// the window. What counts is what the service has: bytes handed to the
// connection but still in the system's send queue are not with it yet.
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

struct UploadProgress {
    std::atomic<std::uint64_t> sent{0};   // body bytes handed to the connection
    std::atomic<std::uint64_t> total{0};  // the body's length, once known
    std::atomic<bool> waiting{false};     // every byte is handed to the connection
    std::atomic<bool> cancelled{false};   // the user pressed Cancel
    // The user pressed Cancel once the service had the whole body: the
    // archive was sent, only its reply was not awaited.
    std::atomic<bool> cancelled_after_send{false};

    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;       // under `lock`: the upload's thread is done
    std::function<void()> stop;  // under `lock`: ends a blocked request, if set
    // Under `lock`: the bytes handed over that the connection has not yet
    // delivered (its send queue), if the client can tell.
    std::function<std::uint64_t()> unsent;
};

// From the window's thread: marks the upload cancelled and runs its stop
// function, if the HTTP client has set one.
void cancel_upload(UploadProgress& progress);

// From the HTTP client's thread: sets (or, with {}, clears) the function that
// ends the open request. Clearing waits for a stop that is running.
void set_upload_stop(UploadProgress& progress, std::function<void()> stop);

// From the HTTP client's thread: sets (or, with {}, clears) the function
// that tells the bytes still in the connection's send queue. Clearing waits
// for a call that is running.
void set_upload_unsent(UploadProgress& progress, std::function<std::uint64_t()> unsent);

// The body bytes the service has: those handed over less those still
// queued.
std::uint64_t delivered_bytes(UploadProgress& progress);

// True once the whole body has been handed over and nothing of it is
// queued any more: only the reply is still to come.
bool body_delivered(UploadProgress& progress);

// From the upload's thread when it is done; wakes the window.
void finish_upload(UploadProgress& progress);

// True once finished, waiting at most `limit`.
bool wait_for_upload(UploadProgress& progress, std::chrono::milliseconds limit);

// The share of the body the service has, from 0 to 1 (0 while the length
// is not known yet).
double delivered_share(UploadProgress& progress);

// Whether the upload is finished, without waiting.
bool upload_finished(UploadProgress& progress);

// Returns once the upload is finished.
void wait_until_finished(UploadProgress& progress);
