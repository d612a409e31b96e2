// The portable read loop over the system's own read call, on real files: a
// size hint that is wrong either way still yields every byte, `keep` and
// `spare` place the bytes, and a read that fails makes the whole read fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/files.hpp"

namespace {

namespace fs = std::filesystem;

// A throw-away folder holding one file of `size` bytes (a repeating pattern,
// so a chunk read twice or skipped shows).
struct PatternFile {
    fs::path folder;
    fs::path file;
    std::string bytes;
    explicit PatternFile(std::size_t size) {
        std::string pattern = "/tmp/lumo_read_loop_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        file = folder / "data.bin";
        for (std::size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((i * 7 + i / 251) & 0xFF);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    ~PatternFile() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// read_to_end on a fresh descriptor of `path`, closed afterwards.
bool read_path(const fs::path& path, std::size_t hint, std::string& out, bool keep,
               std::size_t spare) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool complete = read_to_end(fd, hint, out, keep, spare);
    close(fd);
    return complete;
}

}  // namespace

TEST(ReadLoop, EveryByteWhateverTheSizeHint) {
    // Sizes about the 64 KB growth step; hints of none, too small, exact and
    // too large (a file that shrank or grew after its size was taken).
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{65537}, std::size_t{300001}}) {
        PatternFile data(size);
        for (std::size_t hint : {std::size_t{0}, size / 3, size, size + 4096}) {
            std::string out = "old";
            ASSERT_TRUE(read_path(data.file, hint, out, false, 0)) << size << "/" << hint;
            EXPECT_EQ(out, data.bytes) << "size " << size << ", hint " << hint;
        }
    }
}

TEST(ReadLoop, KeepAppendsAndSpareIsReserved) {
    PatternFile data(70000);
    std::string out = "head:";
    ASSERT_TRUE(read_path(data.file, data.bytes.size(), out, true, 1000));
    EXPECT_EQ(out, "head:" + data.bytes);
    EXPECT_GE(out.capacity(), out.size() + 1000);
}

TEST(ReadLoop, AFailedReadFailsTheWholeRead) {
    // A folder opens, but reading it fails (EISDIR) on the first call.
    PatternFile data(10);
    std::string out;
    EXPECT_FALSE(read_path(data.folder, 0, out, false, 0));
}
