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
    void* deflate_reset = nullptr;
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
    using Reset = int (*)(ZStream*);
    if (zlib.deflate_init2 == nullptr || zlib.deflate == nullptr || zlib.deflate_reset == nullptr)
        return false;
    if (data.empty() || data.size() > 0xFFFFFFFFu)
        return false;

    constexpr int level = 6, method_deflated = 8, raw_window_bits = -15, memory_level = 8;
    constexpr int default_strategy = 0, z_finish = 4, z_stream_end = 1;
    // One stream for every input of the process, kept like the library: zlib
    // sets up its buffers (some 260 KB) once instead of for each file, and
    // deflateReset makes each input come out as from a stream of its own.
    static ZStream stream{};  // zalloc/zfree left empty: zlib's own allocator
    static bool set_up = false;
    if (set_up) {
        if (reinterpret_cast<Reset>(zlib.deflate_reset)(&stream) != 0)
            return false;
    } else {
        auto init2 = reinterpret_cast<Init2>(zlib.deflate_init2);
        if (init2(&stream, level, method_deflated, raw_window_bits, memory_level, default_strategy,
                  "1.2.11", static_cast<int>(sizeof(ZStream))) != 0) {
            return false;
        }
        set_up = true;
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
    return status == z_stream_end;
}
