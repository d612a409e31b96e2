// A strict multipart/form-data reader (RFC 2046 and RFC 7578) for the
// round-trip target: delimiters are CRLF "--" boundary, each part has its
// headers, a blank line and a body, and the body ends with the close
// delimiter and CRLF. Anything else makes the parse fail.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace fuzz {

struct FormPart {
    std::string name;
    std::optional<std::string> filename;  // as written between the quotes
    std::string content_type;
    std::string body;
};

namespace detail {

// name="value" parameters of a Content-Disposition value; quoted strings
// may not hold a quote, CR or LF (the writer escapes those).
inline bool read_disposition(const std::string& value, FormPart& part) {
    const std::string head = "form-data";
    if (value.compare(0, head.size(), head) != 0)
        return false;
    std::size_t p = head.size();
    bool has_name = false;
    while (p < value.size()) {
        if (value.compare(p, 2, "; ") != 0)
            return false;
        p += 2;
        std::size_t equals = value.find("=\"", p);
        if (equals == std::string::npos)
            return false;
        std::string key = value.substr(p, equals - p);
        std::size_t close = value.find('"', equals + 2);
        if (close == std::string::npos)
            return false;
        std::string text = value.substr(equals + 2, close - equals - 2);
        if (key == "name" && !has_name) {
            part.name = text;
            has_name = true;
        } else if (key == "filename" && !part.filename) {
            part.filename = text;
        } else {
            return false;
        }
        p = close + 1;
    }
    return has_name;
}

inline bool read_part(const std::string& raw, FormPart& part) {
    std::size_t blank = raw.find("\r\n\r\n");
    if (blank == std::string::npos)
        return false;
    std::string headers = raw.substr(0, blank) + "\r\n";
    part.body = raw.substr(blank + 4);
    bool disposition = false;
    for (std::size_t p = 0; p < headers.size();) {
        std::size_t eol = headers.find("\r\n", p);
        std::string line = headers.substr(p, eol - p);
        p = eol + 2;
        std::size_t colon = line.find(": ");
        if (colon == std::string::npos)
            return false;
        std::string field = line.substr(0, colon), value = line.substr(colon + 2);
        if (field == "Content-Disposition" && !disposition) {
            if (!read_disposition(value, part))
                return false;
            disposition = true;
        } else if (field == "Content-Type" && part.content_type.empty()) {
            part.content_type = value;
        } else {
            return false;
        }
    }
    return disposition;
}

}  // namespace detail

// The parts of `body`, or nothing when it is not well formed.
inline std::optional<std::vector<FormPart>> parse_form_data(const std::string& body,
                                                            const std::string& boundary) {
    const std::string first = "--" + boundary + "\r\n";
    const std::string delimiter = "\r\n--" + boundary;
    if (boundary.empty() || body.compare(0, first.size(), first) != 0)
        return std::nullopt;
    std::vector<FormPart> parts;
    std::size_t start = first.size();
    for (;;) {
        std::size_t end = body.find(delimiter, start);
        if (end == std::string::npos)
            return std::nullopt;
        FormPart part;
        if (!detail::read_part(body.substr(start, end - start), part))
            return std::nullopt;
        parts.push_back(std::move(part));
        std::size_t after = end + delimiter.size();
        if (body.compare(after, std::string::npos, "--\r\n") == 0)
            return parts;
        if (body.compare(after, 2, "\r\n") != 0)
            return std::nullopt;
        start = after + 2;
    }
}

}  // namespace fuzz
