#include "common/paths.hpp"

#include <vector>

#include "common/wide_text.hpp"

namespace {

template <typename String>
typename String::size_type last_separator(const String& path) {
    for (auto i = path.size(); i > 0; --i) {
        auto c = path[i - 1];
        if (c == '/' || c == '\\')
            return i - 1;
    }
    return String::npos;
}

}  // namespace

std::string parent_folder(const std::string& path) {
    auto at = last_separator(path);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string file_name_of(const std::string& path) {
    auto at = last_separator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string file_stem(const std::string& path) {
    std::string name = file_name_of(path);
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::u16string parent_folder(const std::u16string& path) {
    auto at = last_separator(path);
    return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
}

std::u16string file_name_of(const std::u16string& path) {
    auto at = last_separator(path);
    return at == std::u16string::npos ? path : path.substr(at + 1);
}

std::u16string wide_path(const std::string& path) {
    return utf8_to_wide(path);
}

std::string path_text(const std::u16string& path) {
    return wide_to_utf8(path);
}

namespace {

bool is_separator(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool is_drive_letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// `root` followed by the parts of `rest`, each after one '\'; `fixed` parts
// at the start (a UNC path's server and share) are never taken away by "..".
std::u16string join_normalised(std::u16string root, const std::u16string& rest, std::size_t fixed) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end]))
            ++end;
        std::u16string part = rest.substr(start, end - start);
        if (part == u"..") {
            if (parts.size() > fixed)
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || root.back() != u'\\')
            root += u'\\';
        root += parts[i];
    }
    return root;
}

}  // namespace

std::u16string extended_length_path(const std::u16string& path) {
    if (path.size() < long_path_units)
        return path;
    if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
        (path[2] == u'?' || path[2] == u'.') && is_separator(path[3])) {
        return path;
    }
    if (is_drive_letter(path[0]) && path[1] == u':' && is_separator(path[2]))
        return join_normalised(u"\\\\?\\" + path.substr(0, 2) + u"\\", path.substr(3), 0);
    if (is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]))
        return join_normalised(u"\\\\?\\UNC", path.substr(2), 2);
    return path;
}
