// Path pieces; '/' and '\' both count as separators on every platform.
#pragma once
#include <string>

// The part before the last separator; "" when there is none.
std::string parent_folder(const std::string& path);
// The part after the last separator; the whole path when there is none.
std::string file_name_of(const std::string& path);
// file_name_of cut before its last '.'; ".x" gives "".
std::string file_stem(const std::string& path);

std::u16string parent_folder(const std::u16string& path);
std::u16string file_name_of(const std::u16string& path);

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
