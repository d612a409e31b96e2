#include "collect/zip_writer.hpp"

#include <algorithm>
#include <new>

#include "collect/raw_deflate.hpp"
#include "collect/zip_format.hpp"
#include "common/files.hpp"

bool write_zip(const std::vector<SubmitFile>& files, const std::u16string& archive_path,
               std::string& error, std::uint64_t& bytes_in, std::uint64_t& bytes_out,
               ZipCompression compression) {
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
    // the files have now: local and central header, the name twice, the
    // bytes; then the end record), so that it never moves while it grows: a
    // move copies it and holds both copies at once. Pages never written do
    // not become resident. Only a hint: when the room cannot be had the
    // archive grows as it goes.
    std::uint64_t bound = 22;
    for (const SubmitFile& file : files)
        bound += 30 + 46 + 2 * file.archive_name.size() + file_size(file.source_path);
    ZipArchive zip;
    try {
        zip.bytes.reserve(static_cast<std::size_t>(std::min(bound, zip_max_size)));
    } catch (const std::bad_alloc&) {
    }
    // One pair of buffers for every file: each keeps the room of the largest
    // so far instead of being set up (and its pages faulted in) again.
    std::string content;
    std::string packed;
    for (const SubmitFile& file : files) {
        if (!read_whole_file(file.source_path, content)) {
            error = zip_read_failed_text + file.archive_name;
            return false;
        }
        bytes_in += content.size();
        std::uint32_t crc = crc32_of(content);
        bool deflated = compression == ZipCompression::deflate_when_available &&
                        deflate_raw(content, packed) && !packed.empty() &&
                        packed.size() < content.size();
        const std::string& data = deflated ? packed : content;
        if (!zip_add_entry(zip, file.archive_name, crc, content.size(),
                           deflated ? zip_deflated : zip_stored, data)) {
            error = zip_too_large_text;
            return false;
        }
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
