#include "common/paths.hpp"

namespace {

template <typename String>
typename String::size_type last_separator(const String& path) {
    for (auto i = path.size(); i > 0; --i) {
        auto c = path[i - 1];
        if (c == '/' || c == '\\')
            return i - 1;
    }
    return String::npos;
}

}  // namespace

std::string parent_folder(const std::string& path) {
    auto at = last_separator(path);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string file_name_of(const std::string& path) {
    auto at = last_separator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string file_stem(const std::string& path) {
    std::string name = file_name_of(path);
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::u16string parent_folder(const std::u16string& path) {
    auto at = last_separator(path);
    return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
}

std::u16string file_name_of(const std::u16string& path) {
    auto at = last_separator(path);
    return at == std::u16string::npos ? path : path.substr(at + 1);
}
