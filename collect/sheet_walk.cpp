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
void note_once(NoteList& list, std::unordered_set<std::string>& noted, const std::string& value,
               const std::string& place) {
    if (noted.insert(value).second)
        list.push_back(value, place);
}

// The place in the hierarchy of the `index`th reference of the sheet at
// `parent`: four bytes a level, most significant first, so that places sort
// as the project names its sheets.
std::string place_below(const std::string& parent, std::size_t index) {
    std::string place = parent;
    for (int shift = 24; shift >= 0; shift -= 8)
        place += static_cast<char>((index >> shift) & 0xFF);
    return place;
}

// The values a first scan of a sheet keeps (some 230 bytes each at most in
// practice), so that a sheet naming more than can be walked costs no more
// than its own bytes.
constexpr std::size_t most_references_held = 4096;

// Project files come after every sheet.
const std::string project_files_place(4, '\xFF');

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

// A sheet still to visit: its path, the kind its name asks for and its
// place in the hierarchy.
struct PendingSheet {
    std::u16string path;
    KicadFileKind kind;
    std::string place;
};

void push_sheets_named_in(const std::vector<std::string>& values, const PendingSheet& sheet,
                          std::vector<PendingSheet>& stack, WalkNotes& notes,
                          std::unordered_set<std::string>& noted) {
    const std::u16string sheet_folder = parent_folder(sheet.path);
    for (std::size_t index = 0; index < values.size(); ++index) {
        const std::string& value = values[index];
        const std::string place = place_below(sheet.place, index);
        // A zero byte would cut the path short at the system call, which
        // would then open another file than the one the entry is named for.
        if (value.empty() || value.find('\0') != std::string::npos)
            continue;
        // Sheets are schematics: any other name (a key, a password store) is
        // never opened, whoever wrote the file. Projects converted from
        // KiCad 5 keep ".sch" names for sheets of today's form.
        KicadFileKind kind = KicadFileKind::schematic;
        if (!names_a_schematic(value)) {
            if (!ends_with_ascii_folded(value, ".sch")) {
                note_once(notes.skipped, noted, value, place);
                continue;
            }
            kind = KicadFileKind::named_sch;
        }
        // Nor is a network share or a device: KiCad keeps the sheets of a
        // project relative to its sheets, or by a full local path.
        const ReferenceKind form = reference_kind(value, native_path_style);
        if (form == ReferenceKind::refused) {
            note_once(notes.not_local, noted, value, place);
            continue;
        }
        std::u16string name = wide_path(value);
        for (char16_t& c : name) {
            if (c == u'/')
                c = path_separator_wide;
        }
        std::u16string target = absolute_or_given(
            form == ReferenceKind::absolute ? name : sheet_folder + path_separator_wide + name);
        // A folder link on the way (Windows) is not followed: opening the
        // file through it could already reach another host.
        if (!reference_folders_are_plain(sheet_folder, target)) {
            note_once(notes.not_kicad, noted, path_text(target), place);
            continue;
        }
        stack.push_back({std::move(target), kind, place});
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
enum class Opened { taken, seen, unreadable, not_kicad, kicad5 };

bool is_schematic_kind(KicadFileKind kind) {
    return kind == KicadFileKind::schematic || kind == KicadFileKind::named_sch;
}

// Opens and checks one file of `kind`; `text` holds its bytes when taken.
// Only a taken file enters `taken`: a link refused for what it leads to does
// not hide that file from the path that names it rightly.
Opened open_kicad_file(const std::u16string& path, KicadFileKind kind, IdentitySet& taken,
                       std::string& text, CheckedRead& check) {
    check = read_file_checked(path, suffix_of(kind), text);
    if (!check.opened)
        return Opened::unreadable;
    if (check.identity.known && taken.count(check.identity) != 0)
        return Opened::seen;
    if (!check.named_right)
        return Opened::not_kicad;
    if (!check.complete)
        return Opened::unreadable;
    if (content_is_of(text, kind)) {
        if (check.identity.known)
            taken.insert(check.identity);
        return Opened::taken;
    }
    return is_schematic_kind(kind) && is_kicad5_schematic(text) ? Opened::kicad5
                                                                : Opened::not_kicad;
}

// Where the project is: its folder as given and as it really is, each as the
// prefix (folded key plus one separator) that the paths below it start with.
struct ProjectPlace {
    std::u16string folder;
    std::u16string prefix;
    std::u16string real_prefix;
};

ProjectPlace place_of(const std::string& project_folder) {
    ProjectPlace place;
    place.folder = absolute_folder(project_folder);
    place.prefix = fold_case(place.folder) + path_separator_wide;
    // Inside or outside is a matter of where files really are: a link in the
    // project may lead anywhere.
    std::u16string real_folder = real_path_of(place.folder.empty() ? u"/" : place.folder);
    while (!real_folder.empty() && is_separator(real_folder.back()))
        real_folder.pop_back();
    place.real_prefix =
        real_folder.empty() ? place.prefix : fold_case(real_folder) + path_separator_wide;
    return place;
}

// One file the walk takes, and whether it lies outside the project folder
// (by its real path, or because its name had to lose its folders).
struct WalkedFile {
    SubmitFile file;
    bool outside = false;
};

// The entry of a file reached as `path` and checked as `check`. The name
// follows the path as the project writes it, so that the unpacked archive
// opens: a sheet reached through a folder link keeps its folders. Whether
// it is outside follows where it really is.
WalkedFile walked_file(const ProjectPlace& place, const std::u16string& path,
                       const CheckedRead& check, KicadFileKind kind, const std::string& own_name,
                       const std::string& hierarchy_place, WalkNotes& notes) {
    const bool written_inside = lies_inside(path, place.prefix);
    const bool real_inside =
        check.real_path.empty() ? written_inside : lies_inside(check.real_path, place.real_prefix);
    const bool by_real_path = !check.real_path.empty() && !(real_inside && written_inside);
    const std::u16string& source = by_real_path ? check.real_path : path;
    std::vector<std::string> cut;  // the name lost its folders
    std::string entry =
        !own_name.empty() ? own_name
        : written_inside
            ? archive_name_for(path, place.prefix, cut)
            : archive_name_for(source, by_real_path ? place.real_prefix : place.prefix, cut);
    const bool outside = !real_inside || !cut.empty();
    if (outside)
        notes.outside.push_back(path_text(source), hierarchy_place);
    return {{source, std::move(entry), kind, check.identity}, outside};
}

// The files taken so far, the entry names the project's own files took (A-Z
// folded), and where the bytes read go.
struct TakenFiles {
    std::vector<WalkedFile> files;
    std::unordered_set<std::string> names;
    const WalkSink& hand_over;
};

// Takes a file read into `text` (`readable` false: it could not be read).
// One of the project's gets its final name at once: the first in list
// order keeps a name. One outside waits for the end, where it gives way to
// every file of the project.
void take_file(TakenFiles& taken, WalkedFile walked, std::string& text, bool readable) {
    if (!walked.outside)
        walked.file.archive_name = unique_entry_name(walked.file.archive_name, taken.names);
    taken.files.push_back(std::move(walked));
    if (taken.hand_over) {
        const WalkedFile& file = taken.files.back();
        taken.hand_over(file.outside ? std::string() : file.file.archive_name, std::move(text),
                        readable);
    }
}

// Notes a sheet left out for what it is; false when it is the root sheet,
// without which the project is not there to send at all.
bool note_left_out(Opened opened, const PendingSheet& sheet, bool is_root, WalkNotes& notes) {
    const std::string shown = path_text(sheet.path);
    if (is_root) {
        (opened == Opened::unreadable ? notes.unreadable_root
         : opened == Opened::kicad5   ? notes.kicad5_root
                                      : notes.not_kicad_root) = shown;
        return false;
    }
    (opened == Opened::unreadable ? notes.unreadable
     : opened == Opened::kicad5   ? notes.kicad5
                                  : notes.not_kicad)
        .push_back(shown, sheet.place);
    return true;
}

// A missing root sheet of a project that KiCad 5 wrote: its "<name>.sch"
// beside it is in that form.
bool kicad5_sheet_beside(const std::u16string& root) {
    if (!ends_with_ascii_folded(path_text(root), ".kicad_sch"))
        return false;
    const std::u16string old_name = root.substr(0, root.size() - 10) + u".sch";
    std::string text;
    const CheckedRead check = read_file_checked(old_name, ".sch", text);
    return check.complete && is_kicad5_schematic(text);
}

// The sheets, from the root sheet through every sheet it names, depth first.
// False when the walk must take nothing.
bool walk_sheets(const ProjectPlace& place, const std::u16string& root, TakenFiles& walked,
                 std::unordered_set<std::u16string>& visited, IdentitySet& taken,
                 std::size_t& opens, WalkNotes& notes) {
    // A root named ".sch" is read as such, so a KiCad 5 project given by its
    // old root sheet is told apart from a file of another kind.
    const bool old_name =
        !names_a_schematic(path_text(root)) && ends_with_ascii_folded(path_text(root), ".sch");
    std::vector<PendingSheet> stack{
        {root, old_name ? KicadFileKind::named_sch : KicadFileKind::schematic, ""}};
    std::unordered_set<std::string> noted;  // the skipped values, each noted once
    std::string text;
    std::vector<std::string> values;  // the references of the sheet at hand
    CheckedRead check;
    while (!stack.empty()) {
        PendingSheet sheet = std::move(stack.back());
        stack.pop_back();
        // Marked before reading, so an unreadable file is tried only once.
        if (!visited.insert(fold_case(sheet.path)).second)
            continue;
        if (!take_open(opens)) {
            notes.too_many = true;
            return false;
        }
        Opened opened = open_kicad_file(sheet.path, sheet.kind, taken, text, check);
        if (opened == Opened::seen)
            continue;
        if (opened != Opened::taken) {
            const bool is_root = walked.files.empty();
            if (is_root && opened == Opened::unreadable && kicad5_sheet_beside(sheet.path))
                opened = Opened::kicad5;
            if (!note_left_out(opened, sheet, is_root, notes))
                return false;
            continue;
        }
        // Each reference still to follow may be one more open: a sheet that
        // names more files than are left to open ends the walk before any
        // of them is tried or held. One pass counts them and keeps the
        // values of a sheet that names a few; one that names thousands is
        // scanned again for them once they are known to fit.
        const std::size_t left =
            opens + stack.size() < most_walked_files ? most_walked_files - opens - stack.size() : 0;
        const std::size_t count =
            sheet_references(text, std::min(left, most_references_held), values);
        if (count > left) {
            notes.too_many = true;
            return false;
        }
        if (values.size() != count)
            values = sheet_references(text);
        WalkedFile file = walked_file(place, sheet.path, check, sheet.kind, "", sheet.place, notes);
        push_sheets_named_in(values, sheet, stack, notes, noted);
        take_file(walked, std::move(file), text, true);
    }
    return true;
}

// The .kicad_pro and .kicad_dru files directly in the project folder.
bool take_project_files(const ProjectPlace& place, TakenFiles& walked,
                        std::unordered_set<std::u16string>& visited, IdentitySet& taken,
                        std::size_t& opens, WalkNotes& notes) {
    std::vector<FolderEntry> entries;
    // The Linux root was cut to "" above ("C:" lists as the root of C:).
    std::u16string listed =
        place.folder.empty() ? std::u16string(1, path_separator_wide) : place.folder;
    if (!list_folder(listed, entries))
        return true;
    std::string text;
    CheckedRead check;
    for (const FolderEntry& entry : entries) {
        if (entry.is_directory || !is_project_file_name(entry.name))
            continue;
        std::u16string path = place.folder + path_separator_wide + entry.name;
        // No path of ours leads to it, so it is named, not taken.
        if (entry.name_not_utf8) {
            notes.not_utf8.push_back(path_text(path), project_files_place);
            continue;
        }
        if (!visited.insert(fold_case(path)).second)
            continue;
        const std::string name = path_text(entry_separators(entry.name, native_path_style));
        const KicadFileKind kind = kind_of_name(name);
        if (!take_open(opens)) {
            notes.too_many = true;
            return false;
        }
        const Opened opened = open_kicad_file(path, kind, taken, text, check);
        if (opened == Opened::seen)
            continue;
        if (opened == Opened::not_kicad) {
            notes.not_kicad.push_back(path_text(path), project_files_place);
            continue;
        }
        // A project file that cannot be read stays in the list, so that the
        // archive fails for it rather than going without it. One that a
        // link leads out of the project is an outside file under its name.
        take_file(walked, walked_file(place, path, check, kind, name, project_files_place, notes),
                  text, opened == Opened::taken);
    }
    return true;
}

// Files of the project keep the names their sheets use for them (given as
// they were taken); the outside files, which lost their folders already,
// give way.
std::vector<SubmitFile> with_unique_names(TakenFiles& walked) {
    for (WalkedFile& w : walked.files) {
        if (w.outside)
            w.file.archive_name = unique_entry_name(w.file.archive_name, walked.names);
    }
    std::vector<SubmitFile> files;
    files.reserve(walked.files.size());
    for (WalkedFile& w : walked.files)
        files.push_back(std::move(w.file));
    return files;
}

}  // namespace

bool leaves_something_out(const WalkNotes& notes) {
    return !notes.unreadable.empty() || !notes.skipped.empty() || !notes.not_local.empty() ||
           !notes.not_kicad.empty() || !notes.not_utf8.empty() || !notes.kicad5.empty();
}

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
                                             const std::string& root_sheet, WalkNotes& notes,
                                             const WalkSink& hand_over) {
    const ProjectPlace place = place_of(project_folder);
    // KiCad may report the root sheet by its full path; that names it directly.
    const std::u16string root = wide_path(root_sheet);
    const std::u16string root_path =
        absolute_or_given(root_sheet_is_full_path(root, native_path_style)
                              ? root
                              : place.folder + path_separator_wide + root);
    TakenFiles walked{{}, {}, hand_over};
    std::unordered_set<std::u16string> visited;
    IdentitySet taken;
    std::size_t opens = 0;
    if (!walk_sheets(place, root_path, walked, visited, taken, opens, notes) ||
        !take_project_files(place, walked, visited, taken, opens, notes))
        return {};
    return with_unique_names(walked);
}
