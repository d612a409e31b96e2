// lumo_user.json: the stored e-mail address, read and written whole.
#include "settings/user_settings.hpp"

#include "common/files.hpp"
#include "common/json_reader.hpp"
#include "common/paths.hpp"
#include "settings/user_settings_folder.hpp"

namespace {

std::string json_escaped(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test below
        // 0x20 and index `hex` out of range.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string user_settings_path() {
    std::string folder = user_settings_folder();
    if (folder.empty())
        return {};
    return folder + path_separator + "lumo_user.json";
}

std::string read_user_email() {
    std::string path = user_settings_path();
    std::string content;
    // A missing settings root and an unreadable file give the same "" to the caller.
    if (path.empty() || !read_whole_file(wide_path(path), content))
        return {};
    return json_string_value(content, "email");
}

bool write_user_settings(const std::string& email, std::string& error) {
    std::string path = user_settings_path();
    if (path.empty()) {
        error = "no folder for lumo_user.json";
        return false;
    }
    // Written beside the old file and moved over it, so a failed write
    // leaves the stored consent as it was.
    if (write_file_replacing(wide_path(path), user_settings_content(email), Durability::flushed) !=
        WriteOutcome::ok) {
        error = "could not write " + path;
        return false;
    }
    return true;
}

std::string user_settings_content(const std::string& email) {
    // "accepted" is the constant true; reading back looks at "email" alone.
    return "{\n  \"email\": \"" + json_escaped(email) + "\",\n  \"accepted\": true\n}\n";
}
