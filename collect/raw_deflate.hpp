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

// The entry points of the loaded zlib, each nullptr when missing.
struct ZlibFunctions {
    void* deflate_init2 = nullptr;
    void* deflate = nullptr;
    void* deflate_reset = nullptr;
    void* deflate_end = nullptr;
};

// Tries the names in order, once per process: the first that loads is used
// and never unloaded. Later calls return the first call's result.
const ZlibFunctions& load_zlib(const std::vector<std::string>& names);

// load_zlib with the platform's names (raw_deflate_posix.cpp / _win32.cpp).
const ZlibFunctions& platform_zlib();

// The deflate calls, for the z_stream record of the platform's zlib. The
// record's layout differs between systems (zlib's uLong is 32 bits on 64-bit
// Windows and 64 bits on 64-bit Linux), and zlib refuses a record of the
// wrong size, so each platform passes its own.
template <typename ZStream>
bool run_raw_deflate(const ZlibFunctions& zlib, RawDeflater& deflater, const std::string& data,
                     std::string_view& packed) {
    using Init2 = int (*)(ZStream*, int, int, int, int, int, const char*, int);
    using Deflate = int (*)(ZStream*, int);
    using Reset = int (*)(ZStream*);
    if (zlib.deflate_init2 == nullptr || zlib.deflate == nullptr || zlib.deflate_reset == nullptr ||
        zlib.deflate_end == nullptr) {
        return false;
    }
    if (data.empty() || data.size() > 0xFFFFFFFFu)
        return false;

    constexpr int level = 6, method_deflated = 8, raw_window_bits = -15, memory_level = 8;
    constexpr int default_strategy = 0, z_finish = 4, z_stream_end = 1;
    auto* stream = static_cast<ZStream*>(deflater.stream);
    if (stream != nullptr) {
        if (reinterpret_cast<Reset>(zlib.deflate_reset)(stream) != 0)
            return false;
    } else {
        stream = new ZStream{};  // zalloc/zfree left empty: zlib's own allocator
        auto init2 = reinterpret_cast<Init2>(zlib.deflate_init2);
        if (init2(stream, level, method_deflated, raw_window_bits, memory_level, default_strategy,
                  "1.2.11", static_cast<int>(sizeof(ZStream))) != 0) {
            delete stream;
            return false;
        }
        deflater.stream = stream;
    }
    // Room for a stream one byte shorter than the input and no more: zlib
    // finishes (Z_STREAM_END) only while output space is left, so a stream
    // that fits is finished and one that would not save space stops here,
    // the same choice a larger room followed by a size check would make.
    reserve_deflate_room(deflater, data.size());
    const auto room = static_cast<std::uint32_t>(data.size());
    stream->next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
    stream->avail_in = static_cast<std::uint32_t>(data.size());
    stream->next_out = deflater.room.get();
    stream->avail_out = room;
    int status = reinterpret_cast<Deflate>(zlib.deflate)(stream, z_finish);
    packed = std::string_view(reinterpret_cast<const char*>(deflater.room.get()),
                              room - stream->avail_out);
    return status == z_stream_end;
}

// Ends the stream that run_raw_deflate set up, if any.
template <typename ZStream>
void end_raw_deflate(const ZlibFunctions& zlib, RawDeflater& deflater) {
    auto* stream = static_cast<ZStream*>(deflater.stream);
    if (stream == nullptr)
        return;
    if (zlib.deflate_end != nullptr)
        reinterpret_cast<int (*)(ZStream*)>(zlib.deflate_end)(stream);
    delete stream;
    deflater.stream = nullptr;
}
