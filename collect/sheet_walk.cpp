#include "collect/sheet_walk.hpp"

#include <algorithm>

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

namespace {

bool is_separator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// Paths with backslash separators are Windows paths, which have drive letters.
constexpr bool drive_letters = path_separator == '\\';

// KiCad 7 and later write "Sheetfile"; KiCad 6 wrote "Sheet file".
const std::string sheet_file_keys[] = {"\"Sheetfile\"", "\"Sheet file\""};

// The nearest key at or after `from`; npos when none is left. One pass for
// both spellings: it looks for the word Sheet, whose capital S is far rarer in
// schematic text than the double quote, then checks the quote before it and
// the rest of the key.
std::size_t find_sheet_file_key(const std::string& text, std::size_t from, std::size_t& length) {
    for (std::size_t s = text.find("Sheet", from + 1); s != std::string::npos;
         s = text.find("Sheet", s + 1)) {
        if (text[s - 1] != '"')
            continue;
        for (const std::string& key : sheet_file_keys) {
            if (text.compare(s - 1, key.size(), key) == 0) {
                length = key.size();
                return s - 1;
            }
        }
    }
    return std::string::npos;
}

// A value that names its file by itself rather than relative to the sheet.
bool is_absolute_value(const std::u16string& value) {
    if (value.empty())
        return false;
    if (value[0] == path_separator_wide)
        return true;
    if (!drive_letters)
        return false;
    char16_t c = value[0];
    bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    return letter && value.size() >= 2 && value[1] == u':';
}

// True when a relative name starts at a root or holds a ".." step.
bool climbs_or_roots(const std::u16string& name) {
    if (name.empty() || is_separator(name[0]))
        return true;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || is_separator(name[i])) {
            if (name.compare(start, i - start, u"..") == 0)
                return true;
            start = i + 1;
        }
    }
    return false;
}

// A name inside the archive separates with '/'. Where '\\' is no separator
// (Linux) it is an ordinary byte of a file name, which readers would still
// take for one ("..\\x" unpacks above the target folder): it becomes '_'.
std::u16string entry_separators(std::u16string name) {
    for (char16_t& c : name) {
        if (c == path_separator_wide)
            c = u'/';
        else if (c == u'\\')
            c = u'_';
    }
    return name;
}

// The part after the last separator of this platform (on Linux a backslash
// belongs to the name); the whole path when there is none.
std::u16string bare_name(const std::u16string& path) {
    std::size_t cut = path_separator_wide == u'\\' ? path.find_last_of(u"\\/") : path.rfind(u'/');
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

bool ends_with(const std::u16string& text, const std::u16string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Project and design-rule files are recognised by their suffix in any A-Z case.
bool is_project_file_name(const std::u16string& name) {
    std::u16string lower = name;
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 0x20);
    }
    return lower.size() > 10 &&
           (ends_with(lower, u".kicad_pro") || ends_with(lower, u".kicad_dru"));
}

// The absolute folder without trailing separators. A root folder ends up as
// "" (Linux "/") or "C:" (Windows "C:\"), so folder + separator + name stays
// right for every folder.
std::u16string absolute_folder(const std::string& folder) {
    std::u16string path = absolute_path(utf8_to_wide(folder));
    while (!path.empty() && is_separator(path.back()))
        path.pop_back();
    return path;
}

void push_sheets_named_in(const std::string& text, const std::u16string& sheet_path,
                          std::vector<std::u16string>& stack, std::vector<std::string>& skipped) {
    const std::u16string sheet_folder = parent_folder(sheet_path);
    std::size_t length = 0;
    for (std::size_t p = find_sheet_file_key(text, 0, length); p != std::string::npos;
         p = find_sheet_file_key(text, p + length, length)) {
        std::string value;
        // A zero byte would cut the path short at the system call, which
        // would then open another file than the one the entry is named for.
        if (!read_quoted_value(text, p + length, value) || value.empty() ||
            value.find('\0') != std::string::npos)
            continue;
        // Sheets are schematics: any other name (a key, a password store) is
        // never opened, whoever wrote the file.
        if (!names_a_schematic(value)) {
            if (std::find(skipped.begin(), skipped.end(), value) == skipped.end())
                skipped.push_back(value);
            continue;
        }
        std::u16string name = utf8_to_wide(value);
        for (char16_t& c : name) {
            if (c == u'/')
                c = path_separator_wide;
        }
        if (is_absolute_value(name)) {
            stack.push_back(absolute_path(name));
        } else {
            stack.push_back(absolute_path(sheet_folder + path_separator_wide + name));
        }
    }
}

}  // namespace

