// The sheet walk over a small tree of files written per input: schematics
// that name each other (and anything else) through their Sheetfile values.
// Whatever the values say, every entry is a readable file listed once, under
// a safe relative name that no other entry bears (A-Z folded), and nothing
// but a .kicad_sch file is ever opened through a sheet reference.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "collect/sheet_walk.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "fuzz/entry_name_check.hpp"
#include "fuzz/fuzz_support.hpp"

using fuzz::require;
namespace fs = std::filesystem;

namespace {

// A relative path to create inside the tree: no empty, "." or ".." segment,
// no zero byte, segments the file system accepts. Backslashes stay: on
// Linux they are ordinary name bytes.
std::string creatable(const std::string& wanted) {
    std::string out, segment;
    auto flush = [&] {
        if (!segment.empty() && segment != "." && segment != ".." && segment.size() < 200)
            out += (out.empty() ? "" : "/") + segment;
        segment.clear();
    };
    for (char c : wanted) {
        if (c == '/')
            flush();
        else if (c != '\0')
            segment += c;
    }
    flush();
    return out;
}

}  // namespace

// The input is a small tree in text form: the first line names the root
// sheet, and each line "--- PATH" starts a file whose content runs to the
// next such line. PATH starting with "o/" lies beside the project folder,
// any other inside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz::ScratchFolder scratch;
    const fs::path project = scratch.path / "p";
    fs::create_directories(project);
    fs::create_directories(scratch.path / "o");

    const std::string marker = "\n--- ";
    std::size_t at = input.find(marker);
    const std::string root_sheet = creatable(input.substr(0, std::min(at, input.find('\n'))));
    int files_written = 0;
    while (at != std::string::npos && files_written < 12) {
        const std::size_t name_start = at + marker.size();
        const std::size_t name_end = std::min(input.find('\n', name_start), input.size());
        const std::size_t next = input.find(marker, name_end);
        std::string wanted = input.substr(name_start, name_end - name_start);
        const std::size_t content_end = next == std::string::npos ? input.size() : next;
        const std::string content = content_end > name_end
                                        ? input.substr(name_end + 1, content_end - name_end - 1)
                                        : std::string();
        at = next;
        const bool beside = wanted.rfind("o/", 0) == 0;
        const std::string name = creatable(beside ? wanted.substr(2) : wanted);
        if (name.empty())
            continue;
        const fs::path file = scratch.path / ((beside ? "o/" : "p/") + name);
        std::error_code ignored;
        fs::create_directories(file.parent_path(), ignored);
        fuzz::write_file(file, content);
        ++files_written;
    }
    if (root_sheet.empty())
        return 0;

    WalkNotes notes;
    const std::vector<SubmitFile> files = walk_sheet_hierarchy(project.string(), root_sheet, notes);

    const std::string project_prefix = project.string() + "/";
    // A root sheet that cannot be read, is no schematic or is in the KiCad 5
    // form leaves nothing to send.
    const bool rootless = !notes.unreadable_root.empty() || !notes.not_kicad_root.empty() ||
                          !notes.kicad5_root.empty();
    require(rootless == files.empty(), "no root sheet, no entries");
    require(notes.outside.size() <= files.size(), "every outside sheet is an entry");
    // Paths the walk opened through a reference: the entries but the root and
    // the folder's project files, and the sheets it could not read.
    auto from_the_folder_listing = [&](const std::string& source) {
        if (source.rfind(project_prefix, 0) != 0)
            return false;
        const std::string name = ascii_lower(source.substr(project_prefix.size()));
        return name.find('/') == std::string::npos && name.size() > 10 &&
               (name.ends_with(".kicad_pro") || name.ends_with(".kicad_dru"));
    };
    // Sheets are named .kicad_sch, or .sch when converted from KiCad 5.
    auto names_a_sheet = [](const std::string& path) {
        return names_a_schematic(path) || ends_with_ascii_folded(path, ".sch");
    };
    for (const std::string& path : notes.unreadable)
        require(names_a_sheet(path), "only schematics are opened through a reference", path);
    std::set<std::u16string> seen;
    std::set<std::string> names, inside_names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SubmitFile& file = files[i];
        const std::string source = path_text(file.source_path);
        require(!source.empty() && source[0] == '/', "sources are absolute", source);
        require(seen.insert(fold_case(file.source_path)).second, "each file is listed once",
                source);
        require(i == 0 || names_a_sheet(source) || from_the_folder_listing(source),
                "only schematics are opened through a reference", source);
        std::string bytes;
        require(read_whole_file(file.source_path, bytes), "each entry is a readable file", source);
        require(content_is_of(bytes, file.kind), "each entry is of its kind", source);
        require(fuzz::safe_entry_name(file.archive_name), "an entry name is a safe relative path",
                file.archive_name);
        require(names.insert(ascii_lower(file.archive_name)).second, "no two entries bear one name",
                file.archive_name);
        if (source.rfind(project_prefix, 0) == 0 && source.find('\\') == std::string::npos) {
            // Unless an earlier file of the project differs only in case.
            const std::string relative = source.substr(project_prefix.size());
            if (inside_names.insert(ascii_lower(relative)).second)
                require(file.archive_name == relative,
                        "a file inside the project keeps its relative path", file.archive_name);
        }
    }
    return 0;
}
