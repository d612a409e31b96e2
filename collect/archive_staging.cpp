#include "collect/archive_staging.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "collect/sheet_walk.hpp"
#include "collect/unsaved_changes.hpp"
#include "collect/working_folder.hpp"
#include "collect/zip_writer.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

std::u16string staged_archive_path;

namespace {

constexpr std::size_t listed_files = 12;

// Paths and values come from files someone else may have written: a line
// break or other control byte in them could forge lines of the report.
std::string shown(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

// The first four entries, one a line, then how many more there are.
std::string listing(const std::vector<std::string>& items) {
    std::string text = path_lines(items);
    if (items.size() > listed_paths)
        text += "    ... and " + format_unsigned(items.size() - listed_paths) + " more\n";
    return text;
}

void append_summary(const std::vector<SubmitFile>& files, const WalkNotes& notes,
                    std::string& report) {
    report +=
        "files to submit (" + format_unsigned(files.size()) + ", sheet hierarchy followed):\n";
    for (std::size_t i = 0; i < files.size() && i < listed_files; ++i) {
        report += "  " + shown(files[i].archive_name) + "\n";
    }
    if (files.size() > listed_files) {
        report += "  ... and " + format_unsigned(files.size() - listed_files) + " more\n";
    }
    if (!notes.outside.empty()) {
        report += "\n  " + format_unsigned(notes.outside.size()) +
                  " sheet(s) live OUTSIDE the project dir:\n";
        for (std::size_t i = 0; i < notes.outside.size() && i < listed_paths; ++i) {
            report += "    " + shown(notes.outside[i]) + "\n";
        }
    }
    // What the walk left out, then what KiCad holds unsaved, each with its count.
    const std::pair<const std::vector<std::string>*, const char*> lists[] = {
        {&notes.skipped, " sheet reference(s) skipped (not a .kicad_sch file):\n"},
        {&notes.not_local, " sheet reference(s) skipped (absolute or device path):\n"},
        {&notes.not_kicad, " file(s) skipped (not a KiCad file):\n"},
        {&notes.not_utf8, " file(s) skipped (name not UTF-8):\n"},
        {&notes.unreadable, " sheet(s) could not be read:\n"},
        {&notes.kicad5, " sheet(s) skipped (KiCad 5 format):\n"},
        {&notes.unsaved, " sheet(s) have changes that are not saved in KiCad:\n"},
    };
    for (const auto& [items, heading] : lists) {
        if (!items->empty())
            report += "\n  " + format_unsigned(items->size()) + heading + listing(*items);
    }
    report += "\n";
}

}  // namespace

std::string path_lines(const std::vector<std::string>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < listed_paths; ++i)
        text += "    " + shown(paths[i]) + "\n";
    return text;
}

bool stage_archive(const std::string& project_folder, const std::string& root_sheet,
                   const std::string& base_name, std::string& report, WalkNotes& notes) {
    notes = WalkNotes{};
    std::vector<SubmitFile> files = walk_sheet_hierarchy(project_folder, root_sheet, notes);
    notes.unsaved = sheets_with_unsaved_changes(project_folder, files);
    append_summary(files, notes, report);
    if (!notes.kicad5_root.empty()) {
        report +=
            std::string("zip failed: ") + kicad5_project_text + "\n  " + shown(notes.kicad5_root);
        return false;
    }
    if (!notes.unreadable_root.empty()) {
        report += std::string("zip failed: ") + root_sheet_unreadable_text + "\n  " +
                  shown(notes.unreadable_root);
        return false;
    }
    if (!notes.not_kicad_root.empty()) {
        report += std::string("zip failed: ") + root_sheet_not_kicad_text + "\n  " +
                  shown(notes.not_kicad_root);
        return false;
    }
    if (notes.too_many) {
        report += "zip failed: the sheet hierarchy has more than " +
                  format_unsigned(most_walked_files) + " files";
        return false;
    }
    if (files.empty()) {
        report += "No schematic or project files found to submit.";
        return false;
    }

    std::u16string folder = working_folder();
    std::string error;
    if (!prepare_working_folder(folder, error)) {
        report += "zip failed: " + error;
        return false;
    }
    std::u16string archive_path = folder + path_separator_wide + wide_path(base_name) + u".zip";

    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    if (!write_zip(files, archive_path, error, bytes_in, bytes_out)) {
        report += "zip failed: " + error;
        return false;
    }
    report += "ARCHIVE WRITTEN\n";
    report += "  " + path_text(archive_path) + "\n";
    report += "  " + format_unsigned(files.size()) + " files, " + format_unsigned(bytes_in / 1024) +
              " KB in, " + format_unsigned(bytes_out / 1024) + " KB archive\n";
    staged_archive_path = archive_path;
    return true;
}
