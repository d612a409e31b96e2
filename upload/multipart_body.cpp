/*
 * Builds the bytes of a form post as a head and a tail, so that a caller can send the archive
 * between them without holding it all in one string. build_multipart_body joins the same pieces
 * around an archive already in memory, so both routes give the same bytes. The head, the tail and
 * the content type of one request need the same boundary, because the receiver finds the parts by
 * it.
 */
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

std::string multipart_head(const std::string& boundary, const std::string& email,
                           const std::string& lang, const std::string& file_name) {
    const std::string delimiter = "--" + boundary + "\r\n";
    std::string head;
    if (!email.empty()) {
        head += delimiter;
        head += "Content-Disposition: form-data; name=\"email\"\r\n\r\n";
        head += email + "\r\n";
    }
    if (!lang.empty()) {
        head += delimiter;
        head += "Content-Disposition: form-data; name=\"lang\"\r\n\r\n";
        head += lang + "\r\n";
    }
    head += delimiter;
    head += "Content-Disposition: form-data; name=\"schematic\"; filename=\"";
    head += escape_form_file_name(file_name);
    head += "\"\r\n";
    head += "Content-Type: application/zip\r\n\r\n";
    return head;
}

std::string multipart_tail(const std::string& boundary) {
    // The leading CRLF belongs to the delimiter, not to the archive, whose bytes end just before
    // it. Boundary "abc" gives CRLF, "--abc--", CRLF; the two hyphens after the boundary mark the
    // end of the body.
    return "\r\n--" + boundary + "--\r\n";
}

std::string build_multipart_body(const std::string& boundary, const std::string& email,
                                 const std::string& lang, const std::string& file_name,
                                 const std::string& archive) {
    const std::string tail = multipart_tail(boundary);
    std::string body = multipart_head(boundary, email, lang, file_name);
    body.reserve(body.size() + archive.size() + tail.size());
    body += archive;
    body += tail;
    return body;
}

std::string multipart_content_type(const std::string& boundary) {
    return "multipart/form-data; boundary=" + boundary;
}
