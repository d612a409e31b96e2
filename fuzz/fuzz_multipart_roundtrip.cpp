// A random e-mail, language and file name go through the multipart body
// builder and must come back as the same fields through a strict parser:
// the parts present exactly when their value is, in order, with the values
// and the archive's bytes unchanged and the file name escaped only where it
// would end its parameter. tests/e2e/native/test_multipart_python.py feeds
// the same kind of bodies to Python's email parser.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/multipart_parser.hpp"
#include "upload/boundary.hpp"
#include "upload/multipart_body.hpp"

using fuzz::require;

namespace {

// The escapes browsers use for the three bytes that cannot stand in a
// quoted parameter; the writer emits nothing else.
std::string unescape_file_name(const std::string& escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const std::string three = escaped.substr(i, 3);
        if (three == "%22" || three == "%0D" || three == "%0A") {
            out += three == "%22" ? '"' : three == "%0D" ? '\r' : '\n';
            i += 2;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string boundary =
        format_boundary(in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint32_t>());
    const std::string email = in.ConsumeRandomLengthString(80);
    const std::string lang = in.ConsumeRandomLengthString(12);
    const std::string file_name = in.ConsumeRandomLengthString(80);
    const std::string archive = in.ConsumeRemainingBytesAsString();
    // A value that holds the delimiter cannot survive any multipart body;
    // the boundary's 24 pseudo-random characters make that a non-event.
    const std::string dash_boundary = "--" + boundary;
    for (const std::string* value : {&email, &lang, &file_name, &archive}) {
        if (value->find(dash_boundary) != std::string::npos)
            return 0;
    }

    const std::string body = build_multipart_body(boundary, email, lang, file_name, archive);
    require(multipart_content_type(boundary) == "multipart/form-data; boundary=" + boundary,
            "the content type names the boundary");
    const auto parts = fuzz::parse_form_data(body, boundary);
    require(parts.has_value(), "the body is well-formed multipart", body.substr(0, 400));

    std::size_t i = 0;
    if (!email.empty()) {
        require(i < parts->size() && (*parts)[i].name == "email" && !(*parts)[i].filename &&
                    (*parts)[i].body == email,
                "the e-mail part comes back", email);
        ++i;
    }
    if (!lang.empty()) {
        require(i < parts->size() && (*parts)[i].name == "lang" && !(*parts)[i].filename &&
                    (*parts)[i].body == lang,
                "the lang part comes back", lang);
        ++i;
    }
    require(i + 1 == parts->size(), "the file part is the last one");
    const fuzz::FormPart& file = (*parts)[i];
    require(file.name == "schematic" && file.filename.has_value(), "the file part is named");
    require(file.content_type == "application/zip", "the archive is sent as a ZIP");
    require(file.body == archive, "the archive's bytes come back");
    require(*file.filename == escape_form_file_name(file_name) &&
                (file_name.find('%') != std::string::npos ||
                 unescape_file_name(*file.filename) == file_name),
            "the file name comes back", file_name);
    return 0;
}
