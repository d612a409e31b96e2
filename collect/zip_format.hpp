// The ZIP archive format as written here: local headers with UTF-8 names and
// a fixed time stamp, a central directory and the end record; no ZIP64. A
// name that is not plain ASCII also goes into an Info-ZIP Unicode Path extra
// field (0x7075) of both its headers; no other extra field is written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// CRC-32 of the ZIP format (polynomial 0xEDB88320).
std::uint32_t crc32_of(std::string_view bytes);

inline constexpr std::uint16_t zip_stored = 0;
inline constexpr std::uint16_t zip_deflated = 8;

// The format's limits: 16-bit counts and name lengths, 32-bit sizes and offsets.
inline constexpr std::uint64_t zip_max_entries = 0xFFFF;
inline constexpr std::uint64_t zip_max_name_length = 0xFFFF;
inline constexpr std::uint64_t zip_max_size = 0xFFFFFFFF;

// The archive in memory, in parts that are never moved once written: a part
// that would have to grow to take the next entry is closed and a new one
// begun, so that the archive is never held twice while it is copied.
struct ZipArchive {
    std::vector<std::string> earlier;  // the closed parts, in order
    std::uint64_t earlier_size = 0;    // their bytes in all
    std::string bytes;                 // the part written to now
    std::string central;               // central directory headers and names
    std::uint64_t entries = 0;
};

// The size of a new part, unless the entry that begins it is larger.
inline constexpr std::size_t zip_part_size = 4 << 20;

// The archive's length so far, and its parts in order.
std::uint64_t zip_size(const ZipArchive& zip);
std::vector<std::string_view> zip_parts(const ZipArchive& zip);

// Appends one entry. `size` and `crc` describe the original bytes, `data` is
// what is stored (the bytes themselves or their raw deflate stream). False,
// with the archive unchanged, when the finished archive would exceed a limit.
bool zip_add_entry(ZipArchive& zip, const std::string& name, std::uint32_t crc, std::uint64_t size,
                   std::uint16_t method, std::string_view data);

// Appends the central directory and the end record.
void zip_finish(ZipArchive& zip);
