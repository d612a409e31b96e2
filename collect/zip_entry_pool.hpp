// The threads that make the entries of an archive ready ahead of the writer:
// each takes the bytes of a file (handed over by whoever read them, or read
// from its path), takes their CRC and deflates them with a zlib stream of its
// own. Files are handed out in the order they were added and taken in that
// order. A file larger than the pool's block threshold is cut into pieces
// (zip_piece_size), which every thread of the pool (the writer's too, while
// it waits) deflates side by side; the worker that took the file joins them. A
// worker holds the bytes of one file at a time: a finished entry that is not
// the writer's next waits in a queue of its own (the deflate stream copied,
// or the stored bytes moved there) while that queue holds less than the
// largest file, so that the workers go on past a large file that is still
// being deflated; otherwise the worker waits with it until the writer took it.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "collect/raw_deflate.hpp"
#include "collect/sheet_walk.hpp"
#include "collect/zip_writer.hpp"

// Runs `work`; false when the memory it asked for could not be had. The one
// place where the archive's code meets the standard library's out-of-memory
// exception, so that what is around it sees a value.
template <typename Work>
bool within_memory(Work&& work) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// One file made ready for the archive.
struct PreparedEntry {
    bool ok = false;             // false: the file cannot go into the archive
    bool out_of_memory = false;  // why not: its memory ran out (else it was not readable)
    std::string content;         // the bytes as read; not kept for a queued deflated entry
    std::uint64_t size = 0;      // the number of bytes read
    std::uint32_t crc = 0;       // of the bytes read
    bool deflated = false;       // `packed` is shorter than the bytes read
    std::string_view packed;     // the raw deflate stream, in the worker's deflater or the queue
};

// Reads `file` into `entry` (its bytes and size); not ok when it cannot. Run by the workers
// (defined with the writer in zip_writer.cpp); the memory for the bytes may run out
// (std::bad_alloc).
void read_zip_entry(const SubmitFile& file, PreparedEntry& entry);

// A finished entry.
struct FinishedEntry {
    PreparedEntry entry;
    std::string packed_copy;  // the deflate stream of a queued entry
};

// A large file while its pieces are deflated. It lives with the worker that
// read it, which waits until every piece handed out is finished.
struct BlockedEntry {
    std::string_view content;
    std::size_t pieces = 0;
    std::size_t next_piece = 0;  // the next one to hand out
    std::size_t finished = 0;    // pieces done, or given up
    std::vector<std::string> packed;
    std::vector<std::uint32_t> crcs;
    bool failed = false;         // a piece did not deflate: the entry is stored
    bool out_of_memory = false;  // a piece's memory could not be had
};

// What one worker owns. Its entry belongs to the worker while `ready` is
// false and to the writer while it is true.
struct ZipEntryWorker {
    RawDeflater deflater;
    FinishedEntry finished;
    std::size_t index = 0;  // the file `finished` holds
    bool ready = false;     // `finished` waits for the writer
};

// One file for the pool: read by a worker from its path, or handed over
// with the bytes already read.
struct ZipInput {
    const SubmitFile* file = nullptr;  // read from here when set
    std::string content;               // else the bytes handed over
    bool readable = true;              // false: handed over as not readable
};

struct ZipEntryPool {
    // `blocked_above`: files larger than this are deflated in pieces.
    ZipEntryPool(ZipCompression how, std::uint64_t blocked_above);
    ~ZipEntryPool();  // stops the workers and waits for them
    ZipEntryPool(const ZipEntryPool&) = delete;
    ZipEntryPool& operator=(const ZipEntryPool&) = delete;

