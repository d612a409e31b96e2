/*
 * Lets the upload's thread and the window's thread work on one UploadProgress. `finished` and
 * `stop` are touched here only under the lock, while the counts are atomics read without it.
 */
#include "upload/upload_progress.hpp"

#include <utility>

void cancel_upload(UploadProgress& progress) {
    // Set before the lock is taken, so the flag can be seen even while another thread holds the
    // lock.
    progress.cancelled = true;
    std::lock_guard<std::mutex> held(progress.lock);
    // Runs with the lock held, so set_upload_stop cannot replace it midway; a stop function that
    // took this lock itself would deadlock.
    if (progress.stop)
        progress.stop();
}

void set_upload_stop(UploadProgress& progress, std::function<void()> stop) {
    std::lock_guard<std::mutex> held(progress.lock);
    progress.stop = std::move(stop);
}

void finish_upload(UploadProgress& progress) {
    {
        // Changed under the lock, so a waiter cannot miss the wake-up between testing `finished`
        // and going to sleep.
        std::lock_guard<std::mutex> held(progress.lock);
        progress.finished = true;
    }
    progress.changed.notify_all();
}

bool wait_for_upload(UploadProgress& progress, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> held(progress.lock);
    return progress.changed.wait_for(held, limit, [&] { return progress.finished; });
}

double sent_share(const UploadProgress& progress) {
    const std::uint64_t total = progress.total;
    const std::uint64_t sent = progress.sent;
    if (total == 0)
        return 0.0;
    // The cap keeps the share at 1.0 even if `sent` passes `total`; 50 of 200 gives 0.25.
    return sent >= total ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
}

bool upload_finished(UploadProgress& progress) {
    std::lock_guard<std::mutex> held(progress.lock);
    return progress.finished;
}

void wait_until_finished(UploadProgress& progress) {
    std::unique_lock<std::mutex> held(progress.lock);
    progress.changed.wait(held, [&] { return progress.finished; });
}
