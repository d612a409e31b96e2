// Path pieces; '/' and '\' both count as separators on every platform.
#pragma once
#include <cstddef>
#include <string>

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

// The separator this platform writes when it joins paths, and whether it
// treats paths that differ only in A-Z letter case as one file.
#ifdef _WIN32
inline constexpr char path_separator = '\\';
inline constexpr bool paths_fold_ascii_case = true;
#else
inline constexpr char path_separator = '/';
inline constexpr bool paths_fold_ascii_case = false;
#endif
inline constexpr char16_t path_separator_wide = static_cast<char16_t>(path_separator);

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
