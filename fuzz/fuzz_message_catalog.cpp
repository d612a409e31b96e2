// The catalogue file format over any bytes, the lookups and the two
// substitutions, and the locale-name mapping.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/paths.hpp"
#include "fuzz/fuzz_support.hpp"
#include "settings/message_catalog.hpp"

using fuzz::require;

namespace {

// Each input is parsed as a whole catalogue, and the entries that come out are checked against
// rules that hold for any bytes. The first entry's key then doubles as lookup key, substitution
// argument and language code, so those calls get arbitrary bytes too. The raw input also supplies
// a key that cannot exist and a locale name.
bool trimmed(const std::string& s) {
    return s.empty() || (s.front() != ' ' && s.back() != ' ' && s.back() != '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    MessageCatalog catalog;
    catalog.language = "xx";
    const bool any = parse_catalog(content, catalog);
    require(any == !catalog.entries.empty(), "the result says whether entries were read");
    require(catalog.language == "xx", "parsing leaves the language alone");
    const auto lines = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    // The last line needs no line feed: "a=1\nb=2" holds one feed but may give two entries.
    require(catalog.entries.size() <= lines + 1, "at most one entry per line");

    for (const auto& [key, text] : catalog.entries) {
        require(key.find('\n') == std::string::npos && key.find('=') == std::string::npos,
                "a key holds no line feed and no '='", key);
        require(trimmed(key), "a key is trimmed", key);
        require(text.empty() || (text.front() != ' ' && text.back() != ' ' && text.back() != '\r'),
                "a text is trimmed", text);
        require(key.empty() || key[0] != ';', "a comment line makes no entry", key);
    }
    if (any) {
        const auto& [key, text] = catalog.entries.front();
        // Only the front entry is compared, since a later one may repeat an earlier key and be
        // hidden by it.
        require(lookup_text(catalog, key) == text, "a lookup finds the first entry");
        // With a 10-byte text and a 4-byte key the result may reach 14 bytes; a second replacement
        // could exceed that.
        require(substitute_arg(text, key).size() <= text.size() + key.size(),
                "one placeholder is replaced at most");
        const std::string replaced = substitute_lang(text, key);
        const std::string plain = substitute_lang(text, "");
        require(plain.size() <= text.size(), "an empty code only removes placeholders");
        require(replaced.size() >= plain.size(), "a code is inserted where a placeholder was");
    }
    const std::string missing = content.substr(0, 8) + "\n";  // no key holds a line feed
    require(lookup_text(catalog, missing) == missing, "a missing key comes back as itself");

    // An empty code passes as well, since only a hyphen is refused.
    const std::string code = language_for_locale_name(content.substr(0, 90));
    require(code.find('-') == std::string::npos, "a language code is one subtag");
    return 0;
}
