// What many unit tests need: a throw-away folder, environment variables set
// for one scope, the working folder moved for one scope, and whole files
// written and read as bytes. The unit tests run natively only (POSIX).
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.hpp"

namespace test_support {

namespace fs = std::filesystem;

// A fresh folder of a unique name under /tmp, removed with everything in it
// at the end of the scope.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = "/tmp/lumo_test_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// Sets or clears (value nullptr) environment variables and puts every one
// back as it was when the scope ends, in reverse order, so a variable set
// twice ends up with its first value.
class EnvOverride {
  public:
    EnvOverride() = default;
    EnvOverride(const char* name, const char* value) { set(name, value); }
    ~EnvOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            put(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        put(name, value);
    }

  private:
    static void put(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Makes `folder` the current folder until the scope ends (for code that
// writes beside itself, such as the run log).
class InFolder {
  public:
    explicit InFolder(const fs::path& folder) : old_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() {
        std::error_code ignored;
        fs::current_path(old_, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    fs::path old_;
};

// Replaces the file with exactly these bytes, making its folders first.
inline void write_bytes(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every byte of the file; "" when it cannot be read.
inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path as the program's own file functions take it.
inline std::u16string wide(const fs::path& path) {
    return wide_path(path.string());
}

}  // namespace test_support
