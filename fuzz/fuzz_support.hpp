// Shared pieces of the fuzz targets: a property check that stops the run
// with a message, and a throw-away folder for targets that need files.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

namespace fs = std::filesystem;

// The scratch folder of the input being run, removed before a finding
// aborts the run (abort skips destructors).
inline fs::path& current_scratch() {
    static fs::path path;
    return path;
}

// A failed property is a finding: print it and abort, which libFuzzer
// records as a crash together with the input.
inline void require(bool holds, const char* property, std::string_view detail = {}) {
    if (holds)
        return;
    std::fprintf(stderr, "PROPERTY FAILED: %s\n", property);
    if (!detail.empty()) {
        std::fputs("  detail: ", stderr);
        for (const char byte : detail) {
            const auto c = static_cast<unsigned char>(byte);
            if (c >= 0x20 && c < 0x7F && c != '\\')
                std::fputc(c, stderr);
            else
                std::fprintf(stderr, "\\x%02x", c);
        }
        std::fputc('\n', stderr);
    }
    if (!current_scratch().empty()) {
        std::error_code ignored;
        fs::remove_all(current_scratch(), ignored);
    }
    std::abort();
}

// Memory-backed when /dev/shm exists, so a target that writes files per
// input stays fast.
inline fs::path scratch_root() {
    const char* shm = "/dev/shm";
    std::error_code error;
    if (fs::is_directory(shm, error))
        return shm;
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A fresh folder, emptied and removed again at the end of one input.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (scratch_root() / "lumo-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
        current_scratch() = path;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        current_scratch().clear();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

inline bool write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
