// Path pieces, in which '/' and '\' both count as separators on every
// platform, and the path rules of Windows and Linux.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The part before the last separator; "" when there is none.
std::string parent_folder(const std::string& path);
// The part after the last separator; the whole path when there is none.
std::string file_name_of(const std::string& path);
// file_name_of cut before its last '.'; ".x" gives "".
std::string file_stem(const std::string& path);

std::u16string parent_folder(const std::u16string& path);
std::u16string file_name_of(const std::u16string& path);

// A UTF-8 path as the wide file helpers take it, and such a path back as the
// UTF-8 text of a report or a log line (the conversions of common/wide_text).
std::u16string wide_path(const std::string& path);
std::string path_text(const std::u16string& path);

// The two sets of path rules: Windows ('\' and '/' separate, A-Z letter
// case does not tell files apart, a drive "C:" roots a path) and Linux ('/'
// alone separates, paths are compared byte by byte). The rules take the
// style, so both sets run in the unit tests of either program.
enum class PathStyle { windows, posix };
#ifdef _WIN32
inline constexpr PathStyle native_path_style = PathStyle::windows;
#else
inline constexpr PathStyle native_path_style = PathStyle::posix;
#endif

// The separator `style` writes when it joins paths.
constexpr char separator_of(PathStyle style) {
    return style == PathStyle::windows ? '\\' : '/';
}
// Whether `c` separates path parts in `style` (a char or a UTF-16 unit).
constexpr bool is_path_separator(char32_t c, PathStyle style) {
    return c == U'/' || (style == PathStyle::windows && c == U'\\');
}
constexpr bool is_path_separator(char16_t c, PathStyle style) {
    return is_path_separator(static_cast<char32_t>(c), style);
}
constexpr bool is_path_separator(char c, PathStyle style) {
    return is_path_separator(static_cast<char32_t>(static_cast<unsigned char>(c)), style);
}
// Whether `style` treats paths that differ only in A-Z letter case as one file.
constexpr bool folds_ascii_case(PathStyle style) {
    return style == PathStyle::windows;
}

// Whether two paths (or parts) are the same text as `style` compares them:
// A-Z folded with Windows rules, unit by unit otherwise.
bool same_path_text(const std::u16string& a, const std::u16string& b, PathStyle style);

inline constexpr char path_separator = separator_of(native_path_style);
inline constexpr char16_t path_separator_wide = static_cast<char16_t>(path_separator);

// True when the path starts with a drive: a letter A-Z (either case) and a
// colon, as in "C:\x" and the drive-relative "C:x".
bool starts_with_drive(const std::string& path);
bool starts_with_drive(const std::u16string& path);

// `path` with a leading `home` folder written as "~" ("/home/ann/x" with home
// "/home/ann" gives "~/x"); any other path as it is.
std::string home_as_tilde(const std::string& path, std::string home);

// The parts of `path` between the separators of `style`, empty ones
// included: n separators give n + 1 parts.
std::vector<std::string> split_path(const std::string& path, PathStyle style);
std::vector<std::u16string> split_path(const std::u16string& path, PathStyle style);

// An absolute path of long_path_units or more UTF-16 units in the form that
// the Windows file functions take beyond their length limit: "\\?\C:\..." for
// a drive path, "\\?\UNC\server\share\..." for a network one. That form is
// passed to the file system as it stands, so separators become '\', empty
// and "." parts are dropped and ".." takes away the part before it, as the
// functions would do with the short form. Shorter, relative and already
// prefixed paths come back unchanged. (CreateDirectoryW's limit, 248, is the
// lowest of the file functions' limits.)
inline constexpr std::size_t long_path_units = 248;
std::u16string extended_length_path(const std::u16string& path);
