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

// How many values sheet_references would give, without holding them.
std::size_t sheet_reference_count(const std::string& text);

// False for a reference that names its file by itself instead of relative
// to the sheet, or leaves the local file system: a leading '/' or '\' (which
// covers "//host", "\\host", "\\?\" and "\\.\"), a drive letter ("C:" with or
// without a separator), and with Windows rules any ':' (an alternate data
// stream) or a path segment that Windows opens as a device (CON, NUL, COM1,
// ... with any extension).
bool is_local_reference(const std::string& value, PathStyle style);
