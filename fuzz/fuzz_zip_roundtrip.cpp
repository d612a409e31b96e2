// A random set of files goes through the ZIP writer and must come back
// identical through libarchive: the same names in the same order (as
// libarchive reads names, see names_as_read), the same bytes, CRCs that
// check. It is read twice, once through the central directory and once
// through the local headers alone, and the two kinds of header are compared
// field by field here as well. One to four workers prepare the entries, and
// files above a threshold that the input chooses are deflated in pieces.
#include <archive.h>
#include <archive_entry.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "collect/zip_feed.hpp"
#include "collect/zip_format.hpp"
#include "collect/zip_writer.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "fuzz/fuzz_support.hpp"

using fuzz::require;

namespace {

struct Original {
    std::string name;
    std::string bytes;
};

std::uint32_t get16(const std::string& s, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(s[at])} |
           std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 8;
}

std::uint32_t get32(const std::string& s, std::size_t at) {
    return get16(s, at) | get16(s, at + 2) << 16;
}

// Names as the walker makes them: non-empty UTF-8 with forward slashes, no
// zero byte, no backslash (which readers take for a separator: libarchive
// reads "a\\b" as "a/b") and no trailing slash (which marks a folder).
std::string entry_name(FuzzedDataProvider& in, int index) {
    std::string name = well_formed_utf8(in.ConsumeRandomLengthString(60));
    std::erase(name, '\0');
    std::erase(name, '\\');
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name.empty() ? "e" + std::to_string(index) : name;
}

// Content that deflate can shrink (repeats) or cannot (random bytes); some
// files large enough to be deflated in several pieces.
std::string content(FuzzedDataProvider& in) {
    std::string bytes = in.ConsumeRandomLengthString(2000);
    const int repeat = in.ConsumeIntegralInRange(1, in.ConsumeBool() ? 40 : 200);
    std::string out;
    for (int i = 0; i < repeat; ++i)
        out += bytes;
    return out;
}

struct archive* zip_reader(const std::string& archive, bool seekable) {
    struct archive* reader = archive_read_new();
    if (seekable)
        archive_read_support_format_zip_seekable(reader);
    else
        archive_read_support_format_zip_streamable(reader);
    require(archive_read_open_memory(reader, archive.data(), archive.size()) == ARCHIVE_OK,
            "libarchive opens the archive",
            archive_error_string(reader) ? archive_error_string(reader) : "");
    return reader;
}

// The names as libarchive gives them back from an archive its own writer
// made. It composes UTF-8 names as it reads them (an "a" and a combining
// dot below come back as one letter), in a way of its own that is not
// Unicode's NFC (it reorders no marks), so a correct archive's names need
// not come back byte for byte; check_headers compares the bytes as written.
std::vector<std::string> names_as_read(const std::vector<Original>& files) {
    std::string zip(64 * 1024, '\0');
    std::size_t used = 0;
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_zip_set_compression_store(writer);
    require(archive_write_open_memory(writer, zip.data(), zip.size(), &used) == ARCHIVE_OK,
            "libarchive's writer opens");
    for (const Original& file : files) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, file.name.c_str());  // UTF-8 in this locale
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, 0);
        require(archive_write_header(writer, entry) == ARCHIVE_OK,
                "libarchive's writer takes the name", file.name);
        archive_entry_free(entry);
    }
    require(archive_write_close(writer) == ARCHIVE_OK, "libarchive's writer closes");
    archive_write_free(writer);
    zip.resize(used);

    std::vector<std::string> names;
    struct archive* reader = zip_reader(zip, false);
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname_utf8(entry);
        names.push_back(name != nullptr ? name : "");
    }
    archive_read_free(reader);
    require(names.size() == files.size(), "libarchive reads its own archive");
    return names;
}

void read_back(const std::string& archive, const std::vector<Original>& files,
               const std::vector<std::string>& names, bool seekable) {
    struct archive* reader = zip_reader(archive, seekable);
    struct archive_entry* entry = nullptr;
    std::size_t index = 0;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
        require(index < files.size(), "no more entries than files");
        const char* name = archive_entry_pathname_utf8(entry);
        require(name != nullptr && names[index] == name, "names come back in order",
                files[index].name);
        require(archive_entry_size(entry) == static_cast<la_int64_t>(files[index].bytes.size()),
                "sizes come back");
        std::string bytes;
        char buffer[8192];
        la_ssize_t got = 0;
        while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        require(got == 0, "the data reads without error (CRC checked)",
                archive_error_string(reader) ? archive_error_string(reader) : "");
        require(bytes == files[index].bytes, "bytes come back", files[index].name);
        ++index;
    }
    require(status == ARCHIVE_EOF, "the archive ends cleanly",
            archive_error_string(reader) ? archive_error_string(reader) : "");
    require(index == files.size(), "every file comes back");
    archive_read_free(reader);
}

