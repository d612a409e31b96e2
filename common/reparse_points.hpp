// How a Windows file or folder that carries a reparse point is to be taken,
// and which folders of a reference's path are checked for one. Pure rules,
// so both run in the unit tests of either program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/paths.hpp"

// The attribute and the tag bit the rules read (their Windows values).
inline constexpr std::uint32_t reparse_point_attribute = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t name_surrogate_bit = 0x20000000;  // IsReparseTagNameSurrogate

enum class ReparseKind {
    none,      // no reparse point: read as it is
    link,      // a name surrogate (symbolic link, junction, mount point): leads elsewhere, refused
    filtered,  // any other tag (cloud placeholder, deduplicated, WCI): a file whose bytes its
               // filter supplies once it is opened without FILE_FLAG_OPEN_REPARSE_POINT
};

// `attributes` as the system gives them, `tag` the reparse tag (read only
// when the attribute is set).
ReparseKind reparse_kind(std::uint32_t attributes, std::uint32_t tag);

// The folders a reference walks into, each to be checked before the file is
// opened: the folders of `path` (absolute, of the file) from the first one
// below where it leaves `from_folder` (the folder of the sheet that names
// it) down to the file's own folder, in that order. Empty when the file
// lies in `from_folder` itself or in a folder above it. Parts compare as
// `style` does (A-Z folded with Windows rules).
std::vector<std::u16string> folders_entered(const std::u16string& from_folder,
                                            const std::u16string& path,
                                            PathStyle style = native_path_style);
