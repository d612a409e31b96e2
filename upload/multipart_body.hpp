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

// The value of the request's Content-Type header for that boundary.
std::string multipart_content_type(const std::string& boundary);
