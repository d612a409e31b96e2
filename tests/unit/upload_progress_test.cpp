// The hand-over between the upload's thread and the window's. The window
// here is the Linux edge without a graphical session and with standard
// error no terminal: it only waits, so a cancel comes from a thread of the
// test, as the window's Cancel would. These tests also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support.hpp"
#include "upload/upload_window.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// No session and no terminal: show_upload_window only waits.
struct QuietWindow {
    test_support::EnvOverride env;
    QuietWindow() {
        env.set("DISPLAY", nullptr);
        env.set("WAYLAND_DISPLAY", nullptr);
    }
};

// An upload that blocks, like a request waiting for its reply, until its
// stop function wakes it; its stop is set and cleared the way the HTTP
// clients do.
struct BlockingUpload {
    explicit BlockingUpload(UploadProgress& followed) : progress(followed) {}
    UploadProgress& progress;
    std::mutex lock;
    std::condition_variable woken;
    bool stopped = false;
    bool saw_cancel = false;

    void operator()() {
        set_upload_stop(progress, [this] {
            std::lock_guard<std::mutex> held(lock);
            stopped = true;
            woken.notify_all();
        });
        progress.total = 1000;
        progress.sent = 400;
        {
            std::unique_lock<std::mutex> held(lock);
            woken.wait_for(held, 20s, [this] { return stopped; });
        }
        saw_cancel = progress.cancelled;
        set_upload_stop(progress, {});
    }
};

}  // namespace

TEST(UploadProgress, QuickUploadReturnsWithoutTheWindowsDelay) {
    QuietWindow quiet;
    UploadProgress progress;
    bool ran = false;
    const auto start = Clock::now();
    run_upload_with_window({}, progress, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_LT(Clock::now() - start, upload_window_delay);
    EXPECT_TRUE(wait_for_upload(progress, 0ms));
}

// What the upload throws on its thread is thrown again on the caller's,
// once the upload counts as finished (so no window waits for it).
TEST(UploadProgress, WhatTheUploadThrowsReachesTheCaller) {
    QuietWindow quiet;
    UploadProgress progress;
    std::thread::id upload_thread;
    EXPECT_THROW(run_upload_with_window({}, progress,
                                        [&] {
                                            upload_thread = std::this_thread::get_id();
                                            throw std::runtime_error("on the upload's thread");
                                        }),
                 std::runtime_error);
    EXPECT_NE(upload_thread, std::this_thread::get_id());
    EXPECT_TRUE(wait_for_upload(progress, 0ms));
}

TEST(UploadProgress, CancelFromTheWindowsThreadStopsABlockedUpload) {
    QuietWindow quiet;
    UploadProgress progress;
    BlockingUpload upload(progress);
    // Pressed once the window would be up, while the upload is blocked. The
    // clock starts before the canceller, so its sleep lies within `took`
    // however late the thread or the upload starts.
    const auto start = Clock::now();
    std::thread user([&] {
        std::this_thread::sleep_for(upload_window_delay + 200ms);
        cancel_upload(progress);
    });
    run_upload_with_window({}, progress, [&] { upload(); });
    const auto took = Clock::now() - start;
    user.join();

    EXPECT_TRUE(upload.stopped);
    EXPECT_TRUE(upload.saw_cancel);
    EXPECT_GE(took, upload_window_delay + 200ms);
    EXPECT_LT(took, 5s);
    std::lock_guard<std::mutex> held(progress.lock);
    EXPECT_TRUE(progress.finished);
    EXPECT_FALSE(progress.stop);  // cleared by the upload on its way out
}

TEST(UploadProgress, ClearingTheStopWaitsForAStopThatRuns) {
    // The HTTP client frees what its stop function uses right after it has
    // cleared it: a stop still running then would use freed sockets.
    UploadProgress progress;
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool done = false;
    set_upload_stop(progress, [&] {
        {
            std::lock_guard<std::mutex> held(lock);
            running = true;
        }
        changed.notify_all();
        std::this_thread::sleep_for(200ms);
        std::lock_guard<std::mutex> held(lock);
        done = true;
    });
    std::thread user([&] { cancel_upload(progress); });
    {
        std::unique_lock<std::mutex> held(lock);
        ASSERT_TRUE(changed.wait_for(held, 10s, [&] { return running; }));
    }
    set_upload_stop(progress, {});
    {
        std::lock_guard<std::mutex> held(lock);
        EXPECT_TRUE(done);
    }
    user.join();
    // A cancel after the clear runs nothing.
    cancel_upload(progress);
    EXPECT_TRUE(progress.cancelled);
}
