// An archive made while its files are still being found: each file goes to
// the pool of workers as soon as whoever found it has read it, and its entry
// goes into the archive as soon as its name is final and every entry before
// it is in. The archive's bytes are those of write_zip over the same list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "collect/sheet_walk.hpp"
#include "collect/zip_entry_pool.hpp"
#include "collect/zip_format.hpp"
#include "collect/zip_writer.hpp"

// An entry taken out of the pool before its name was final.
struct HeldEntry {
    std::string data;  // what is stored: the bytes or their deflate stream
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool deflated = false;
};

struct ZipFeed {
    // `workers`: 0 sizes the pool as write_zip does, as the input grows.
    explicit ZipFeed(ZipCompression how = ZipCompression::deflate_when_available,
                     std::size_t workers = 0, std::uint64_t blocked_above = zip_blocked_above);

    ZipEntryPool pool;
    ZipArchive zip;
    const std::size_t forced_workers;
    ZipWork work;                      // of the files so far
    std::vector<std::string> names;    // by file; empty while a name is not final
    std::vector<std::uint64_t> sizes;  // by file: the bytes handed over (0: read by a worker)
    std::size_t taken = 0;             // entries taken out of the pool, in order
    std::uint64_t untaken_bytes = 0;   // of the files handed over and not taken yet
    std::deque<HeldEntry> held;        // those taken and not yet in the archive
    std::uint64_t bytes_in = 0;        // of the entries taken
    bool failed = false;               // an entry failed: nothing more is taken
    std::size_t failed_index = 0;
    std::string failure;               // the failure text, but for the entry's name
    bool failure_names_entry = false;  // the name of the failed entry follows the text
};

// False when the format cannot hold the list: too many entries, or a name
// too long.
bool zip_list_fits(const std::vector<SubmitFile>& files);

// Hands over the bytes of the next file (`readable` false: it could not be
// read, which fails the archive). `final_name` is its entry name when that
// can no longer change, else empty. The files in the pool whose entries the
// archive did not take yet hold at most as many bytes as the workers hold
// files of the largest size so far: the caller waits here, deflating pieces
// meanwhile, so that with the file it reads next the bytes held stay within
// (workers + 1) x the largest file.
void feed_zip_file(ZipFeed& feed, const std::string& final_name, std::string&& bytes,
                   bool readable);

// Adds a file that a worker reads from its path; its name is final.
void feed_zip_path(ZipFeed& feed, const SubmitFile& file);

// Writes the archive once every file was fed, as write_zip does; `files` is
// the list that was fed, with every name final.
bool finish_zip_feed(ZipFeed& feed, const std::vector<SubmitFile>& files,
                     const std::u16string& archive_path, std::string& error,
                     std::uint64_t& bytes_in, std::uint64_t& bytes_out);