bool names_a_schematic(const std::string& value) {
    return ends_with_ascii_folded(value, ".kicad_sch");
}

std::string unique_entry_name(const std::string& name, std::unordered_set<std::string>& taken) {
    // Compared without A-Z case: unpacked where case does not count (Windows,
    // macOS), two such names would still be one file.
    if (taken.insert(ascii_lower(name)).second)
        return name;
    std::size_t segment = name.rfind('/');
    segment = segment == std::string::npos ? 0 : segment + 1;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < segment)
        dot = name.size();
    for (unsigned long long n = 2;; ++n) {
        std::string candidate = name.substr(0, dot) + "~" + format_unsigned(n) + name.substr(dot);
        if (taken.insert(ascii_lower(candidate)).second)
            return candidate;
    }
}

std::u16string fold_case(const std::u16string& path) {
    std::u16string key = path;
    if (paths_fold_ascii_case) {
        for (char16_t& c : key) {
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c + 0x20);
        }
    }
    return key;
}

bool read_quoted_value(const std::string& text, std::size_t offset, std::string& value) {
    std::size_t i = offset;
    while (i < text.size() && text[i] != '"' && text[i] != ')' && text[i] != '\n')
        ++i;
    if (i >= text.size() || text[i] != '"')
        return false;
    value.clear();
    for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        value += text[i];
    }
    return true;
}

std::string archive_name_for(const std::u16string& path, const std::u16string& project_prefix,
                             std::vector<std::string>& outside) {
    std::u16string key = fold_case(path);
    std::u16string relative;
    if (key.size() > project_prefix.size() &&
        key.compare(0, project_prefix.size(), project_prefix) == 0) {
        relative = path.substr(project_prefix.size());
    }
    relative = entry_separators(relative);
    // A path too long to be made absolute keeps its "..": such a name could
    // climb out of the folder the archive is unpacked into.
    if (climbs_or_roots(relative)) {
        outside.push_back(wide_to_utf8(path));
        relative = entry_separators(bare_name(path));
    }
    return wide_to_utf8(relative);
}

std::vector<SubmitFile> walk_sheet_hierarchy(const std::string& project_folder,
                                             const std::string& root_sheet, WalkNotes& notes) {
    const std::u16string folder = absolute_folder(project_folder);
    const std::u16string prefix = fold_case(folder) + path_separator_wide;

    std::vector<SubmitFile> result;
    std::vector<bool> is_outside;
    std::unordered_set<std::u16string> visited;
    // KiCad may report the root sheet by its full path; that names it directly.
    const std::u16string root = utf8_to_wide(root_sheet);
    std::vector<std::u16string> stack{
        absolute_path(is_absolute_value(root) ? root : folder + path_separator_wide + root)};
    while (!stack.empty()) {
        std::u16string path = std::move(stack.back());
        stack.pop_back();
        // Marked before reading, so an unreadable file is tried only once.
        if (!visited.insert(fold_case(path)).second)
            continue;
        std::string text;
        if (!read_whole_file(path, text)) {
            // The first path is the root sheet: without it the project is not
            // there to send at all.
            if (result.empty()) {
                notes.unreadable_root = wide_to_utf8(path);
                return {};
            }
            notes.unreadable.push_back(wide_to_utf8(path));
            continue;
        }
        const std::size_t outside_before = notes.outside.size();
        result.push_back({path, archive_name_for(path, prefix, notes.outside)});
        is_outside.push_back(notes.outside.size() != outside_before);
        push_sheets_named_in(text, path, stack, notes.skipped);
    }

    std::vector<FolderEntry> entries;
    // The Linux root was cut to "" above ("C:" lists as the root of C:).
    std::u16string listed = folder.empty() ? std::u16string(1, path_separator_wide) : folder;
    if (list_folder(listed, entries)) {
        for (const FolderEntry& entry : entries) {
            if (entry.is_directory || !is_project_file_name(entry.name))
                continue;
            std::u16string path = folder + path_separator_wide + entry.name;
            if (!visited.insert(fold_case(path)).second)
                continue;
            result.push_back({path, wide_to_utf8(entry_separators(entry.name))});
            is_outside.push_back(false);
        }
    }

    // Files of the project keep the names their sheets use for them; the
    // outside sheets, which lost their folders already, give way.
    std::unordered_set<std::string> names;
    for (int outside_pass = 0; outside_pass < 2; ++outside_pass) {
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (is_outside[i] == (outside_pass == 1))
                result[i].archive_name = unique_entry_name(result[i].archive_name, names);
        }
    }
    return result;
}
