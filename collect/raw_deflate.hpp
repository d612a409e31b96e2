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

// Library names or paths tried in order, once per process (Linux: the
// soname; Windows: the places where KiCad's copy may be, see
// kicad_library_paths).
std::vector<std::string> zlib_library_candidates();
