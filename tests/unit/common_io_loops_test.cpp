// The portable read and write loops over the system's own read and write
// calls, on real files and pipes: a size hint that is wrong either way still
// yields every byte, `keep` and `spare` place the bytes, and a read that
// fails makes the whole read fail; a write goes on after a short write and
// reports the write that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

TEST(WriteLoop, EveryByteReachesAFileAndAPipe) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{300001}}) {
        PatternFile data(size);
        const fs::path target = data.folder / "out.bin";
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(write_all(fd, data.bytes)) << size;
        close(fd);
        std::string back;
        ASSERT_TRUE(read_path(target, 0, back, false, 0));
        EXPECT_EQ(back, data.bytes) << size;
    }
    // More than a pipe holds: the writer waits for the reader between writes.
    PatternFile data(1 << 20);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
        read_to_end(ends[0], 0, received, false, 0);
        close(ends[0]);
    });
    EXPECT_TRUE(write_all(ends[1], data.bytes));
    close(ends[1]);
    reader.join();
    EXPECT_EQ(received, data.bytes);
}

TEST(WriteLoop, AShortWriteIsFollowedAndTheFailingWriteReported) {
    PatternFile data(300001);
    // The file size limit cuts the first write short; the next one fails
    // (EFBIG, with SIGXFSZ ignored). The bytes before the limit are out.
    const std::size_t limit = 100000;
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit low = old_limit;
    low.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const fs::path target = data.folder / "cut.bin";
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool wrote = fd >= 0 && write_all(fd, data.bytes);
    if (fd >= 0)
        close(fd);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(wrote);
    std::string back;
    ASSERT_TRUE(read_path(target, 0, back, false, 0));
    EXPECT_EQ(back, data.bytes.substr(0, limit));

    // A device that takes nothing, and a descriptor open for reading only.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(write_all(full, "x"));
    close(full);
    const int read_only = open(data.file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    EXPECT_FALSE(write_all(read_only, "x"));
    close(read_only);
}
