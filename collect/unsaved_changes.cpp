/*
 * Picks out the schematic sheets for which KiCad kept a later state than the saved file. Each
 * sheet is first held against its copy under the project's .history folder, which must be newer
 * and differ in its bytes; failing that, the autosave file beside the sheet is tried, where being
 * newer is enough. Both checks compare write times before reading, and a file that cannot be timed
 * or read counts as no unsaved change.
 */
#include "collect/unsaved_changes.hpp"

#include "collect/kicad_file_kind.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"

namespace {

// Reads a file KiCad keeps beside the project's own: only a regular file
// whose real path is its own path (no link at its name) counts.
bool read_own_file(const std::u16string& path, KicadFileKind kind, std::string& bytes) {
    const CheckedRead check = read_file_checked(path, suffix_of(kind), bytes);
    if (!check.complete)
        return false;
    // Only the folder is resolved and the name is put back as given, so links higher up the path
    // are accepted, while a link at the name itself leads to another real path and fails.
    const std::u16string folder = real_path_of(parent_folder(path));
    return !folder.empty() && fold_case(check.real_path) ==
                                  fold_case(folder + path_separator_wide + file_name_of(path));
}

bool newer_than(const std::u16string& path, const std::u16string& sheet) {
    std::int64_t kept = 0, saved = 0;
    return last_write_time(path, kept) && last_write_time(sheet, saved) && kept > saved;
}

bool history_differs(const std::u16string& folder, const SubmitFile& sheet) {
    std::u16string name = wide_path(sheet.archive_name);
    for (char16_t& c : name) {
        if (c == u'/')
            c = path_separator_wide;
    }
    const std::u16string kept =
        folder + path_separator_wide + u".history" + path_separator_wide + name;
    // The times first: KiCad 10 keeps a copy of every sheet, and one older
    // than its sheet need not be read.
    std::string kept_bytes, saved_bytes;
    if (!newer_than(kept, sheet.source_path) || !read_own_file(kept, sheet.kind, kept_bytes))
        return false;
    const CheckedRead check =
        read_file_checked(sheet.source_path, suffix_of(sheet.kind), saved_bytes);
    return check.complete && kept_bytes != saved_bytes;
}

bool autosave_is_newer(const SubmitFile& sheet) {
    const std::u16string autosave = parent_folder(sheet.source_path) + path_separator_wide +
                                    u"_autosave-" + file_name_of(sheet.source_path);
    // The bytes are dropped: the read only shows that the autosave can be read whole at its own
    // path.
    std::string bytes;
    return newer_than(autosave, sheet.source_path) && read_own_file(autosave, sheet.kind, bytes);
}

}  // namespace

std::vector<std::string> sheets_with_unsaved_changes(const std::string& project_folder,
                                                     const std::vector<SubmitFile>& files) {
    std::u16string folder = wide_path(project_folder);
    std::u16string absolute;
    if (absolute_path(folder, absolute))
        folder = absolute;
    // The separator is added again when the history path is built, so a root "/" emptied here
    // still gives "/.history".
    while (!folder.empty() && is_path_separator(folder.back(), native_path_style))
        folder.pop_back();
    std::vector<std::string> unsaved;
    for (const SubmitFile& file : files) {
        if (file.kind != KicadFileKind::schematic && file.kind != KicadFileKind::named_sch)
            continue;
        if (history_differs(folder, file) || autosave_is_newer(file))
            unsaved.push_back(file.archive_name);
    }
    return unsaved;
}
