// The multipart/form-data body of a staging upload.
#pragma once
#include <string>

// The file name as it stands inside the quoted filename parameter: a double
// quote, CR and LF become %22, %0D and %0A (as browsers write them), so a
// name cannot end the header line or the parameter; other bytes unchanged.
std::string escape_form_file_name(const std::string& file_name);

// The whole body: an "email" part when the e-mail is not empty, a "lang"
// part when the language is not empty, the "schematic" file part, and the
// closing delimiter.
std::string build_multipart_body(const std::string& boundary, const std::string& email,
                                 const std::string& lang, const std::string& file_name,
                                 const std::string& archive);

// The body in the two pieces around the archive's bytes: everything before
// them, and the closing delimiter after them. head + archive + tail is the
// whole body.
std::string multipart_head(const std::string& boundary, const std::string& email,
                           const std::string& lang, const std::string& file_name);
std::string multipart_tail(const std::string& boundary);

// The value of the request's Content-Type header for that boundary.
std::string multipart_content_type(const std::string& boundary);
