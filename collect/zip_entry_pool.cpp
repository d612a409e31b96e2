#include "collect/zip_entry_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "collect/zip_format.hpp"
#include "common/env.hpp"
#include "common/fault_point.hpp"
#include "common/processors.hpp"

namespace {

constexpr std::size_t most_workers = 8;
constexpr std::size_t most_forced_workers = 64;
constexpr std::uint64_t least_queue = 1 << 20;

// Gives the worker's buffers the room of the largest file before it reads
// one, so that they are set up once and never grow: a buffer that grows
// leaves the pages of its smaller copy behind in the thread's heap. Pages
// that no file reached are never touched. Only a hint, like the archive's.
// `largest` was read under the pool's lock.
void make_room(std::uint64_t largest, ZipEntryWorker& worker) {
    const std::uint64_t room = largest + 1;
    if (room > 0xFFFFFFFFu || worker.finished.entry.content.capacity() >= room)
        return;
    within_memory([&] {
        worker.finished.entry.content.reserve(static_cast<std::size_t>(room));
        reserve_deflate_room(worker.deflater, static_cast<std::size_t>(largest));
    });
}

// The first piece of a large file that no thread has taken yet, marked as
// taken; false when there is none. Called with the pool's lock held.
bool hand_out_piece(ZipEntryPool& pool, BlockedEntry*& blocked, std::size_t& piece) {
    for (BlockedEntry* entry : pool.blocked) {
        if (entry->next_piece < entry->pieces) {
            blocked = entry;
            piece = entry->next_piece++;
            return true;
        }
    }
    return false;
}

// Deflates one piece, without the lock, and counts it finished. Nothing
// leaves it: the worker that owns the file waits for the count, and what a
// piece threw (but memory) is the pool's fault, which stops it.
void run_piece(ZipEntryPool& pool, BlockedEntry& blocked, std::size_t piece,
               RawDeflater& deflater) {
    const auto step = static_cast<std::size_t>(zip_piece_size(blocked.content.size()));
    const std::size_t at = piece * step;
    const std::string_view block = blocked.content.substr(at, step);
    const std::size_t before = std::min(at, raw_dictionary_size);
    const std::string_view dictionary = blocked.content.substr(at - before, before);
    bool deflated = false;
    bool had_memory = true;
    std::exception_ptr fault;
    try {
        fault_point("zip_piece");
        blocked.crcs[piece] = crc32_of(block);
        deflated = deflate_raw_block(deflater, dictionary, block, piece + 1 == blocked.pieces,
                                     blocked.packed[piece]);
    } catch (const std::bad_alloc&) {
        had_memory = false;
    } catch (...) {
        fault = std::current_exception();
    }
    {
        std::lock_guard lock(pool.mutex);
        blocked.failed = blocked.failed || !deflated;
        blocked.out_of_memory = blocked.out_of_memory || !had_memory;
        if (fault != nullptr && pool.fault == nullptr)
            pool.fault = fault;
        if (fault != nullptr)
            pool.stopping = true;
        ++blocked.finished;
    }
    pool.changed.notify_all();
}

// Deflates a piece some large file waits for, if there is one: true when it
// did. `lock` holds the pool's lock before and after.
bool help_with_a_piece(ZipEntryPool& pool, std::unique_lock<std::mutex>& lock,
                       RawDeflater& deflater) {
    BlockedEntry* blocked = nullptr;
    std::size_t piece = 0;
    if (!hand_out_piece(pool, blocked, piece))
        return false;
    lock.unlock();
    run_piece(pool, *blocked, piece, deflater);
    lock.lock();
    return true;
}

// Deflates a large file in pieces: they are offered to every thread of the
// pool, this one takes them too, and once all are finished they are joined
// in order in the deflater's room, their CRCs combined. Memory is asked for
// before the pieces are offered, and nothing is thrown while they are out
// (the others hold the entry), so that it cannot leave them behind.
void deflate_in_pieces(ZipEntryPool& pool, RawDeflater& deflater, PreparedEntry& entry) {
    BlockedEntry blocked;
    blocked.content = entry.content;
    const auto step = static_cast<std::size_t>(zip_piece_size(entry.content.size()));
    blocked.pieces = (entry.content.size() + step - 1) / step;
    blocked.packed.resize(blocked.pieces);
    blocked.crcs.resize(blocked.pieces);
    reserve_deflate_room(deflater, entry.content.size());
    {
        std::unique_lock lock(pool.mutex);
        pool.blocked.push_back(&blocked);
        pool.changed.notify_all();
        while (blocked.next_piece < blocked.pieces) {
            if (pool.stopping) {  // no one wants the entry any more
                blocked.finished += blocked.pieces - blocked.next_piece;
                blocked.next_piece = blocked.pieces;
                blocked.failed = true;
                break;
            }
            const std::size_t piece = blocked.next_piece++;
            lock.unlock();
            run_piece(pool, blocked, piece, deflater);
            lock.lock();
        }
        // While the last pieces are out, the pieces of other files wait too.
        while (blocked.finished != blocked.pieces) {
            if (!help_with_a_piece(pool, lock, deflater))
                pool.changed.wait(lock);
        }
        pool.blocked.erase(std::find(pool.blocked.begin(), pool.blocked.end(), &blocked));
    }
    if (blocked.out_of_memory)
        throw std::bad_alloc();
    std::uint32_t crc = blocked.crcs.front();
    std::size_t packed = blocked.packed.front().size();
    for (std::size_t i = 1; i < blocked.pieces; ++i) {
        crc = crc32_joined(crc, blocked.crcs[i], std::min(step, entry.content.size() - i * step));
        packed += blocked.packed[i].size();
    }
    entry.crc = crc;
    entry.deflated = !blocked.failed && packed < entry.content.size();
    if (!entry.deflated)
        return;
    char* room = reinterpret_cast<char*>(deflater.room.get());
    std::size_t at = 0;
    for (const std::string& piece : blocked.packed) {
        std::copy(piece.begin(), piece.end(), room + at);
        at += piece.size();
    }
    entry.packed = std::string_view(room, at);
}

// Takes the CRC of a read file and deflates it when that saves room: in
// pieces when it is large and zlib has what pieces need, else in one call.
void pack_entry(ZipEntryPool& pool, RawDeflater& deflater, PreparedEntry& entry) {
    entry.deflated = false;
    entry.packed = {};
    if (pool.compression != ZipCompression::deflate_when_available) {
        entry.crc = crc32_of(entry.content);
        return;
    }
    if (entry.content.size() > pool.blocked_above && raw_deflate_blocks_available()) {
        deflate_in_pieces(pool, deflater, entry);
        return;
    }
    entry.crc = crc32_of(entry.content);
    entry.deflated = deflate_raw(deflater, entry.content, entry.packed) && !entry.packed.empty() &&
                     entry.packed.size() < entry.content.size();
}

// Prepares `input` in the worker's entry: the bytes handed over become the
// entry's, or the file is read. When the memory for its bytes or its deflate
// stream cannot be had, that is the entry's failure; its bytes are given
// back, and nothing is left of a stream whose room may be gone. `largest`
// was read under the pool's lock.
void prepare_entry(ZipEntryPool& pool, ZipEntryWorker& worker, ZipInput& input,
                   std::uint64_t largest) {
    PreparedEntry& entry = worker.finished.entry;
    entry.out_of_memory = false;
    if (!within_memory([&] {
            if (input.file != nullptr) {
                make_room(largest, worker);
                read_zip_entry(*input.file, entry);
            } else {
                // Taken out, not moved into: a string moved into gives its
                // old buffer to the one it came from, which the list keeps.
                entry.content = std::exchange(input.content, std::string());
                entry.ok = input.readable;
                entry.size = entry.content.size();
            }
            if (entry.ok)
                pack_entry(pool, worker.deflater, entry);
        })) {
        std::string().swap(entry.content);
        entry.deflated = false;
        entry.packed = {};
        entry.ok = false;
        entry.out_of_memory = true;
    }
}

// The bytes finished entries may hold while they wait in the queue.
std::uint64_t queued_limit(const ZipEntryPool& pool) {
    return std::max(pool.largest_file, least_queue);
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
    to.out_of_memory = from.out_of_memory;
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
// writer and waits until the writer gave it back. Pieces of large files come
// first, also while the worker waits. Until the list is closed the worker
// waits for more files; once every file is handed out it stays while others
// still prepare theirs, which may yet be cut into pieces.
void work(ZipEntryPool& pool, ZipEntryWorker& worker) {
    std::unique_lock lock(pool.mutex);
    while (!pool.stopping) {
        if (help_with_a_piece(pool, lock, worker.deflater))
            continue;
        if (pool.next_index >= pool.inputs.size()) {
            if (pool.inputs_closed && pool.preparing == 0)
                break;
            pool.changed.wait(lock);
            continue;
        }
        const std::size_t index = pool.next_index++;
        ZipInput& input = pool.inputs[index];
        const std::uint64_t largest = pool.largest_file;
        ++pool.preparing;
        lock.unlock();
        FinishedEntry& finished = worker.finished;
        fault_point("zip_worker");
        prepare_entry(pool, worker, input, largest);
        lock.lock();
        --pool.preparing;
        pool.changed.notify_all();
        const std::uint64_t bytes = queued_size(finished.entry);
        if (index != pool.next_taken && pool.queued_bytes + bytes <= queued_limit(pool)) {
            pool.queued_bytes += bytes;  // held for this entry while it is copied
            lock.unlock();
            std::unique_ptr<FinishedEntry> copy;
            const bool copied = within_memory([&] { copy = queued_copy(finished); });
            lock.lock();
            if (copied) {
                pool.queued[index] = std::move(copy);
                pool.changed.notify_all();
                continue;
            }
            pool.queued_bytes -= bytes;
        }
        worker.index = index;
        worker.ready = true;
        pool.changed.notify_all();
        while (worker.ready && !pool.stopping) {
            if (!help_with_a_piece(pool, lock, worker.deflater))
                pool.changed.wait(lock);
        }
    }
}

// A worker's thread: what it throws stops the pool and waits for the writer,
// which throws it again on its own thread.
void run_worker(ZipEntryPool& pool, ZipEntryWorker& worker) {
    try {
        work(pool, worker);
    } catch (...) {
        {
            std::lock_guard lock(pool.mutex);
            if (pool.fault == nullptr)
                pool.fault = std::current_exception();
            pool.stopping = true;
        }
        pool.changed.notify_all();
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

// Stops the workers and waits for them; then what one of them threw, if
// any, is thrown here.
void stop_workers(ZipEntryPool& pool) {
    {
        std::lock_guard lock(pool.mutex);
        pool.stopping = true;
    }
    pool.changed.notify_all();
    for (std::thread& thread : pool.threads)
        thread.join();
    pool.threads.clear();
}

ZipEntryWorker* ready_worker(ZipEntryPool& pool, std::size_t index) {
    for (const auto& worker : pool.workers) {
        if (worker->ready && worker->index == index)
            return worker.get();
    }
    return nullptr;
}

}  // namespace

ZipEntryPool::ZipEntryPool(ZipCompression how, std::uint64_t pieces_above)
    : compression(how), blocked_above(pieces_above) {}

ZipEntryPool::~ZipEntryPool() {
    stop_workers(*this);
}

void count_zip_work(ZipWork& work, std::uint64_t size, std::uint64_t blocked_above) {
    const std::uint64_t item = size > blocked_above ? zip_piece_size(size) : size;
    work.items += size > blocked_above ? static_cast<std::size_t>((size + item - 1) / item) : 1;
    work.bytes += size;
    work.largest_item = std::max(work.largest_item, item);
}

std::size_t zip_workers_for(const ZipWork& work) {
    std::size_t count = std::min<std::size_t>(usable_processors(), most_workers);
    if (work.bytes - work.largest_item < zip_threaded_input)
        count = 1;
    const std::string forced = get_env("LUMO_ZIP_WORKERS");
    if (!forced.empty() && forced.size() <= 2 &&
        std::all_of(forced.begin(), forced.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const std::size_t n = std::stoul(forced);
        if (n >= 1 && n <= most_forced_workers)
            count = n;
    }
    return std::max<std::size_t>(1, std::min(count, work.items));
}

void add_zip_input(ZipEntryPool& pool, ZipInput input) {
    {
        std::lock_guard lock(pool.mutex);
        if (input.file == nullptr)
            pool.largest_file = std::max<std::uint64_t>(pool.largest_file, input.content.size());
        pool.inputs.push_back(std::move(input));
        pool.queued.resize(pool.inputs.size());
    }
    pool.changed.notify_all();
}

void close_zip_inputs(ZipEntryPool& pool) {
    {
        std::lock_guard lock(pool.mutex);
        pool.inputs_closed = true;
    }
    pool.changed.notify_all();
}

void start_zip_entry_pool(ZipEntryPool& pool, std::size_t count) {
    if (pool.compression == ZipCompression::deflate_when_available)
        raw_deflate_available();
    if (count <= 1)
        return;
    while (pool.threads.size() < count && !pool.no_more_threads) {
        ZipEntryWorker* worker = nullptr;
        {
            std::lock_guard lock(pool.mutex);
            pool.workers.push_back(std::make_unique<ZipEntryWorker>());
            worker = pool.workers.back().get();
        }
        if (!start_worker_thread(pool, *worker)) {
            // The workers that started do the work.
            std::lock_guard lock(pool.mutex);
            pool.workers.pop_back();
            pool.no_more_threads = true;
        }
    }
}

namespace {

// The entry of file `index` when it is ready, lent to the writer; else null,
// after waiting for it when `wait`. `lock` holds the pool's lock. What a
// thread threw comes first, also when the entry is ready: an entry whose
// pieces were given up for it is no entry to write.
const PreparedEntry* lend_entry(ZipEntryPool& pool, std::unique_lock<std::mutex>& lock,
                                std::size_t index, bool wait) {
    for (;;) {
        if (pool.fault != nullptr) {
            lock.unlock();
            stop_workers(pool);
            std::rethrow_exception(pool.fault);
        }
        if (pool.queued[index] != nullptr) {
            pool.lent = std::move(pool.queued[index]);
            return &pool.lent->entry;
        }
        if (ZipEntryWorker* worker = ready_worker(pool, index))
            return &worker->finished.entry;
        if (!wait)
            return nullptr;
        // The writer has nothing else to do meanwhile: it deflates pieces too.
        if (!help_with_a_piece(pool, lock, pool.writer_deflater))
            pool.changed.wait(lock);
    }
}

}  // namespace

const PreparedEntry& take_zip_entry(ZipEntryPool& pool, std::size_t index) {
    if (pool.threads.empty()) {
        // Only this thread adds files or starts workers, so none runs now.
        ZipEntryWorker& worker = *pool.writer_worker;
        pool.next_index = index + 1;
        prepare_entry(pool, worker, pool.inputs[index], pool.largest_file);
        if (pool.fault != nullptr)
            std::rethrow_exception(pool.fault);
        return worker.finished.entry;
    }
    std::unique_lock lock(pool.mutex);
    return *lend_entry(pool, lock, index, true);
}

const PreparedEntry* try_take_zip_entry(ZipEntryPool& pool, std::size_t index) {
    if (pool.threads.empty())
        return nullptr;
    std::unique_lock lock(pool.mutex);
    return lend_entry(pool, lock, index, false);
}

void give_back_zip_entry(ZipEntryPool& pool, std::size_t index) {
    if (pool.threads.empty()) {
        pool.next_taken = index + 1;  // for workers started later
        return;
    }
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
    pool.changed.notify_all();
}
