#include "collect/raw_deflate.hpp"

#include "common/dynamic_library.hpp"

namespace {

// zlib's z_stream. zlib declares uInt as unsigned int and uLong as unsigned
// long, so the same declaration compiled for each system has that system's
// layout: uLong is 64 bits on 64-bit Linux and 32 bits on 64-bit Windows.
// zlib refuses a record of the wrong size, hence the check.
struct ZStream {
    unsigned char* next_in;
    unsigned int avail_in;
    unsigned long total_in;
    unsigned char* next_out;
    unsigned int avail_out;
    unsigned long total_out;
    char* msg;
    void* state;
    void* zalloc;
    void* zfree;
    void* opaque;
    int data_type;
    unsigned long adler;
    unsigned long reserved;
};
static_assert(sizeof(ZStream) == (sizeof(unsigned long) == 8 ? 112 : 88),
              "z_stream of 64-bit zlib (Linux: 112 bytes, Windows: 88)");

// The entry points of the loaded zlib, each nullptr when missing.
struct Zlib {
    int (*deflate_init2)(ZStream*, int, int, int, int, int, const char*, int) = nullptr;
    int (*deflate)(ZStream*, int) = nullptr;
    int (*deflate_reset)(ZStream*) = nullptr;
    int (*deflate_end)(ZStream*) = nullptr;
    int (*set_dictionary)(ZStream*, const unsigned char*, unsigned int) = nullptr;
    // uLong is `long` in every zlib build. The length, a z_off_t, is `long`
    // or a 64-bit offset, as the build chose: on both 64-bit systems it
    // travels in a 64-bit register, so a 64-bit value suits either.
    unsigned long (*crc32_combine)(unsigned long, unsigned long, long long) = nullptr;
    bool complete() const {
        return deflate_init2 != nullptr && deflate != nullptr && deflate_reset != nullptr &&
               deflate_end != nullptr;
    }
    bool blocks() const {
        return complete() && set_dictionary != nullptr && crc32_combine != nullptr;
    }
};

// Loaded on the first call only, so a missing zlib is not looked for again;
// the first candidate that loads is used and never unloaded.
const Zlib& zlib() {
    static const Zlib functions = [] {
        Zlib found;
        void* library = load_first_library(zlib_library_candidates());
        if (library != nullptr) {
            resolve_symbols(library, {library_symbol("deflateInit2_", found.deflate_init2),
                                      library_symbol("deflate", found.deflate),
                                      library_symbol("deflateReset", found.deflate_reset),
                                      library_symbol("deflateEnd", found.deflate_end),
                                      library_symbol("deflateSetDictionary", found.set_dictionary),
                                      library_symbol("crc32_combine", found.crc32_combine)});
        }
        return found;
    }();
    return functions;
}

constexpr int z_sync_flush = 2, z_finish = 4, z_ok = 0, z_stream_end = 1;

// The deflater's stream, set up on first use and reset for each later one,
// so that what it makes depends on its input alone; nullptr when zlib fails.
ZStream* fresh_stream(RawDeflater& deflater) {
    const Zlib& z = zlib();
    constexpr int level = 6, method_deflated = 8, raw_window_bits = -15, memory_level = 8;
    constexpr int default_strategy = 0;
    auto* stream = static_cast<ZStream*>(deflater.stream);
    if (stream != nullptr)
        return z.deflate_reset(stream) == z_ok ? stream : nullptr;
    stream = new ZStream{};  // zalloc/zfree left empty: zlib's own allocator
    if (z.deflate_init2(stream, level, method_deflated, raw_window_bits, memory_level,
                        default_strategy, "1.2.11", static_cast<int>(sizeof(ZStream))) != z_ok) {
        delete stream;
        return nullptr;
    }
    deflater.stream = stream;
    return stream;
}

}  // namespace

bool raw_deflate_available() {
    return zlib().complete();
}

RawDeflater::~RawDeflater() {
    // A stream exists only once zlib was loaded; without one nothing is looked up.
    auto* started = static_cast<ZStream*>(stream);
    if (started == nullptr)
        return;
    if (zlib().deflate_end != nullptr)
        zlib().deflate_end(started);
    delete started;
}

bool deflate_raw(RawDeflater& deflater, const std::string& data, std::string_view& packed) {
    const Zlib& z = zlib();
    if (!z.complete())
        return false;
    if (data.empty() || data.size() > 0xFFFFFFFFu)
        return false;

    ZStream* stream = fresh_stream(deflater);
    if (stream == nullptr)
        return false;
    // Room for a stream one byte shorter than the input and no more: zlib
    // finishes (Z_STREAM_END) only while output space is left, so a stream
    // that fits is finished and one that would not save space stops here,
    // the same choice a larger room followed by a size check would make.
    reserve_deflate_room(deflater, data.size());
    const auto room = static_cast<unsigned int>(data.size());
    stream->next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
    stream->avail_in = static_cast<unsigned int>(data.size());
    stream->next_out = deflater.room.get();
    stream->avail_out = room;
    int status = z.deflate(stream, z_finish);
    packed = std::string_view(reinterpret_cast<const char*>(deflater.room.get()),
                              room - stream->avail_out);
    return status == z_stream_end;
}

bool raw_deflate_blocks_available() {
    return zlib().blocks();
}

std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::size_t second_length) {
    return static_cast<std::uint32_t>(
        zlib().crc32_combine(first, second, static_cast<long long>(second_length)));
}

bool deflate_raw_block(RawDeflater& deflater, std::string_view dictionary, std::string_view block,
                       bool last, std::string& out) {
    const Zlib& z = zlib();
    if (!z.blocks() || block.size() > raw_block_size || dictionary.size() > raw_dictionary_size)
        return false;
    ZStream* stream = fresh_stream(deflater);
    if (stream == nullptr)
        return false;
    if (!dictionary.empty() &&
        z.set_dictionary(stream, reinterpret_cast<const unsigned char*>(dictionary.data()),
                         static_cast<unsigned int>(dictionary.size())) != z_ok) {
        return false;
    }
    // Room for stored blocks and the flush marker: a piece that does not
    // fit is a failure, and the entry is then stored whole.
    out.resize(block.size() + block.size() / 8 + 64);
    stream->next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(block.data()));
    stream->avail_in = static_cast<unsigned int>(block.size());
    stream->next_out = reinterpret_cast<unsigned char*>(out.data());
    stream->avail_out = static_cast<unsigned int>(out.size());
    const int status = z.deflate(stream, last ? z_finish : z_sync_flush);
    const bool whole = last ? status == z_stream_end
                            : status == z_ok && stream->avail_in == 0 && stream->avail_out > 0;
    out.resize(out.size() - stream->avail_out);
    return whole;
}
