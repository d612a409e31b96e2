// Raw deflate (no zlib header or trailer) through a zlib loaded at run time.
#pragma once
#include <cstdint>
#include <string>

// Compresses `data` at level 6 in one call. True when zlib was loaded and
// finished the stream into `packed`; false when zlib is missing, `data` is
// empty or too large for one call, or zlib failed.
bool deflate_raw(const std::string& data, std::string& packed);

// The entry points of the loaded zlib, each nullptr when missing.
struct ZlibFunctions {
    void* deflate_init2 = nullptr;
    void* deflate = nullptr;
    void* deflate_end = nullptr;
};

// Tries the names in order, once per process: the first that loads is used
// and never unloaded. Later calls return the first call's result.
const ZlibFunctions& load_zlib(const char* const* names, int count);

// The deflate calls, for the z_stream record of the platform's zlib. The
// record's layout differs between systems (zlib's uLong is 32 bits on 64-bit
// Windows and 64 bits on 64-bit Linux), and zlib refuses a record of the
// wrong size, so each platform passes its own.
template <typename ZStream>
bool run_raw_deflate(const ZlibFunctions& zlib, const std::string& data, std::string& packed) {
    using Init2 = int (*)(ZStream*, int, int, int, int, int, const char*, int);
    using Deflate = int (*)(ZStream*, int);
    using End = int (*)(ZStream*);
    if (zlib.deflate_init2 == nullptr || zlib.deflate == nullptr || zlib.deflate_end == nullptr)
        return false;
    if (data.empty() || data.size() > 0xFFFFFFFFu)
        return false;

    constexpr int level = 6, method_deflated = 8, raw_window_bits = -15, memory_level = 8;
    constexpr int default_strategy = 0, z_finish = 4, z_stream_end = 1;
    ZStream stream{};  // zalloc/zfree left empty: zlib's own allocator
    auto init2 = reinterpret_cast<Init2>(zlib.deflate_init2);
    if (init2(&stream, level, method_deflated, raw_window_bits, memory_level, default_strategy,
              "1.2.11", static_cast<int>(sizeof(ZStream))) != 0) {
        return false;
    }
    std::uint64_t room = data.size() + data.size() / 2 + 1024;
    if (room > 0xFFFFFFFFu)
        room = 0xFFFFFFFFu;
    packed.assign(room, '\0');
    stream.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<std::uint32_t>(data.size());
    stream.next_out = reinterpret_cast<unsigned char*>(packed.data());
    stream.avail_out = static_cast<std::uint32_t>(room);
    int status = reinterpret_cast<Deflate>(zlib.deflate)(&stream, z_finish);
    packed.resize(room - stream.avail_out);
    reinterpret_cast<End>(zlib.deflate_end)(&stream);
    return status == z_stream_end;
}
