// Raw deflate (no zlib header or trailer) through a zlib loaded at run time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One deflate stream and the room its output goes to, for one thread at a
// time. zlib's stream is set up on the first input and reset for each later
// one (zlib allocates its buffers, some 260 KB, once instead of for each
// file), and ended with the deflater. The room keeps the size of the largest
// input so far; only the pages that output reached become resident.
struct RawDeflater {
    RawDeflater() = default;
    ~RawDeflater();
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    void* stream = nullptr;  // the platform's z_stream once set up
    std::unique_ptr<unsigned char[]> room;
    std::size_t room_size = 0;
};

// Sets the deflater's output room up for inputs of up to `size` bytes.
inline void reserve_deflate_room(RawDeflater& deflater, std::size_t size) {
    if (deflater.room_size >= size)
        return;
    deflater.room.reset();
    deflater.room_size = 0;  // no room, should the new one not be had
    deflater.room = std::make_unique_for_overwrite<unsigned char[]>(size);
    deflater.room_size = size;
}

// Loads zlib unless that was tried before, so that threads started after
// this call find it loaded. True when its deflate entry points are there.
bool raw_deflate_available();

// Compresses `data` at level 6 in one deflate call. True when zlib was
// loaded and the finished stream is shorter than `data`; `packed` then views
// it inside the deflater's room, until the deflater's next use. False when
// zlib is missing, `data` is empty or too large for one call, zlib failed,
// or the stream would be no shorter than `data` (its output room is the size
// of `data`, so that a stream which saves nothing stops early).
bool deflate_raw(RawDeflater& deflater, const std::string& data, std::string_view& packed);

// A large input is deflated in pieces of at most raw_block_size bytes, each
// with the raw_dictionary_size bytes before it as its dictionary, so that
// the pieces can be made side by side and still join into one raw deflate
// stream whose bytes depend on the input alone.
inline constexpr std::size_t raw_block_size = 64 * 1024;
inline constexpr std::size_t raw_dictionary_size = 32 * 1024;

// True when zlib also has what pieces need (deflateSetDictionary and
// crc32_combine); loads zlib like raw_deflate_available.
bool raw_deflate_blocks_available();

// Deflates one piece of a larger input at level 6 into `out`: `dictionary`
// is the input just before it (empty for the first piece). Every piece but
// the last ends with a sync flush (on a byte boundary, the stream left
// open), the last ends the stream. False when zlib lacks what pieces need,
// failed, or the piece's stream did not fit its room.
bool deflate_raw_block(RawDeflater& deflater, std::string_view dictionary, std::string_view block,
                       bool last, std::string& out);

// The CRC-32 of two byte runs one after the other, from the CRC of each and
// the length of the second (zlib's crc32_combine; raw_deflate_blocks_available
// must have said true).
std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::size_t second_length);

// Library names or paths tried in order, once per process (Linux: the
// soname; Windows: the places where KiCad's copy may be, see
// kicad_library_paths).
std::vector<std::string> zlib_library_candidates();
