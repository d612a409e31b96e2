#include <cstdint>

#include "collect/raw_deflate.hpp"

namespace {

// zlib's z_stream in the 64-bit Linux layout (uLong is 64 bits).
struct ZStream {
    unsigned char* next_in;
    std::uint32_t avail_in;
    std::uint64_t total_in;
    unsigned char* next_out;
    std::uint32_t avail_out;
    std::uint64_t total_out;
    char* msg;
    void* state;
    void* zalloc;
    void* zfree;
    void* opaque;
    std::int32_t data_type;
    std::uint64_t adler;
    std::uint64_t reserved;
};
static_assert(sizeof(ZStream) == 112, "z_stream of 64-bit Linux zlib");

}  // namespace

const ZlibFunctions& platform_zlib() {
    static const std::vector<std::string> zlib_names = {"libz.so.1"};
    return load_zlib(zlib_names);
}

RawDeflater::~RawDeflater() {
    // A stream exists only once zlib was loaded; without one nothing is looked up.
    if (stream != nullptr)
        end_raw_deflate<ZStream>(platform_zlib(), *this);
}

bool deflate_raw(RawDeflater& deflater, const std::string& data, std::string_view& packed) {
    return run_raw_deflate<ZStream>(platform_zlib(), deflater, data, packed);
}
