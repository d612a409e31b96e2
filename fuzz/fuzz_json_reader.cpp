// The JSON key scanner over any text and key, and the stored e-mail read
// back through it from the bytes the settings writer makes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "common/json_reader.hpp"
#include "fuzz/fuzz_support.hpp"
#include "settings/user_settings.hpp"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string key = in.ConsumeRandomLengthString(12);
    const std::string email = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const std::string pattern = "\"" + key + "\"";
    const bool has_key = text.find(pattern) != std::string::npos;

    const std::string value = json_string_value(text, key);
    require(has_key || value.empty(), "no key, no value");
    require(value.size() <= text.size(), "a value is never longer than the text");

    std::size_t total = 0;
    for (const std::string& item : json_string_array(text, key))
        total += item.size();
    require(has_key || total == 0, "no key, no array");
    require(total <= text.size(), "the array's strings fit in the text");

    // Every string literal: the position lands past its closing quote, or
    // at the end, and decoding never grows the bytes it consumed.
    int strings = 0;
    for (std::size_t q = text.find('"'); q != std::string::npos && strings < 64;
         q = text.find('"', q + 1), ++strings) {
        std::uint64_t pos = q;
        const std::string decoded = json_read_string(text, pos);
        require(pos > q && pos <= text.size(), "the position moves on and stays in the text");
        require(pos == text.size() || text[pos - 1] == '"', "a closed string ends after a quote");
        require(decoded.size() <= pos - q, "decoding never grows the text");
    }
    std::uint64_t past_end = text.size();
    require(json_read_string(text, past_end).empty() && past_end == text.size(),
            "reading at the end yields nothing");

    // What the settings file stores comes back byte for byte.
    const std::string stored = user_settings_content(email);
    require(json_string_value(stored, "email") == email, "the stored e-mail reads back", stored);
    return 0;
}
