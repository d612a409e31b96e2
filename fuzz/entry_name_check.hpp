// The rule every archive entry name must keep, whatever the sheets say: a
// relative path with forward slashes and no empty, "." or ".." segment, so
// no extractor can place a file outside the folder it unpacks into.
#pragma once
#include <string>

namespace fuzz {

inline bool safe_entry_name(const std::string& name) {
    if (name.empty() || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = name.find('/', start);
        std::string segment = name.substr(start, end == std::string::npos ? end : end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

}  // namespace fuzz
