#include <cstdint>

#include "collect/raw_deflate.hpp"

namespace {

// zlib's z_stream in the 64-bit Windows layout (uInt and uLong are 32 bits).
struct ZStream {
    unsigned char* next_in;
    std::uint32_t avail_in;
    std::uint32_t total_in;
    unsigned char* next_out;
    std::uint32_t avail_out;
    std::uint32_t total_out;
    char* msg;
    void* state;
    void* zalloc;
    void* zfree;
    void* opaque;
    std::int32_t data_type;
    std::uint32_t adler;
    std::uint32_t reserved;
};
static_assert(sizeof(ZStream) == 88, "z_stream of 64-bit Windows zlib");

// The system's library search first, then the copy KiCad installs.
const char* const zlib_names[] = {"zlib1.dll", "C:\\Program Files\\KiCad\\10.0\\bin\\zlib1.dll"};

}  // namespace

bool deflate_raw(const std::string& data, std::string& packed) {
    return run_raw_deflate<ZStream>(load_zlib(zlib_names, 2), data, packed);
}
