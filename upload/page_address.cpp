/*
 * Accepts an address only with the exact lowercase prefix, then scans it byte by byte and stops at
 * the first forbidden one.
 */
#include "upload/page_address.hpp"

bool is_usable_page_address(const std::string& address) {
    if (address.rfind("https://", 0) != 0)
        return false;
    for (const char c : address) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        switch (c) {
            case ' ':
            case '"':
            case '\'':
            case '<':
            case '>':
            case '\\':
                return false;
            default:
                break;
        }
    }
    return true;
}
