#include "collect/archive_staging.hpp"

#include <cstdint>
#include <vector>

#include "collect/sheet_walk.hpp"
#include "collect/zip_writer.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

std::u16string staged_archive_path;

namespace {

constexpr std::size_t listed_files = 12;
constexpr std::size_t listed_outside = 4;

void append_summary(const std::vector<SubmitFile>& files, const std::vector<std::string>& outside,
                    std::string& report) {
    report +=
        "files to submit (" + format_unsigned(files.size()) + ", sheet hierarchy followed):\n";
    for (std::size_t i = 0; i < files.size() && i < listed_files; ++i) {
        report += "  " + files[i].archive_name + "\n";
    }
    if (files.size() > listed_files) {
        report += "  ... and " + format_unsigned(files.size() - listed_files) + " more\n";
    }
    if (!outside.empty()) {
        report +=
            "\n  " + format_unsigned(outside.size()) + " sheet(s) live OUTSIDE the project dir:\n";
        for (std::size_t i = 0; i < outside.size() && i < listed_outside; ++i) {
            report += "    " + outside[i] + "\n";
        }
    }
    report += "\n";
}

}  // namespace

std::u16string working_folder() {
    std::u16string temp = temporary_folder();
    // TEMP may end in a separator ("C:\Temp\"); do not double it.
    if (!temp.empty() && (temp.back() == u'\\' || temp.back() == u'/'))
        temp.pop_back();
    return temp + path_separator_wide + u"brivanel";
}

bool stage_archive(const std::string& project_folder, const std::string& root_sheet,
                   const std::string& base_name, std::string& report) {
    std::vector<std::string> outside;
    std::vector<SubmitFile> files = walk_sheet_hierarchy(project_folder, root_sheet, outside);
    append_summary(files, outside, report);
    if (files.empty()) {
        report += "No schematic or project files found to submit.";
        return false;
    }

    std::u16string folder = working_folder();
    // An existing folder is the usual case; one that cannot be made shows up
    // as an archive that cannot be created.
    create_directory(folder);
    std::u16string archive_path = folder + path_separator_wide + utf8_to_wide(base_name) + u".zip";

    std::string error;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    if (!write_zip(files, archive_path, error, bytes_in, bytes_out)) {
        report += "zip failed: " + error;
        return false;
    }
    report += "ARCHIVE WRITTEN\n";
    report += "  " + wide_to_utf8(archive_path) + "\n";
    report += "  " + format_unsigned(files.size()) + " files, " + format_unsigned(bytes_in / 1024) +
              " KB in, " + format_unsigned(bytes_out / 1024) + " KB archive\n";
    staged_archive_path = archive_path;
    return true;
}
