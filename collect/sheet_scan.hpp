// Reading the sheet references out of a schematic's text: the file is read
// as KiCad's S-expressions (lists, head words, quoted strings with their
// escapes), so only what KiCad itself would open as a sheet is found.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/paths.hpp"

// The values of the "Sheetfile" properties (KiCad 6: "Sheet file") whose
// property list is a direct child of a (sheet ...) list, in file order, as
// read_quoted_value decodes them. A key anywhere else (inside a string, on a
// symbol, in a text box) is no reference.
std::vector<std::string> sheet_references(const std::string& text);

// The same in one pass that holds no more than `most` values: the number of
// values there are, with `found` holding them when that is at most `most`,
// else nothing (a sheet that names too many is not walked).
std::size_t sheet_references(const std::string& text, std::size_t most,
                             std::vector<std::string>& found);

enum class ReferenceKind { relative, absolute, refused };

// How a reference names its file. `absolute`: a local full path, a leading
// '/' with Linux rules, a drive letter with a separator ("C:\", "C:/") with
// Windows rules. `refused`: it leaves the local file system or cannot be
// placed: "//host", "\\host", "\\?\", "\\.\", "\??\", with Windows
// rules also a root-relative "\x" or "/x", a drive-relative "C:x", any other
// ':' (an alternate data stream) and a path segment that Windows opens as a
// device (CON, NUL, COM1, ... with any extension). `relative` otherwise.
ReferenceKind reference_kind(const std::string& value, PathStyle style);
