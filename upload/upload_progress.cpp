/*
 * Keeps the state shared by the uploading thread and the thread that watches it. The counts and
 * flags are atomics, while `finished` and the two callbacks are guarded by one mutex. Delivery is
 * worked out from what was sent less what is still queued, and the condition variable wakes
 * whoever waits for the end.
 */
#include "upload/upload_progress.hpp"

#include <utility>

void cancel_upload(UploadProgress& progress) {
    // Decided before the stop: stopping drops what is queued.
    if (!progress.cancelled && body_delivered(progress))
        progress.cancelled_after_send = true;
    // Set before the stop runs, so a request ended by it already finds the flag. A second call
    // leaves cancelled_after_send as the first decided it.
    progress.cancelled = true;
    // Taken only now, since body_delivered locks the same non-recursive mutex. The stop function
    // runs under it and must not call back into functions that lock it.
    std::lock_guard<std::mutex> held(progress.lock);
    if (progress.stop)
        progress.stop();
}

void set_upload_stop(UploadProgress& progress, std::function<void()> stop) {
    std::lock_guard<std::mutex> held(progress.lock);
    progress.stop = std::move(stop);
}

void set_upload_unsent(UploadProgress& progress, std::function<std::uint64_t()> unsent) {
    std::lock_guard<std::mutex> held(progress.lock);
    progress.unsent = std::move(unsent);
}

namespace {

std::uint64_t queued(UploadProgress& progress) {
    std::lock_guard<std::mutex> held(progress.lock);
    // With no function set the queue counts as empty, so `waiting` alone then decides
    // body_delivered.
    return progress.unsent ? progress.unsent() : 0;
}

}  // namespace

std::uint64_t delivered_bytes(UploadProgress& progress) {
    // Read before the queue: bytes handed over in between can only make the result too low, not
    // too high. With 65536 sent and 16384 queued, 49152 are delivered.
    const std::uint64_t sent = progress.sent;
    const std::uint64_t left = queued(progress);
    // The queue also holds the encryption's own bytes, a little more than
    // the body's.
    return left >= sent ? 0 : sent - left;
}

bool body_delivered(UploadProgress& progress) {
    return progress.waiting && queued(progress) == 0;
}

void finish_upload(UploadProgress& progress) {
    {
        // Changing the flag under the lock keeps a waiter from missing the wake-up between its
        // test and its sleep.
        std::lock_guard<std::mutex> held(progress.lock);
        progress.finished = true;
    }
    progress.changed.notify_all();
}

bool wait_for_upload(UploadProgress& progress, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> held(progress.lock);
    // The predicate absorbs spurious wake-ups and returns at once if the upload has already
    // finished; false means the limit passed first.
    return progress.changed.wait_for(held, limit, [&] { return progress.finished; });
}

double delivered_share(UploadProgress& progress) {
    const std::uint64_t total = progress.total;
    const std::uint64_t sent = delivered_bytes(progress);
    if (total == 0)
        return 0.0;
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
