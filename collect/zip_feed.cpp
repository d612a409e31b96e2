#include "collect/zip_feed.hpp"

#include <algorithm>
#include <utility>

#include "common/files.hpp"

namespace {

void fail(ZipFeed& feed, std::size_t index, const char* text, bool names_entry) {
    feed.failed = true;
    feed.failed_index = index;
    feed.failure = text;
    feed.failure_names_entry = names_entry;
}

// Adds the entry of file `index`; false, with the failure noted, when the
// archive cannot take it.
bool add_entry(ZipFeed& feed, std::size_t index, std::uint32_t crc, std::uint64_t size,
               bool deflated, std::string_view data) {
    feed.bytes_in += size;
    bool added = false;
    if (!within_memory([&] {
            added = zip_add_entry(feed.zip, feed.names[index], crc, size,
                                  deflated ? zip_deflated : zip_stored, data);
        })) {
        fail(feed, index, zip_out_of_memory_text, true);
        return false;
    }
    if (!added)
        fail(feed, index, zip_too_large_text, false);
    return added;
}

// Moves the held entries whose names are final into the archive, in order.
// An entry that does not fit fails the archive for itself: it comes before
// any entry that failed when it was taken.
void write_held(ZipFeed& feed) {
    while (!feed.held.empty()) {
        const std::size_t index = feed.taken - feed.held.size();
        if (feed.names[index].empty())
            return;
        const HeldEntry& entry = feed.held.front();
        if (!add_entry(feed, index, entry.crc, entry.size, entry.deflated, entry.data)) {
            feed.held.clear();
            return;
        }
        feed.held.pop_front();
    }
}

// Takes the next entry out of the pool: into the archive when its name is
// final and no entry waits before it, else into the held ones.
void take_entry(ZipFeed& feed, const PreparedEntry& entry) {
    const std::size_t index = feed.taken++;
    feed.untaken_bytes -= feed.sizes[index];
    if (!entry.ok) {
        fail(feed, index, entry.out_of_memory ? zip_out_of_memory_text : zip_read_failed_text,
             true);
    } else {
        const std::string_view data = entry.deflated ? entry.packed : entry.content;
        if (feed.held.empty() && !feed.names[index].empty()) {
            add_entry(feed, index, entry.crc, entry.size, entry.deflated, data);
        } else if (
            !within_memory([&] {
                feed.held.push_back({std::string(data), entry.crc, entry.size, entry.deflated});
            })) {
            fail(feed, index, zip_out_of_memory_text, true);
        }
    }
    give_back_zip_entry(feed.pool, index);
}

// Starts workers as the input grows, as many as write_zip would start for
// the files so far.
void grow_pool(ZipFeed& feed) {
    const std::size_t wanted = feed.forced_workers != 0
                                   ? std::min(feed.forced_workers, feed.work.items)
                                   : zip_workers_for(feed.work);
    start_zip_entry_pool(feed.pool, wanted);
}

}  // namespace

bool zip_list_fits(const std::vector<SubmitFile>& files) {
    bool fits = files.size() <= zip_max_entries;
    for (const SubmitFile& file : files)
        fits = fits && file.archive_name.size() <= zip_max_name_length;
    return fits;
}

ZipFeed::ZipFeed(ZipCompression how, std::size_t workers, std::uint64_t blocked_above)
    : pool(how, blocked_above), forced_workers(workers) {}

void feed_zip_file(ZipFeed& feed, const std::string& final_name, std::string&& bytes,
                   bool readable) {
    if (feed.failed)
        return;  // the archive is not written: what comes after it need not be packed
    const std::uint64_t size = bytes.size();
    feed.names.push_back(final_name);
    feed.sizes.push_back(size);
    feed.untaken_bytes += size;
    add_zip_input(feed.pool, ZipInput{nullptr, std::move(bytes), readable});
    count_zip_work(feed.work, size, feed.pool.blocked_above);
    grow_pool(feed);
    while (!feed.failed && feed.taken < feed.names.size()) {
        const PreparedEntry* entry = try_take_zip_entry(feed.pool, feed.taken);
        if (entry == nullptr)
            break;
        take_entry(feed, *entry);
    }
    // Only this thread adds files, so the largest size needs no lock here.
    while (!feed.failed && feed.taken < feed.names.size() &&
           feed.untaken_bytes >=
               feed.pool.threads.size() * std::max<std::uint64_t>(feed.pool.largest_file, 1))
        take_entry(feed, take_zip_entry(feed.pool, feed.taken));
}

void feed_zip_path(ZipFeed& feed, const SubmitFile& file) {
    feed.names.push_back(file.archive_name);
    feed.sizes.push_back(0);
    add_zip_input(feed.pool, ZipInput{&file, {}, true});
}

bool finish_zip_feed(ZipFeed& feed, const std::vector<SubmitFile>& files,
                     const std::u16string& archive_path, std::string& error,
                     std::uint64_t& bytes_in, std::uint64_t& bytes_out) {
    close_zip_inputs(feed.pool);
    while (!feed.failed && feed.taken < feed.names.size())
        take_entry(feed, take_zip_entry(feed.pool, feed.taken));
    // The format cannot hold these, whatever else went wrong.
    if (!zip_list_fits(files)) {
        bytes_in = 0;
        error = zip_too_large_text;
        return false;
    }
    for (std::size_t i = 0; i < feed.names.size() && i < files.size(); ++i)
        feed.names[i] = files[i].archive_name;
    write_held(feed);
    bytes_in = feed.bytes_in;
    if (feed.failed) {
        error = feed.failure;
        if (feed.failure_names_entry)
            error += files[feed.failed_index].archive_name;
        return false;
    }
    zip_finish(feed.zip);
    switch (write_file_replacing(archive_path, zip_parts(feed.zip), Durability::cached)) {
        case WriteOutcome::ok:
            bytes_out = zip_size(feed.zip);
            return true;
        case WriteOutcome::create_failed:
            error = zip_create_failed_text;
            return false;
        case WriteOutcome::write_failed:
            break;
    }
    error = zip_short_write_text;
    return false;
}
