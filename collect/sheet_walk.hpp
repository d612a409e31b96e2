// The sheet hierarchy walk: from a project's root sheet through every sheet
// it names, then the project files of the folder, as the list to archive.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "collect/kicad_file_kind.hpp"
#include "collect/note_list.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"

struct SubmitFile {
    std::u16string source_path;  // absolute, in the letter case it was resolved in
    std::string archive_name;    // UTF-8, forward slashes, no leading separator
    // What the walk found there: when set, the archive takes the file only
    // if it is still that file and still of that kind.
    KicadFileKind kind = KicadFileKind::any;
    FileIdentity identity = {};
};

using WalkSink =
    std::function<void(const std::string& final_name, std::string&& bytes, bool readable)>;

// The walk opens at most this many files in all, those that fail to open
// included, and stops as soon as the references it still has to follow
// would take it past that.
inline constexpr std::size_t most_walked_files = 100000;

// What the walk met besides the files it takes, for the summary. Paths are
// UTF-8 and absolute. Each list keeps its first most_noted entries and counts
// the rest.
struct WalkNotes {
    NoteList outside;             // files outside the project folder, by their real path
    NoteList skipped;             // Sheetfile values naming no schematic, as written
    NoteList not_local;           // values naming a share or a device, as written
    NoteList not_kicad;           // files whose kind or target is not what the name says
    NoteList unreadable;          // sheets named but not readable, left out
    NoteList not_utf8;            // project files whose name is not UTF-8 (Linux)
    NoteList kicad5;              // sheets in the KiCad 5 form, left out
    NoteList unsaved;             // entry names of sheets KiCad holds unsaved changes of
    std::string unreadable_root;  // the root sheet, when it could not be read
    std::string not_kicad_root;   // the root sheet, when it is no KiCad schematic
    std::string kicad5_root;      // the root sheet (or its .sch), when KiCad 5 wrote it
    bool too_many = false;        // the walk stopped at its file limit
};

// True when the walk left out something the user may think is sent: sheets
// it could not read, references it did not follow, files it refused.
bool leaves_something_out(const WalkNotes& notes);

// Every readable sheet reachable from `root_sheet` (relative to
// `project_folder`), in visiting order, then the .kicad_pro and .kicad_dru
// files directly in the folder. Only the sheet references of sheet blocks
// in the schematic's own list are followed, and only those that name a
// .kicad_sch file (or a .sch file holding a schematic of today's form)
// relative to the sheet or by a full local path; no other file is ever
// opened. Each file is taken only when it is a regular file of its kind
// whose real path (links resolved) ends in its suffix. Inside or outside
// the project is decided by that real path; the entry name follows the
// path as the project writes it (a folder link inside the project keeps
// its folders), and a file outside gets its bare name. A file reached by
// several paths (a loop of links) is read once; a file refused through one
// path is still taken through another. When the root sheet cannot be read
// or is in the KiCad 5 form, or the walk would open more than
// most_walked_files files, the result is empty. Entry names are unique (A-Z folded): files
// of the project keep theirs (the first in list order when two differ only
// in case), then each outside file whose name is taken gets "~2", "~3", ...
// before its extension, in list order. A project file whose name is not
// UTF-8 is noted, not taken.
// Each file taken goes to `hand_over` as soon as it was read and checked, in
// list order: its entry name when that is final (a file of the project),
// else "" (an outside file, whose name the end of the walk decides), and the
// bytes read (readable false: a project file that could not be read).
std::vector<SubmitFile> walk_sheet_hierarchy(const std::string& project_folder,
                                             const std::string& root_sheet, WalkNotes& notes,
                                             const WalkSink& hand_over = {});

// True when a Sheetfile value names a schematic: it ends in ".kicad_sch",
// the letters in any A-Z case.
bool names_a_schematic(const std::string& value);

// `name` itself when no entry so far bears it (A-Z folded), else the first of
// name~2, name~3, ... (inserted before the last dot of the last segment) that
// is free; the name returned is added to `taken`.
std::string unique_entry_name(const std::string& name, std::unordered_set<std::string>& taken);

// True when a root sheet is given by its full path rather than relative to
// the project: it starts with the separator of `style`, or with Windows
// rules with a drive ("C:").
bool root_sheet_is_full_path(const std::u16string& value, PathStyle style);

// The key under which two paths name the same file: A-Z folded to a-z where
// the file system ignores case (Windows), the path unchanged where it does
// not.
std::u16string fold_case(const std::u16string& path, PathStyle style = native_path_style);

// Reads the double-quoted value after `offset`: false when a ')' or a line
// feed comes before the first '"', or the text ends first. Backslash escapes
// the next byte; a missing closing quote runs to the end of the text.
bool read_quoted_value(const std::string& text, std::size_t offset, std::string& value);

// The entry name of `path`: relative to the folder whose key plus one
// separator is `project_prefix`, else its bare file name, in which case the
// path is appended to `outside`. The separators of `style` become '/', and
// with Linux rules a '\' (a byte of the name) becomes '_'.
std::string archive_name_for(const std::u16string& path, const std::u16string& project_prefix,
                             std::vector<std::string>& outside,
                             PathStyle style = native_path_style);
