// Packs the files of a submission into one ZIP archive on disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "collect/sheet_walk.hpp"

// Failure texts of write_zip.
inline constexpr const char* zip_read_failed_text = "could not read ";  // + entry name
inline constexpr const char* zip_create_failed_text = "could not create the archive";
inline constexpr const char* zip_short_write_text = "short write to the archive";
inline constexpr const char* zip_too_large_text = "archive too large for the ZIP format";
// + entry name: the memory for its bytes or its deflate stream ran out.
inline constexpr const char* zip_out_of_memory_text = "not enough memory to pack ";

// Files larger than this are deflated in pieces on several threads; smaller
// ones in one deflate call each. Its halves are as large as the input that
// starts threads (zip_threaded_input), so that a file cut into pieces always
// has threads for them. Measured here, whole processes on one sheet: halves
// on threads take 11 % less time at 64 KB and 25 % at 128 KB; the pieces
// cost up to 2 % more processor time, and an entry comes out within 1 % of
// the size one call gives (+0.2 % on generated sheets, -0.8 % to +1 % on
// KiCad's demo sheets: halves, with tables of their own, are often smaller).
inline constexpr std::uint64_t zip_blocked_above = 48 * 1024;

enum class ZipCompression {
    deflate_when_available,  // raw deflate through zlib when it loads and saves space
    stored_only,             // every entry stored, as when zlib is missing
};

// Reads every file and writes the archive over `archive_path` only once it
// is whole (through a temporary file beside it), so an existing archive
// survives every failure. Up to `workers` threads read and deflate the files
// side by side (0: one per processor, at most 8), and the entries go into the
// archive in list order: its bytes, and the failure reported when several
// files fail (the first in list order), are the same for any number of
// workers. A file larger than `blocked_above` becomes one raw deflate stream
// made of pieces deflated side by side (see raw_deflate.hpp), whose bytes do
// not depend on the workers either. `bytes_in` is reset, then grows by each
// file in list order up to the first that fails; `bytes_out` gets the
// archive's length on success only.
bool write_zip(const std::vector<SubmitFile>& files, const std::u16string& archive_path,
               std::string& error, std::uint64_t& bytes_in, std::uint64_t& bytes_out,
               ZipCompression compression = ZipCompression::deflate_when_available,
               std::size_t workers = 0, std::uint64_t blocked_above = zip_blocked_above);
