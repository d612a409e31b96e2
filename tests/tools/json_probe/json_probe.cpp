// json_probe value|array KEY FILE
// Prints the scanner's result for KEY in FILE, one string per line as
// lower-case hex of its bytes (an empty line for an empty string), so any
// byte, including zero and line breaks, survives the trip to the test.
#include <cstdio>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/json_reader.hpp"
#include "common/paths.hpp"

namespace {

void print_hex_line(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string line;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        line += digits[b >> 4];
        line += digits[b & 0x0F];
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: json_probe value|array KEY FILE\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    std::string text;
    if (!read_whole_file(wide_path(argv[3]), text)) {
        std::fprintf(stderr, "cannot open %s\n", argv[3]);
        return 2;
    }
    if (mode == "value") {
        print_hex_line(json_string_value(text, argv[2]));
    } else if (mode == "array") {
        for (const std::string& item : json_string_array(text, argv[2])) {
            print_hex_line(item);
        }
    } else {
        std::fputs("mode must be value or array\n", stderr);
        return 2;
    }
    return 0;
}