    const ZipCompression compression;
    std::mutex mutex;
    // Anything the others may wait for: an entry ready or given back, a
    // piece handed out or finished, a file added or prepared, the stop.
    std::condition_variable changed;
    // Added while the workers run; an element never moves, and a handed
    // over one gives its bytes to the worker that takes it.
    std::deque<ZipInput> inputs;
    bool inputs_closed = false;      // no more files come
    std::uint64_t largest_file = 0;  // the largest so far, or as known beforehand
    const std::uint64_t blocked_above;
    std::size_t next_index = 0;  // the next file to hand out
    std::size_t next_taken = 0;  // the next file the writer takes
    std::size_t preparing = 0;   // files handed out and not yet prepared
    bool stopping = false;
    std::exception_ptr fault;            // what a thread threw; rethrown by the writer
    std::vector<BlockedEntry*> blocked;  // large files whose pieces are being deflated
    RawDeflater writer_deflater;         // for the pieces the writer deflates
    // Prepares the files on the writer's thread while no worker thread runs.
    std::unique_ptr<ZipEntryWorker> writer_worker = std::make_unique<ZipEntryWorker>();
    bool no_more_threads = false;                        // a thread could not be started
    std::vector<std::unique_ptr<FinishedEntry>> queued;  // by file index, while waiting
    std::uint64_t queued_bytes = 0;
    std::unique_ptr<FinishedEntry> lent;  // the queued entry the writer holds
    std::vector<std::unique_ptr<ZipEntryWorker>> workers;
    std::vector<std::thread> threads;
};

// The size of the pieces of a file of `size` bytes cut into pieces: two
// halves up to two full pieces, so that a sheet of some tens of KB is
// deflated on two threads too; raw_block_size beyond that.
inline std::uint64_t zip_piece_size(std::uint64_t size) {
    return size > 2 * raw_block_size ? raw_block_size : (size + 1) / 2;
}

// The work of the files of an archive, counted as they come: a file is one
// work item, or one for each piece when it is larger than `blocked_above`.
struct ZipWork {
    std::size_t items = 0;
    std::uint64_t bytes = 0;
    std::uint64_t largest_item = 0;  // the bytes of the largest file or piece
};
void count_zip_work(ZipWork& work, std::uint64_t size, std::uint64_t blocked_above);

// Threads start once the input outside its largest work item reaches this:
// below it, one thread has little to do while another deflates the largest.
// Measured on one sheet and two project files, whole processes: one entry of
// 32 KB or 48 KB takes 0.22 to 0.26 ms longer with three workers (1.7 to
// 1.9 ms on the calling thread); two halves on threads save 0.24 ms at
// 64 KB, 0.52 ms at 96 KB, 1.0 ms at 128 KB.
inline constexpr std::uint64_t zip_threaded_input = 24 * 1024;

// The pool size for `work`: LUMO_ZIP_WORKERS when it holds a number from 1 to
// 64 (for the benchmarks); else one, on the writer's thread, while the input
// outside the largest work item is below zip_threaded_input; else one worker
// per usable processor, at most 8. Never more than one per work item, at
// least one.
std::size_t zip_workers_for(const ZipWork& work);

// Adds a file after those added before; then closes the list.
void add_zip_input(ZipEntryPool& pool, ZipInput input);
void close_zip_inputs(ZipEntryPool& pool);

// Starts worker threads until `count` run (called again, it adds to them;
// it never stops one). With one, or while no thread can be started, the
// entries are prepared on the writer's thread as it takes them. zlib is
// loaded here first, before any worker runs.
void start_zip_entry_pool(ZipEntryPool& pool, std::size_t count);

// Waits for the entry of file `index` (taken in order, each once) and lends
// it to the caller until give_back_zip_entry. An entry whose memory ran out
// while it was prepared comes back not ok, marked so. Anything else a worker
// threw is thrown here, once every worker stopped.
const PreparedEntry& take_zip_entry(ZipEntryPool& pool, std::size_t index);
// The same without waiting: null while the entry is not ready, and always
// while no worker thread runs.
const PreparedEntry* try_take_zip_entry(ZipEntryPool& pool, std::size_t index);
void give_back_zip_entry(ZipEntryPool& pool, std::size_t index);
