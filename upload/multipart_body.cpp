#include "upload/multipart_body.hpp"

std::string escape_form_file_name(const std::string& file_name) {
    std::string out;
    out.reserve(file_name.size());
    for (char c : file_name) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

std::string build_multipart_body(const std::string& boundary, const std::string& email,
                                 const std::string& lang, const std::string& file_name,
                                 const std::string& archive) {
    const std::string delimiter = "--" + boundary + "\r\n";
    std::string body;
    body.reserve(archive.size() + 512);
    if (!email.empty()) {
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"email\"\r\n\r\n";
        body += email + "\r\n";
    }
    if (!lang.empty()) {
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"lang\"\r\n\r\n";
        body += lang + "\r\n";
    }
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"schematic\"; filename=\"";
    body += escape_form_file_name(file_name);
    body += "\"\r\n";
    body += "Content-Type: application/zip\r\n\r\n";
    body += archive;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

std::string multipart_content_type(const std::string& boundary) {
    return "multipart/form-data; boundary=" + boundary;
}
