#include "common/paths.hpp"

#include <utility>
#include <vector>

#include "common/text.hpp"
#include "common/wide_text.hpp"

namespace {

template <typename String>
typename String::size_type last_separator(const String& path) {
    // Counts down to 1 and reads i - 1, so the unsigned index never wraps and an empty path skips
    // the loop.
    for (auto i = path.size(); i > 0; --i) {
        auto c = path[i - 1];
        if (c == '/' || c == '\\')
            return i - 1;
    }
    return String::npos;
}

// What comes before the last separator ("" without one) and after it.
template <typename String>
String folder_part(const String& path) {
    const auto at = last_separator(path);
    return at == String::npos ? String() : path.substr(0, at);
}

template <typename String>
String name_part(const String& path) {
    const auto at = last_separator(path);
    // A trailing separator leaves an empty name: "a/" gives at = 1, and substr(2) is "".
    return at == String::npos ? path : path.substr(at + 1);
}

template <typename String>
bool drive_at_start(const String& path) {
    if (path.size() < 2 || path[1] != ':')
        return false;
    const auto c = path[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The pieces between the separators, empty ones included, as split does for
// UTF-8 text (kept beside it here): only paths are split in UTF-16.
using ::split;
std::vector<std::u16string> split(const std::u16string& text, char16_t separator) {
    std::vector<std::u16string> pieces(1);
    for (char16_t c : text) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// Windows separators all become '/' first, so that one split serves both.
template <typename String>
std::vector<String> split_at_separators(String path, PathStyle style) {
    if (style == PathStyle::windows) {
        for (auto& c : path) {
            if (c == '\\')
                c = '/';
        }
    }
    return split(path, '/');
}

}  // namespace

std::string home_as_tilde(const std::string& path, std::string home) {
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // A home of "/" (or none) would turn every path into one under ~.
    if (home.size() < 2 || home[0] != '/' || path.compare(0, home.size(), home) != 0)
        return path;
    if (path.size() == home.size())
        return "~";
    return path[home.size()] == '/' ? "~" + path.substr(home.size()) : path;
}

std::string parent_folder(const std::string& path) {
    return folder_part(path);
}

std::string file_name_of(const std::string& path) {
    return name_part(path);
}

std::string file_stem(const std::string& path) {
    std::string name = file_name_of(path);
    // Searching the name alone keeps dots in folders out of it: "a.b/c.tar.gz" gives "c.tar".
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::u16string parent_folder(const std::u16string& path) {
    return folder_part(path);
}

std::u16string file_name_of(const std::u16string& path) {
    return name_part(path);
}

std::u16string wide_path(const std::string& path) {
    return utf8_to_wide(path);
}

std::string path_text(const std::u16string& path) {
    return wide_to_utf8(path);
}

bool starts_with_drive(const std::string& path) {
    return drive_at_start(path);
}

bool starts_with_drive(const std::u16string& path) {
    return drive_at_start(path);
}

std::vector<std::string> split_path(const std::string& path, PathStyle style) {
    return split_at_separators(path, style);
}

std::vector<std::u16string> split_path(const std::u16string& path, PathStyle style) {
    return split_at_separators(path, style);
}

namespace {

bool is_separator(char16_t c) {
    return is_path_separator(c, PathStyle::windows);
}

// `root` followed by the parts of `rest`, each after one '\'; `fixed` parts
// at the start (a UNC path's server and share) are never taken away by "..".
std::u16string join_normalised(std::u16string root, const std::u16string& rest, std::size_t fixed) {
    std::vector<std::u16string> parts;
    for (std::u16string& part : split_path(rest, PathStyle::windows)) {
        if (part == u"..") {
            // With nothing left to remove, ".." is dropped, so "C:\..\x" keeps its drive root.
            if (parts.size() > fixed)
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(std::move(part));
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A drive root already ends in a backslash but "\\?\UNC" does not, so only the latter gets
        // one before its first part.
        if (i > 0 || root.back() != u'\\')
            root += u'\\';
        root += parts[i];
    }
    return root;
}

}  // namespace

std::u16string extended_length_path(const std::u16string& path) {
    // Beyond this check the path has at least 248 units, which keeps the fixed indexes below in
    // range.
    if (path.size() < long_path_units)
        return path;
    if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
        (path[2] == u'?' || path[2] == u'.') && is_separator(path[3])) {
        return path;
    }
    if (starts_with_drive(path) && is_separator(path[2]))
        return join_normalised(u"\\\\?\\" + path.substr(0, 2) + u"\\", path.substr(3), 0);
    // Length aside, "\\srv\share\..\x" becomes "\\?\UNC\srv\share\x", since the two fixed parts
    // survive "..".
    if (is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]))
        return join_normalised(u"\\\\?\\UNC", path.substr(2), 2);
    // Relative forms end up here, including the drive-relative "C:x" and the rooted "\x".
    return path;
}

bool same_path_text(const std::u16string& a, const std::u16string& b, PathStyle style) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (folds_ascii_case(style)) {
            x = x >= u'A' && x <= u'Z' ? static_cast<char16_t>(x + 0x20) : x;
            y = y >= u'A' && y <= u'Z' ? static_cast<char16_t>(y + 0x20) : y;
        }
        if (x != y)
            return false;
    }
    return true;
}
