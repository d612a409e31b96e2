/*
 * Turns the system edge's single read and write calls into whole transfers, and tests a checked
 * file's real path against the allowed suffixes before it is read.
 */
#include "common/files.hpp"

#include "common/text.hpp"
#include "common/wide_text.hpp"

bool is_named_right(const CheckedRead& check, const std::string& real_suffix) {
    if (!check.regular || check.real_path.empty())
        return false;
    const std::string real = wide_to_utf8(check.real_path);
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = real_suffix.find('|', start);
        // With ".sch|.kicad_sch" the first pass takes 4 characters from 0; the second starts at 5,
        // where substr cuts the oversized count at the end.
        if (ends_with_ascii_folded(real, real_suffix.substr(start, bar - start)))
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

bool read_to_end(SystemFile file, std::size_t expected, std::string& out, bool keep,
                 std::size_t spare) {
    constexpr std::size_t chunk = 65536;
    if (!keep)
        out.clear();
    std::size_t have = out.size();
    out.reserve(have + expected + 1 + spare);
    out.resize(have + expected + 1);
    bool failed = false;
    for (;;) {
        // A read offered no room would return 0 and pass for the end of the file.
        if (have == out.size())
            out.resize(have + chunk);
        const std::int64_t got = read_up_to(file, out.data() + have, out.size() - have);
        failed = got < 0;
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    // Also runs after a failed read, so the bytes read before it stay in the output.
    out.resize(have);
    return !failed;
}

bool write_all(SystemFile file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::int64_t wrote = write_up_to(file, bytes.data() + done, bytes.size() - done);
        // Zero counts as failure, since retrying without progress could loop forever.
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}
