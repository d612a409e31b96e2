// The schematic scanning without files: the quoted value after a key, at
// every place the walk would read one, and the entry name given to a path.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "collect/sheet_scan.hpp"
#include "collect/sheet_walk.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "fuzz/entry_name_check.hpp"
#include "fuzz/fuzz_support.hpp"

using fuzz::require;

namespace {

void check_quoted_value(const std::string& text, std::size_t offset) {
    std::string value = "unchanged";
    const bool found = read_quoted_value(text, offset, value);
    if (!found) {
        require(value == "unchanged", "nothing found leaves the value alone");
        return;
    }
    require(offset < text.size(), "a value needs bytes after the offset");
    require(value.size() < text.size() - offset, "a value is shorter than what follows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Paths from the system never hold a zero byte.
    std::string folder = in.ConsumeRandomLengthString(40);
    std::string path = in.ConsumeRandomLengthString(80);
    std::erase(folder, '\0');
    std::erase(path, '\0');
    const std::size_t offset = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
    const std::string text = in.ConsumeRemainingBytesAsString();

    check_quoted_value(text, offset);
    check_quoted_value(text, text.size());
    for (const char* key : {"\"Sheetfile\"", "\"Sheet file\""}) {
        const std::string k = key;
        int n = 0;
        for (std::size_t p = text.find(k); p != std::string::npos && n < 64;
             p = text.find(k, p + k.size()), ++n) {
            check_quoted_value(text, p + k.size());
        }
    }

    // Every reference comes from a property list of its own, and Windows'
    // rules refuse all that the Linux ones refuse.
    const std::vector<std::string> references = sheet_references(text);
    std::size_t properties = 0;
    for (std::size_t p = text.find("property"); p != std::string::npos;
         p = text.find("property", p + 8))
        ++properties;
    require(references.size() <= properties, "one reference per property list");
    for (const std::string& value : references) {
        const ReferenceKind windows = reference_kind(value, PathStyle::windows);
        const ReferenceKind posix = reference_kind(value, PathStyle::posix);
        if (windows == ReferenceKind::relative)
            require(posix == ReferenceKind::relative, "Windows rules are the stricter", value);
        // A full path of one system is no path the other would open.
        if (windows == ReferenceKind::absolute || posix == ReferenceKind::absolute)
            require(windows != posix, "a full path belongs to one system", value);
        // Windows takes either separator: any two of them open a share or a
        // device name. Linux takes '/' only: "//host", and a leading
        // backslash that spells a share for Windows; "/\x" is a folder there.
        const auto separator = [](char c) { return c == '/' || c == '\\'; };
        if (value.size() > 1 && separator(value[0]) && separator(value[1]))
            require(windows == ReferenceKind::refused, "a share is never followed", value);
        if (value.starts_with("//") || value.starts_with("\\"))
            require(posix == ReferenceKind::refused, "a share is never followed", value);
    }

    // Paths as the walk forms them: absolute, the folder without a trailing
    // separator.
    // As the walk does, a path without an absolute form is taken as given.
    const auto absolute_or_given = [](const std::u16string& given) {
        std::u16string absolute;
        return absolute_path(given, absolute) ? absolute : given;
    };
    std::u16string absolute_folder = absolute_or_given(wide_path(folder));
    while (!absolute_folder.empty() && absolute_folder.back() == u'/')
        absolute_folder.pop_back();
    const std::u16string prefix = fold_case(absolute_folder) + u'/';
    const std::u16string absolute = absolute_or_given(wide_path(path));
    if (absolute.empty() || absolute.front() != u'/')
        return 0;  // too long to make absolute: the walk would not read it either
    std::vector<std::string> outside;
    const std::string name = archive_name_for(absolute, prefix, outside);
    require(outside.size() <= 1, "one path, at most one outside entry");
    if (name.empty())
        return 0;  // the file system root: never a readable file
    require(fuzz::safe_entry_name(name), "an entry name is a safe relative path", name);
    return 0;
}
