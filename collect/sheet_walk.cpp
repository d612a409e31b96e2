#include "collect/sheet_walk.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "collect/sheet_scan.hpp"

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

namespace {

bool is_separator(char16_t c) {
    return is_path_separator(c, PathStyle::windows);
}

// True when a relative name starts at a root or holds a ".." step.
bool climbs_or_roots(const std::u16string& name) {
    if (name.empty() || is_separator(name[0]))
        return true;
    for (const std::u16string& part : split_path(name, PathStyle::windows)) {
        if (part == u"..")
            return true;
    }
    return false;
}

// A name inside the archive separates with '/'. Where '\\' is no separator
// (Linux) it is an ordinary byte of a file name, which readers would still
// take for one ("..\\x" unpacks above the target folder): it becomes '_'.
std::u16string entry_separators(std::u16string name, PathStyle style) {
    for (char16_t& c : name) {
        if (is_path_separator(c, style))
            c = u'/';
        else if (c == u'\\')
            c = u'_';
    }
    return name;
}

// The part after the last separator of `style` (on Linux a backslash
// belongs to the name); the whole path when there is none.
std::u16string bare_name(const std::u16string& path, PathStyle style) {
    std::size_t cut = style == PathStyle::windows ? path.find_last_of(u"\\/") : path.rfind(u'/');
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

// The absolute form of `path`, or the path as given when it has none (no
// current folder, too long): it is then opened and compared as it is.
std::u16string absolute_or_given(const std::u16string& path) {
    std::u16string absolute;
    return absolute_path(path, absolute) ? absolute : path;
}

// The absolute folder without trailing separators. A root folder ends up as
// "" (Linux "/") or "C:" (Windows "C:\"), so folder + separator + name stays
// right for every folder.
std::u16string absolute_folder(const std::string& folder) {
    std::u16string path = absolute_or_given(wide_path(folder));
    while (!path.empty() && is_separator(path.back()))
        path.pop_back();
    return path;
}

// Each value is noted once, also past the entries a list keeps.
void note_once(NoteList& list, std::unordered_set<std::string>& noted, const std::string& value) {
    if (noted.insert(value).second)
        list.push_back(value);
}

// False when one more open would pass the walk's limit; otherwise counts it
// in `opens` (failed opens count too).
bool take_open(std::size_t& opens) {
    if (opens >= most_walked_files)
        return false;
    ++opens;
    return true;
}

struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        return std::hash<std::uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};
using IdentitySet = std::unordered_set<FileIdentity, IdentityHash>;

void push_sheets_named_in(const std::string& text, const std::u16string& sheet_path,
                          std::vector<std::u16string>& stack, WalkNotes& notes,
                          std::unordered_set<std::string>& noted) {
    const std::u16string sheet_folder = parent_folder(sheet_path);
    for (const std::string& value : sheet_references(text)) {
        // A zero byte would cut the path short at the system call, which
        // would then open another file than the one the entry is named for.
        if (value.empty() || value.find('\0') != std::string::npos)
            continue;
        // Sheets are schematics: any other name (a key, a password store) is
        // never opened, whoever wrote the file.
        if (!names_a_schematic(value)) {
            note_once(notes.skipped, noted, value);
            continue;
        }
        // Nor is a file named by itself, a network share or a device: what
        // KiCad keeps of a project is relative to its sheets.
        if (!is_local_reference(value, native_path_style)) {
            note_once(notes.not_local, noted, value);
            continue;
        }
        std::u16string name = wide_path(value);
        for (char16_t& c : name) {
            if (c == u'/')
                c = path_separator_wide;
        }
        std::u16string target = absolute_or_given(sheet_folder + path_separator_wide + name);
        // A folder link on the way (Windows) is not followed: opening the
        // file through it could already reach another host.
        if (!reference_folders_are_plain(sheet_folder, target)) {
            note_once(notes.not_kicad, noted, path_text(target));
            continue;
        }
        stack.push_back(std::move(target));
    }
}

// True when `path` lies below the folder whose key plus one separator is
// `prefix`.
bool lies_inside(const std::u16string& path, const std::u16string& prefix,
                 PathStyle style = native_path_style) {
    const std::u16string key = fold_case(path, style);
    return key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

// What the walk knows of one file it opened.
enum class Opened { taken, seen, unreadable, not_kicad };

// Opens and checks one file of `kind`; `text` holds its bytes when taken.
Opened open_kicad_file(const std::u16string& path, KicadFileKind kind, IdentitySet& identities,
                       std::string& text, CheckedRead& check) {
    check = read_file_checked(path, suffix_of(kind), text);
    if (!check.opened)
        return Opened::unreadable;
    if (check.identity.known && !identities.insert(check.identity).second)
        return Opened::seen;
    if (!check.named_right)
        return Opened::not_kicad;
    if (!check.complete)
        return Opened::unreadable;
    return content_is_of(text, kind) ? Opened::taken : Opened::not_kicad;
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

bool root_sheet_is_full_path(const std::u16string& value, PathStyle style) {
    if (value.empty())
        return false;
    if (value[0] == separator_of(style))
        return true;
    return style == PathStyle::windows && starts_with_drive(value);
}

std::u16string fold_case(const std::u16string& path, PathStyle style) {
    std::u16string key = path;
    if (folds_ascii_case(style)) {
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
                             std::vector<std::string>& outside, PathStyle style) {
    std::u16string relative;
    if (lies_inside(path, project_prefix, style))
        relative = path.substr(project_prefix.size());
    relative = entry_separators(relative, style);
    // A path too long to be made absolute keeps its "..": such a name could
    // climb out of the folder the archive is unpacked into.
    if (climbs_or_roots(relative)) {
        outside.push_back(path_text(path));
        relative = entry_separators(bare_name(path, style), style);
    }
    return path_text(relative);
}

std::vector<SubmitFile> walk_sheet_hierarchy(const std::string& project_folder,
                                             const std::string& root_sheet, WalkNotes& notes) {
    const std::u16string folder = absolute_folder(project_folder);
    const std::u16string prefix = fold_case(folder) + path_separator_wide;
    // Inside or outside is a matter of where files really are: a link in the
    // project may lead anywhere.
    std::u16string real_folder = real_path_of(folder.empty() ? u"/" : folder);
    while (!real_folder.empty() && is_separator(real_folder.back()))
        real_folder.pop_back();
    const std::u16string real_prefix =
        real_folder.empty() ? prefix : fold_case(real_folder) + path_separator_wide;

    std::vector<SubmitFile> result;
    std::vector<bool> is_outside;
    std::unordered_set<std::u16string> visited;
    IdentitySet identities;
    // KiCad may report the root sheet by its full path; that names it directly.
    const std::u16string root = wide_path(root_sheet);
    std::vector<std::u16string> stack{absolute_or_given(
        root_sheet_is_full_path(root, native_path_style) ? root
                                                         : folder + path_separator_wide + root)};
    std::unordered_set<std::string> noted;  // the skipped values, each noted once
    std::size_t opens = 0;
    std::string text;
    CheckedRead check;
    while (!stack.empty()) {
        std::u16string path = std::move(stack.back());
        stack.pop_back();
        // Marked before reading, so an unreadable file is tried only once.
        if (!visited.insert(fold_case(path)).second)
            continue;
        if (!take_open(opens)) {
            notes.too_many = true;
            return {};
        }
        const Opened opened =
            open_kicad_file(path, KicadFileKind::schematic, identities, text, check);
        if (opened == Opened::seen)
            continue;
        if (opened != Opened::taken) {
            // The first path is the root sheet: without it the project is not
            // there to send at all.
            if (result.empty()) {
                (opened == Opened::unreadable ? notes.unreadable_root : notes.not_kicad_root) =
                    path_text(path);
                return {};
            }
            (opened == Opened::unreadable ? notes.unreadable : notes.not_kicad)
                .push_back(path_text(path));
            continue;
        }
        // Each reference still to follow may be one more open: a sheet that
        // names more files than are left to open ends the walk before any
        // of them is tried (or held as a path).
        if (opens + stack.size() + sheet_reference_count(text) > most_walked_files) {
            notes.too_many = true;
            return {};
        }
        // Named by where it really is, unless both its path and its real path
        // lie inside the project: then the project's own name for it (letter
        // case, folders) stands.
        const bool by_real_path =
            !check.real_path.empty() &&
            !(lies_inside(check.real_path, real_prefix) && lies_inside(path, prefix));
        const std::u16string& source = by_real_path ? check.real_path : path;
        std::vector<std::string> outside;
        std::string entry = archive_name_for(source, by_real_path ? real_prefix : prefix, outside);
        for (const std::string& outside_path : outside)
            notes.outside.push_back(outside_path);
        result.push_back({source, std::move(entry), KicadFileKind::schematic, check.identity});
        is_outside.push_back(!outside.empty());
        push_sheets_named_in(text, path, stack, notes, noted);
    }

    std::vector<FolderEntry> entries;
    // The Linux root was cut to "" above ("C:" lists as the root of C:).
    std::u16string listed = folder.empty() ? std::u16string(1, path_separator_wide) : folder;
    if (list_folder(listed, entries)) {
        for (const FolderEntry& entry : entries) {
            if (entry.is_directory || !is_project_file_name(entry.name))
                continue;
            std::u16string path = folder + path_separator_wide + entry.name;
            // No path of ours leads to it, so it is named, not taken.
            if (entry.name_not_utf8) {
                notes.not_utf8.push_back(path_text(path));
                continue;
            }
            if (!visited.insert(fold_case(path)).second)
                continue;
            const std::string name = path_text(entry_separators(entry.name, native_path_style));
            const KicadFileKind kind = kind_of_name(name);
            if (!take_open(opens)) {
                notes.too_many = true;
                return {};
            }
            const Opened opened = open_kicad_file(path, kind, identities, text, check);
            if (opened == Opened::seen)
                continue;
            if (opened == Opened::not_kicad) {
                notes.not_kicad.push_back(path_text(path));
                continue;
            }
            // A project file that cannot be read stays in the list, so that
            // the archive fails for it rather than going without it.
            result.push_back({path, name, kind, check.identity});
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
