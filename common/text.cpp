#include "common/text.hpp"

std::string ascii_lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    }
    return out;
}

std::string format_unsigned(unsigned long long value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

std::string format_signed(long long value) {
    if (value >= 0)
        return format_unsigned(static_cast<unsigned long long>(value));
    // Negate in unsigned arithmetic so the most negative value works too.
    return "-" + format_unsigned(0ULL - static_cast<unsigned long long>(value));
}
