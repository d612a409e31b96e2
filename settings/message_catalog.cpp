// The catalogue file format, the lookups and the language codes. Pure: the
// only outside services are the executable's path and the file read.
#include "settings/message_catalog.hpp"

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "settings/system_language.hpp"

namespace {

// Carriage returns and spaces off the end (any mix), then spaces off the
// start. Tabs stay: a tab-indented line is data, not layout.
std::string trim(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\r'))
        --end;
    size_t start = 0;
    while (start < end && text[start] == ' ')
        ++start;
    return text.substr(start, end - start);
}

// "\n" becomes a line feed; every other backslash is copied as it stands.
std::string unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void parse_line(const std::string& raw, MessageCatalog& catalog) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == ';')
        return;
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    catalog.entries.emplace_back(trim(line.substr(0, equals)),
                                 unescape(trim(line.substr(equals + 1))));
}

std::string catalogue_path(const std::string& folder, const std::string& code) {
    return folder + path_separator + "i18n" + path_separator + "lumo_" + code + ".txt";
}

// A fresh catalogue filled from one file; `found` is false when the file did
// not open or held no entry.
MessageCatalog read_catalogue(const std::string& path, bool& found) {
    MessageCatalog catalog;
    std::string content;
    found = read_whole_file(wide_path(path), content) && parse_catalog(content, catalog);
    return catalog;
}

}  // namespace

bool parse_catalog(const std::string& content, MessageCatalog& catalog) {
    for (const std::string& line : split(content, '\n'))
        parse_line(line, catalog);
    return !catalog.entries.empty();
}

MessageCatalog load_message_catalog(const std::string& configured_language) {
    std::string folder = parent_folder(executable_path());
    std::string code = choose_language(configured_language);
    bool found = false;
    MessageCatalog catalog = read_catalogue(catalogue_path(folder, code), found);
    if (found) {
        catalog.language = code;
        if (code != "en") {
            // A text the file lacks (one added after it was translated) shows
            // in English: lookups find the language's own entries first.
            MessageCatalog english = read_catalogue(catalogue_path(folder, "en"), found);
            catalog.entries.insert(catalog.entries.end(), english.entries.begin(),
                                   english.entries.end());
        }
        return catalog;
    }
    // English is the fallback whether or not its file can be read: an empty
    // catalogue shows every text as its key.
    catalog = read_catalogue(catalogue_path(folder, "en"), found);
    catalog.language = "en";
    return catalog;
}

std::string lookup_text(const MessageCatalog& catalog, const std::string& key) {
    for (const auto& [entry_key, text] : catalog.entries) {
        if (entry_key == key)
            return text;
    }
    return key;
}

std::string choose_language(const std::string& configured_language) {
    if (!configured_language.empty())
        return ascii_lower(configured_language);
    return system_language();
}

std::string language_for_locale_name(const std::string& locale_name) {
    // One '?' for each UTF-16 unit that is not ASCII, as Windows' own name
    // would hold it.
    std::string name;
    char32_t cp = 0;
    for (std::size_t i = 0; i < locale_name.size();) {
        if (!next_code_point(locale_name, i, cp)) {
            name += '?';
        } else if (cp >= 0x80) {
            name += cp >= 0x10000 ? "??" : "?";
        } else if (cp >= 'A' && cp <= 'Z') {
            name += static_cast<char>(cp - 'A' + 'a');
        } else {
            name += static_cast<char>(cp);
        }
    }
    std::string primary = name.substr(0, name.find('-'));
    if (primary == "zh") {
        for (const char* traditional : {"hant", "-tw", "-hk", "-mo"}) {
            if (name.find(traditional) != std::string::npos)
                return "tw";
        }
        return "cn";
    }
    if (primary == "ko")
        return "kr";
    if (primary == "vi")
        return "vn";
    if (primary == "iw")
        return "he";
    // The invariant locale has an empty name; a code of "" would name no
    // catalogue and leave the service's links without a language.
    if (primary.empty())
        return "en";
    return primary;
}

std::string substitute_lang(const std::string& path, const std::string& code) {
    static const std::string placeholder = "{lang}";
    std::string out = path;
    size_t at = out.find(placeholder);
    while (at != std::string::npos) {
        out.replace(at, placeholder.size(), code);
        // Search on after the inserted code, so a code holding "{lang}" is
        // not expanded again.
        at = out.find(placeholder, at + code.size());
    }
    return out;
}

std::string substitute_arg(const std::string& text, const std::string& argument) {
    size_t at = text.find("{0}");
    if (at == std::string::npos)
        return text;
    return text.substr(0, at) + argument + text.substr(at + 3);
}

std::string substitute_args(const std::string& text, const std::vector<std::string>& arguments) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        const size_t close = text.find('}', at);
        if (close == std::string::npos)
            break;
        // "{N}" with one digit: the catalogue's texts take at most three.
        if (close != at + 2 || text[at + 1] < '0' || text[at + 1] > '9')
            continue;
        const auto index = static_cast<size_t>(text[at + 1] - '0');
        if (index >= arguments.size())
            continue;
        out += text.substr(from, at - from) + arguments[index];
        from = close + 1;
        at = close;
    }
    return out + text.substr(from);
}

bool is_right_to_left(const std::string& language) {
    return language == "ar" || language == "he" || language == "ur";
}
