/*
 * Builds the boundary by appending two fixed-width hex numbers to a constant prefix.
 */
#include "upload/boundary.hpp"

#include "common/process_id.hpp"

namespace {

void append_hex8(std::string& out, std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    // Starts at the top four bits and keeps leading zeros: 0x1A2B becomes 00001A2B.
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
}

}  // namespace

std::string format_boundary(std::uint32_t process_id, std::uint32_t counter) {
    std::string boundary = "----lumo";
    append_hex8(boundary, process_id);
    append_hex8(boundary, counter);
    return boundary;
}

std::string make_boundary() {
    return format_boundary(current_process_id(), high_resolution_counter_low());
}
