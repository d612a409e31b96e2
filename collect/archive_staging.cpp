#include "collect/archive_staging.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "collect/sheet_walk.hpp"
#include "collect/unsaved_changes.hpp"
#include "collect/working_folder.hpp"
#include "collect/zip_feed.hpp"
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
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, pass as below 0x20 and turn non-ASCII names into question marks. Each replaced
        // byte becomes one '?', so "a\nb" is shown as "a?b".
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

// A value as written in a project, in double quotes with '\' and '"'
// escaped: no line of the report then begins with text from the project
// (a log line that reads as a key or a command to whatever parses the log).
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : shown(value)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The first four entries, one a line (values as written quoted), then how
// many more there are.
std::string listing(const NoteList& items, bool values = false) {
    std::string text;
    if (!values) {
        text = path_lines(items);
    } else {
        for (std::size_t i = 0; i < items.kept.size() && i < listed_paths; ++i)
            text += "    " + quoted(items[i]) + "\n";
    }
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
        for (std::size_t i = 0; i < notes.outside.kept.size() && i < listed_paths; ++i) {
            report += "    " + shown(notes.outside[i]) + "\n";
        }
    }
    // What the walk left out, then what KiCad holds unsaved, each with its
    // count; values as the project writes them are quoted.
    struct Listed {
        const NoteList* items;
        const char* heading;
        bool values;
    };
    const Listed lists[] = {
        {&notes.skipped, " sheet reference(s) skipped (not a .kicad_sch file):\n", true},
        {&notes.not_local, " sheet reference(s) skipped (absolute or device path):\n", true},
        {&notes.not_kicad, " file(s) skipped (not a KiCad file):\n", false},
        {&notes.not_utf8, " file(s) skipped (name not UTF-8):\n", false},
        {&notes.unreadable, " sheet(s) could not be read:\n", false},
        {&notes.kicad5, " sheet(s) skipped (KiCad 5 format):\n", false},
        {&notes.unsaved, " sheet(s) have changes that are not saved in KiCad:\n", false},
    };
    for (const Listed& list : lists) {
        if (!list.items->empty())
            report += "\n  " + format_unsigned(list.items->size()) + list.heading +
                      listing(*list.items, list.values);
    }
    report += "\n";
}

}  // namespace

std::string path_lines(const NoteList& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.kept.size() && i < listed_paths; ++i)
        text += "    " + shown(paths[i]) + "\n";
    return text;
}

bool stage_archive(const std::string& project_folder, const std::string& root_sheet,
                   const std::string& base_name, std::string& report, WalkNotes& notes) {
    notes = WalkNotes{};
    // Each file the walk reads goes to the workers at once, with the bytes
    // read: no file is read twice, and the walk and the deflating overlap.
    // The working folder is made once the root sheet was read.
    ZipFeed feed;
    std::u16string folder;
    std::string folder_error;
    bool folder_ready = false;
    const WalkSink hand_over = [&](const std::string& name, std::string&& bytes, bool readable) {
        if (folder.empty()) {
            folder = working_folder();
            folder_ready = prepare_working_folder(folder, folder_error);
        }
        if (folder_ready)
            feed_zip_file(feed, name, std::move(bytes), readable);
    };
    std::vector<SubmitFile> files =
        walk_sheet_hierarchy(project_folder, root_sheet, notes, hand_over);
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

    if (!folder_ready) {
        report += "zip failed: " + folder_error;
        return false;
    }
    std::u16string archive_path = folder + path_separator_wide + wide_path(base_name) + u".zip";

    std::string error;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    if (!finish_zip_feed(feed, files, archive_path, error, bytes_in, bytes_out)) {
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
