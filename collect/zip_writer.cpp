#include "collect/zip_writer.hpp"

#include <algorithm>

#include "collect/raw_deflate.hpp"
#include "collect/zip_entry_pool.hpp"
#include "collect/zip_feed.hpp"
#include "collect/zip_format.hpp"
#include "common/files.hpp"

void read_zip_entry(const SubmitFile& file, PreparedEntry& entry) {
    if (file.kind == KicadFileKind::any && !file.identity.known) {
        entry.ok = read_whole_file(file.source_path, entry.content);
    } else {
        // The file the walk checked, still of its kind, checked on the same
        // open file the bytes come from: a file swapped since is not read.
        const CheckedRead check =
            read_file_checked(file.source_path, suffix_of(file.kind), entry.content);
        entry.ok = check.complete && (!file.identity.known || check.identity == file.identity) &&
                   content_is_of(entry.content, file.kind);
    }
    if (entry.ok)
        entry.size = entry.content.size();
}

bool write_zip(const std::vector<SubmitFile>& files, const std::u16string& archive_path,
               std::string& error, std::uint64_t& bytes_in, std::uint64_t& bytes_out,
               ZipCompression compression, std::size_t workers, std::uint64_t blocked_above) {
    bytes_in = 0;
    // Refused before any file is read.
    if (!zip_list_fits(files)) {
        error = zip_too_large_text;
        return false;
    }

    // The sizes the files have now size the pool and the workers' buffers.
    std::uint64_t largest = 0;
    ZipWork work;
    for (const SubmitFile& file : files) {
        std::uint64_t size = 0;
        if (file_size(file.source_path, size))
            largest = std::max(largest, size);
        count_zip_work(work, size, blocked_above);
    }
    // Workers read, check and deflate the files ahead; the entries are added
    // in list order, so the archive and the failure reported (the first in
    // list order) do not depend on how many workers there are. Entries that
    // are ready before their turn may hold as many bytes as the largest file
    // (at least 1 MB) while they wait.
    ZipFeed feed(compression, workers, blocked_above);
    feed.pool.largest_file = largest;
    for (const SubmitFile& file : files)
        feed_zip_path(feed, file);
    start_zip_entry_pool(feed.pool, workers == 0 ? zip_workers_for(work) : workers);
    return finish_zip_feed(feed, files, archive_path, error, bytes_in, bytes_out);
}
