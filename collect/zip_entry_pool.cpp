#include "collect/zip_entry_pool.hpp"

#include <algorithm>
#include <system_error>

#include "common/env.hpp"
#include "common/processors.hpp"

namespace {

constexpr std::size_t most_workers = 8;
constexpr std::size_t most_forced_workers = 64;
constexpr std::uint64_t least_queue = 1 << 20;

// Gives the worker's buffers the room of the largest file before it reads
// one, so that they are set up once and never grow: a buffer that grows
// leaves the pages of its smaller copy behind in the thread's heap. Pages
// that no file reached are never touched. Only a hint, like the archive's.
void make_room(const ZipEntryPool& pool, ZipEntryWorker& worker) {
    const std::uint64_t room = pool.largest_file + 1;
    if (room > 0xFFFFFFFFu || worker.finished.entry.content.capacity() >= room)
        return;
    within_memory([&] {
        worker.finished.entry.content.reserve(static_cast<std::size_t>(room));
        reserve_deflate_room(worker.deflater, static_cast<std::size_t>(pool.largest_file));
    });
}

// Prepares file `index` in the worker's entry. When the memory for its bytes
// or its deflate stream cannot be had, that is the entry's failure. Its bytes
// are given back first, so that the text fits, and nothing is left of a
// stream whose room may be gone.
void prepare_entry(const ZipEntryPool& pool, ZipEntryWorker& worker, std::size_t index) {
    make_room(pool, worker);
    PreparedEntry& entry = worker.finished.entry;
    const SubmitFile& file = pool.files[index];
    if (!within_memory(
            [&] { prepare_zip_entry(file, pool.compression, worker.deflater, entry); })) {
        std::string().swap(entry.content);
        entry.deflated = false;
        entry.packed = {};
        entry.ok = false;
        entry.error = zip_out_of_memory_text + file.archive_name;
    }
}

// The bytes a finished entry holds while it waits in the queue.
std::uint64_t queued_size(const PreparedEntry& entry) {
    return entry.deflated ? entry.packed.size() : entry.content.size();
}

// A finished entry for the queue, so that its worker can go on: the deflate
// stream copied out of the worker's deflater, or the stored bytes moved (the
// worker reads its next file into a new buffer).
// Nothing is moved out of `finished` before every allocation succeeded, so
// that a copy the memory does not suffice for leaves it whole.
std::unique_ptr<FinishedEntry> queued_copy(FinishedEntry& finished) {
    auto copy = std::make_unique<FinishedEntry>();
    PreparedEntry& from = finished.entry;
    PreparedEntry& to = copy->entry;
    to.ok = from.ok;
    to.error = from.error;
    to.size = from.size;
    to.crc = from.crc;
    to.deflated = from.deflated;
    if (from.deflated) {
        copy->packed_copy.assign(from.packed);
        to.packed = copy->packed_copy;
    } else {
        to.content = std::move(from.content);
    }
    return copy;
}

// Takes the next file and prepares it. The entry goes into the queue when
// the writer does not want it yet and the queue has room for it (and the
// memory for its copy can be had); otherwise the worker offers it to the
// writer and waits until the writer gave it back.
void run_worker(ZipEntryPool& pool, ZipEntryWorker& worker) {
    std::unique_lock lock(pool.mutex);
    while (!pool.stopping && pool.next_index < pool.files.size()) {
        const std::size_t index = pool.next_index++;
        lock.unlock();
        FinishedEntry& finished = worker.finished;
        prepare_entry(pool, worker, index);
        lock.lock();
        const std::uint64_t bytes = queued_size(finished.entry);
        if (index != pool.next_taken && pool.queued_bytes + bytes <= pool.queued_limit) {
            pool.queued_bytes += bytes;  // held for this entry while it is copied
            lock.unlock();
            std::unique_ptr<FinishedEntry> copy;
            const bool copied = within_memory([&] { copy = queued_copy(finished); });
            lock.lock();
            if (copied) {
                pool.queued[index] = std::move(copy);
                pool.entry_ready.notify_one();
                continue;
            }
            pool.queued_bytes -= bytes;
        }
        worker.index = index;
        worker.ready = true;
        pool.entry_ready.notify_one();
        pool.entry_taken.wait(lock, [&] { return !worker.ready || pool.stopping; });
    }
}

// Starts the thread of one worker; false when the system cannot start one,
// which std::thread can only say by throwing.
bool start_worker_thread(ZipEntryPool& pool, ZipEntryWorker& worker) {
    try {
        pool.threads.emplace_back(run_worker, std::ref(pool), std::ref(worker));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

ZipEntryWorker* ready_worker(ZipEntryPool& pool, std::size_t index) {
    for (const auto& worker : pool.workers) {
        if (worker->ready && worker->index == index)
            return worker.get();
    }
    return nullptr;
}

}  // namespace

ZipEntryPool::ZipEntryPool(const std::vector<SubmitFile>& list, ZipCompression how,
                           std::uint64_t largest)
    : files(list),
      compression(how),
      largest_file(largest),
      queued_limit(std::max(largest, least_queue)) {}

ZipEntryPool::~ZipEntryPool() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    entry_taken.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

std::size_t zip_workers_for(std::size_t entries) {
    std::size_t count = std::min<std::size_t>(usable_processors(), most_workers);
    const std::string forced = get_env("LUMO_ZIP_WORKERS");
    if (!forced.empty() && forced.size() <= 2 &&
        std::all_of(forced.begin(), forced.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const std::size_t n = std::stoul(forced);
        if (n >= 1 && n <= most_forced_workers)
            count = n;
    }
    return std::max<std::size_t>(1, std::min(count, entries));
}

void start_zip_entry_pool(ZipEntryPool& pool, std::size_t count) {
    if (pool.compression == ZipCompression::deflate_when_available)
        raw_deflate_available();
    count = std::min(count, pool.files.size());
    if (count <= 1) {
        pool.workers.push_back(std::make_unique<ZipEntryWorker>());
        return;
    }
    pool.queued.resize(pool.files.size());
    for (std::size_t i = 0; i < count; ++i)
        pool.workers.push_back(std::make_unique<ZipEntryWorker>());
    for (const auto& worker : pool.workers) {
        if (!start_worker_thread(pool, *worker))
            break;  // the workers that started do the work
    }
    if (pool.threads.empty())
        pool.workers.resize(1);
    else
        pool.workers.resize(pool.threads.size());
}

const PreparedEntry& take_zip_entry(ZipEntryPool& pool, std::size_t index) {
    if (pool.threads.empty()) {
        ZipEntryWorker& worker = *pool.workers.front();
        prepare_entry(pool, worker, index);
        return worker.finished.entry;
    }
    std::unique_lock lock(pool.mutex);
    ZipEntryWorker* worker = nullptr;
    pool.entry_ready.wait(lock, [&] {
        return pool.queued[index] != nullptr || (worker = ready_worker(pool, index)) != nullptr;
    });
    FinishedEntry* finished = nullptr;
    if (pool.queued[index] != nullptr) {
        pool.lent = std::move(pool.queued[index]);
        finished = pool.lent.get();
    } else {
        finished = &worker->finished;
    }
    return finished->entry;
}

void give_back_zip_entry(ZipEntryPool& pool, std::size_t index) {
    if (pool.threads.empty())
        return;
    std::unique_ptr<FinishedEntry> done;  // freed after the lock is released
    {
        std::lock_guard lock(pool.mutex);
        pool.next_taken = index + 1;
        if (pool.lent != nullptr) {
            pool.queued_bytes -= queued_size(pool.lent->entry);
            done = std::move(pool.lent);
        } else {
            ready_worker(pool, index)->ready = false;
        }
    }
    pool.entry_taken.notify_all();
}
