#include "collect/zip_writer.hpp"

#include <algorithm>

#include "collect/raw_deflate.hpp"
#include "collect/zip_entry_pool.hpp"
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
    if (!entry.ok) {
        entry.error = zip_read_failed_text + file.archive_name;
        return;
    }
    entry.error.clear();
    entry.size = entry.content.size();
}

bool write_zip(const std::vector<SubmitFile>& files, const std::u16string& archive_path,
               std::string& error, std::uint64_t& bytes_in, std::uint64_t& bytes_out,
               ZipCompression compression, std::size_t workers, std::uint64_t blocked_above) {
    bytes_in = 0;
    // Refused before any file is read: the format cannot hold these.
    bool fits = files.size() <= zip_max_entries;
    for (const SubmitFile& file : files)
        fits = fits && file.archive_name.size() <= zip_max_name_length;
    if (!fits) {
        error = zip_too_large_text;
        return false;
    }

    // Room for the archive at its largest (every entry stored, at the sizes
    // the files have now: local and central header with their names, the
    // bytes; then the end record), so that it never moves while it grows: a
    // move copies it and holds both copies at once. Pages never written do
    // not become resident. Only a hint: when the room cannot be had the
    // archive grows as it goes.
    std::uint64_t bound = 22;
    std::uint64_t largest = 0;
    std::uint64_t total = 0;
    std::size_t work_items = 0;
    for (const SubmitFile& file : files) {
        // Both headers, the name in each, and the Unicode Path field it may need.
        bound += 30 + 46 + 2 * (2 * file.archive_name.size() + 9);
        // A file whose size is unknown adds no room: its read decides.
        std::uint64_t size = 0;
        if (file_size(file.source_path, size)) {
            bound += size;
            total += size;
            largest = std::max(largest, size);
        }
        work_items += size > blocked_above ? (size + raw_block_size - 1) / raw_block_size : 1;
    }
    ZipArchive zip;
    within_memory(
        [&] { zip.bytes.reserve(static_cast<std::size_t>(std::min(bound, zip_max_size))); });
    // Workers read, check and deflate the files ahead; the entries are added
    // here in list order, so the archive and the failure reported (the first
    // in list order) do not depend on how many workers there are. Entries
    // that are ready before their turn may hold as many bytes as the largest
    // file (at least 1 MB) while they wait.
    ZipEntryPool pool(files, compression, largest, blocked_above);
    start_zip_entry_pool(pool, workers == 0 ? zip_workers_for(work_items, total) : workers);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SubmitFile& file = files[i];
        const PreparedEntry& entry = take_zip_entry(pool, i);
        if (!entry.ok) {
            error = entry.error;
            return false;
        }
        bytes_in += entry.size;
        const std::string_view data = entry.deflated ? entry.packed : entry.content;
        if (!zip_add_entry(zip, file.archive_name, entry.crc, entry.size,
                           entry.deflated ? zip_deflated : zip_stored, data)) {
            error = zip_too_large_text;
            return false;
        }
        give_back_zip_entry(pool, i);
    }
    zip_finish(zip);

    switch (write_file_replacing(archive_path, zip.bytes)) {
        case WriteOutcome::ok:
            bytes_out = zip.bytes.size();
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