// Local headers against the central directory: same flags, method, CRC,
// sizes and name; offsets and counts in the end record right.
void check_headers(const std::string& zip, const std::vector<Original>& files) {
    require(zip.size() >= 22, "an end record");
    const std::size_t end = zip.size() - 22;
    require(get32(zip, end) == 0x06054B50, "the end record closes the archive");
    require(get16(zip, end + 8) == files.size() && get16(zip, end + 10) == files.size(),
            "the end record counts the entries");
    std::size_t central = get32(zip, end + 16);
    require(central + get32(zip, end + 12) == end, "the central directory ends at the end record");
    std::size_t local = 0;
    for (const Original& file : files) {
        require(get32(zip, central) == 0x02014B50, "a central header");
        require(get32(zip, central + 42) == local, "the central header points at its local one");
        require(get32(zip, local) == 0x04034B50, "a local header");
        const std::size_t name_length = get16(zip, central + 28);
        require(zip.compare(central + 46, name_length, file.name) == 0 &&
                    zip.compare(local + 30, name_length, file.name) == 0,
                "both headers carry the name");
        require(zip.compare(local + 4, 26, zip, central + 6, 26) == 0,
                "local and central headers agree from version to name length");
        const std::size_t extra_length = get16(zip, local + 28);
        require(get16(zip, central + 30) == extra_length &&
                    zip.compare(local + 30 + name_length, extra_length, zip,
                                central + 46 + name_length, extra_length) == 0,
                "both headers carry the same extra field");
        const bool ascii = std::all_of(file.name.begin(), file.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        require(ascii ? extra_length == 0
                      : extra_length == 9 + name_length &&
                            get16(zip, local + 30 + name_length) == 0x7075,
                "a name that is not ASCII, and only such a name, has its Unicode Path field");
        if (!ascii) {
            const std::size_t field = local + 30 + name_length;
            require(get16(zip, field + 2) == 5 + name_length && zip[field + 4] == 1 &&
                        get32(zip, field + 5) == crc32_of(file.name) &&
                        zip.compare(field + 9, name_length, file.name) == 0,
                    "the Unicode Path field: version 1, the name's CRC, the name");
        }
        require(get16(zip, local + 6) == 0x0800, "the name is flagged UTF-8");
        require(get32(zip, local + 14) == crc32_of(file.bytes), "the CRC is the file's");
        const std::uint32_t method = get16(zip, local + 8);
        const std::size_t packed = get32(zip, local + 18);
        require(method == zip_stored ? packed == file.bytes.size()
                                     : method == zip_deflated && packed < file.bytes.size(),
                "stored as is, or deflated smaller");
        local += 30 + name_length + extra_length + packed;
        central += 46 + name_length + extra_length;
    }
    require(local == get32(zip, end + 16), "the central directory follows the last entry");
}

}  // namespace

// libarchive hands names out in the current locale's character set.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool stored_only = in.ConsumeBool();
    const int count = in.ConsumeIntegralInRange(0, 10);
    fuzz::ScratchFolder scratch;
    std::vector<Original> files;
    std::vector<SubmitFile> list;
    for (int i = 0; i < count; ++i) {
        Original file{entry_name(in, i), content(in)};
        const fuzz::fs::path source = scratch.path / ("f" + std::to_string(i));
        require(fuzz::write_file(source, file.bytes), "the test wrote its file");
        list.push_back({wide_path(source.string()), file.name});
        files.push_back(std::move(file));
    }
    // Taken last, so that the seeds keep their files: one worker (the
    // writer's own thread) and the usual threshold for pieces when the
    // input is used up.
    const auto workers = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    const std::uint64_t blocked_above =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint64_t>(0, 200'000) : zip_blocked_above;
    const fuzz::fs::path archive_path = scratch.path / "out.zip";
    std::string error;
    std::uint64_t bytes_in = 0, bytes_out = 0;
    const bool written = write_zip(
        list, wide_path(archive_path.string()), error, bytes_in, bytes_out,
        stored_only ? ZipCompression::stored_only : ZipCompression::deflate_when_available, workers,
        blocked_above);
    require(written, "the archive is written", error);
    const std::string zip = fuzz::read_file(archive_path);
    require(zip.size() == bytes_out, "bytes_out is the archive's length");
    std::uint64_t total = 0;
    for (const Original& file : files)
        total += file.bytes.size();
    require(bytes_in == total, "bytes_in counts every file");

    check_headers(zip, files);

    // The same files handed over with their bytes, the names of some still
    // open, make the same archive.
    ZipFeed feed(stored_only ? ZipCompression::stored_only : ZipCompression::deflate_when_available,
                 workers, blocked_above);
    const std::uint32_t open_names = in.ConsumeIntegral<std::uint32_t>();
    for (std::size_t i = 0; i < files.size(); ++i)
        feed_zip_file(feed, (open_names >> i) & 1 ? "" : files[i].name, std::string(files[i].bytes),
                      true);
    const fuzz::fs::path fed_path = scratch.path / "fed.zip";
    require(finish_zip_feed(feed, list, wide_path(fed_path.string()), error, bytes_in, bytes_out),
            "the archive of the handed-over files is written", error);
    require(fuzz::read_file(fed_path) == zip, "it is the archive of the list");

    const std::vector<std::string> names = names_as_read(files);
    // libarchive's central-directory reader takes no archive of 0 entries;
    // its stream reader does, and the header check covers the end record.
    if (!files.empty())
        read_back(zip, files, names, true);
    read_back(zip, files, names, false);
    return 0;
}
