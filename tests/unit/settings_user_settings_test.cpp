#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "settings/user_settings.hpp"
#include "support.hpp"

using namespace test_support;

namespace {

fs::path utf8_path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A fresh folder per test with the settings roots pointed into it; the
// variables and the current folder are restored afterwards.
class UserSettings : public ::testing::Test {
  protected:
    // The declaration order matters: root is initialised from tmp.path, and members are destroyed
    // in reverse, so the current folder is restored before tmp goes.
    TempFolder tmp;
    const fs::path root = tmp.path;
    InFolder stay{fs::current_path()};  // some tests move to another folder
    EnvOverride env;

    // Only the home folder is created here. The config folder stays missing, so that tests can see
    // the code under test create it.
    void SetUp() override {
        env.set("HOME", (root / "home").c_str());
        env.set("XDG_CONFIG_HOME", (root / "config").c_str());
        fs::create_directories(root / "home");
    }
    fs::path settings_file() const { return root / "config" / "Brivanel" / "lumo_user.json"; }
};

}  // namespace

TEST_F(UserSettings, ExactBytesAndRoundTrips) {
    struct Case {
        const char* name;
        std::string email;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"plain", "ada@example.com", "ada@example.com"},
        {"quotation mark", "\"ada\"@example.com", "\\\"ada\\\"@example.com"},
        {"backslash", "a\\b@example.com", "a\\\\b@example.com"},
        {"control bytes", std::string("a\x01\tb\x1f\n@x.y"), "a\\u0001\\u0009b\\u001f\\u000a@x.y"},
        {"zero byte", std::string("a\0b@x.y", 7), "a\\u0000b@x.y"},
        {"DEL and non-ASCII stay bytes", "j\x7f\xC3\xBCrg@b\xC3\xBC\x63her.de",
         "j\x7f\xC3\xBCrg@b\xC3\xBC\x63her.de"},
        {"CJK", "\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.cn",
         "\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.cn"},
        {"escape lookalikes", "\\u0041\\\"@x.y", "\\\\u0041\\\\\\\"@x.y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected =
            "{\n  \"email\": \"" + c.escaped + "\",\n  \"accepted\": true\n}\n";
        // The text around the address takes 38 bytes, so the plain row with its 15 characters
        // makes a file of 53.
        EXPECT_EQ(expected.size(), 38 + c.escaped.size());
        EXPECT_EQ(user_settings_content(c.email), expected);
        std::string error;
        EXPECT_TRUE(write_user_settings(c.email, error)) << error;
        EXPECT_EQ(read_bytes(settings_file()), expected);
        EXPECT_EQ(read_user_email(), c.email);
    }
    EXPECT_EQ(user_settings_path(), settings_file().string());
    // Nothing but the file is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_file().parent_path()),
                            fs::directory_iterator()),
              1);
}

TEST_F(UserSettings, FolderCreatedOnFirstRead) {
    EXPECT_FALSE(fs::exists(root / "config"));
    // Reading has a side effect: it creates the folder but no file, and the missing file reads as
    // an empty address.
    EXPECT_EQ(read_user_email(), "");
    EXPECT_TRUE(fs::is_directory(root / "config" / "Brivanel"));
    EXPECT_FALSE(fs::exists(settings_file()));

    // Without XDG_CONFIG_HOME the root is ~/.config, which a fresh account
    // may not have yet.
    env.set("XDG_CONFIG_HOME", nullptr);
    const fs::path home_file = root / "home" / ".config" / "Brivanel" / "lumo_user.json";
    EXPECT_EQ(user_settings_path(), home_file.string());
    EXPECT_TRUE(fs::is_directory(home_file.parent_path()));
    std::string error;
    EXPECT_TRUE(write_user_settings("h@x.y", error)) << error;
    EXPECT_EQ(read_bytes(home_file), user_settings_content("h@x.y"));

    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
    env.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(user_settings_path(), home_file.string());
}

namespace {

// What went wrong in the child of UnsetRootMeansNoFile, one bit a check.
enum UnsetRootFault : int {
    path_given = 1,
    email_read = 2,
    file_written = 4,
    other_error = 8,
    root_unchanged = 64,  // the child could not change its root
};

// Runs the settings calls in a child whose file system root is `jail` and
// whose current folder is `jail`/cwd; returns its UnsetRootFault bits.
int settings_calls_in(const fs::path& jail) {
    const pid_t child = fork();
    if (child == 0) {
        // A user namespace lets a process that is not root change its root.
        if ((geteuid() != 0 && unshare(CLONE_NEWUSER) != 0) || chroot(jail.c_str()) != 0 ||
            chdir("/cwd") != 0)
            _exit(root_unchanged);
        int faults = 0;
        if (!user_settings_path().empty())
            faults |= path_given;
        if (!read_user_email().empty())
            faults |= email_read;
        std::string error;
        if (write_user_settings("nobody@x.y", error))
            faults |= file_written;
        else if (error != "no folder for lumo_user.json")
            faults |= other_error;
        _exit(faults);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// Without a settings root nothing is made, neither relative to the current
// folder nor at the file system root. The calls run where the root is this
// test's own folder: what other runs left at the real root cannot decide the
// outcome, and a fault leaves nothing there either.
TEST_F(UserSettings, UnsetRootMeansNoFile) {
    const fs::path jail = root / "jail";
    fs::create_directories(jail / "cwd");
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(empty ? "empty" : "unset");
        env.set("XDG_CONFIG_HOME", empty);
        env.set("HOME", empty);
        EXPECT_EQ(settings_calls_in(jail), 0);
        EXPECT_EQ(std::distance(fs::directory_iterator(jail), fs::directory_iterator()), 1);
        EXPECT_TRUE(fs::is_empty(jail / "cwd"));
    }
}

TEST_F(UserSettings, NonAsciiRoot) {
    const fs::path config = root / utf8_path("J\xC3\xBCrgen \xE8\xA8\xAD\xE5\xAE\x9A");
    env.set("XDG_CONFIG_HOME", config.c_str());
    std::string error;
    EXPECT_TRUE(write_user_settings("j\xC3\xBC@x.y", error)) << error;
    EXPECT_EQ(read_bytes(config / "Brivanel" / "lumo_user.json"),
              user_settings_content("j\xC3\xBC@x.y"));
    EXPECT_EQ(read_user_email(), "j\xC3\xBC@x.y");
}

TEST_F(UserSettings, HandEditedFiles) {
    struct Case {
        const char* name;
        std::string content;
        std::string email;
    };
    const std::vector<Case> cases = {
        {"accepted false still counts", "{\"email\": \"a@b.c\", \"accepted\": false}", "a@b.c"},
        {"no accepted key", "{\"email\": \"a@b.c\"}", "a@b.c"},
        {"empty e-mail does not count", "{\n  \"email\": \"\",\n  \"accepted\": true\n}\n", ""},
        {"no e-mail key", "{\"accepted\": true}", ""},
        {"empty file", "", ""},
        {"escapes decoded", "{\"email\": \"q\\\"\\\\\\u0041@x.y\"}", "q\"\\A@x.y"},
    };
    fs::create_directories(settings_file().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(settings_file(), c.content);
        EXPECT_EQ(read_user_email(), c.email);
    }
}

TEST_F(UserSettings, WritingDropsHandAddedKeys) {
    fs::create_directories(settings_file().parent_path());
    write_bytes(settings_file(),
                "{\n  \"theme\": \"dark\",\n  \"email\": \"old@x.y\",\n  \"accepted\": false,\n"
                "  \"extra\": [1, 2]\n}\n");
    std::string error;
    // The file is written anew from the address, not merged with what it held: theme and extra
    // vanish, and accepted turns from false to true.
    EXPECT_TRUE(write_user_settings("new@x.y", error)) << error;
    EXPECT_EQ(read_bytes(settings_file()), user_settings_content("new@x.y"));
}

// A write that fails part way must not cost the stored address. The file
// size limit makes the kernel refuse the write (EFBIG), also for root, whom a
// read-only folder would not stop.
TEST_F(UserSettings, FailedWriteLeavesOldFileWhole) {
    std::string error;
    ASSERT_TRUE(write_user_settings("kept@example.com", error)) << error;
    const std::string before = read_bytes(settings_file());
    ASSERT_EQ(before, user_settings_content("kept@example.com"));

    // The limit is set in a child process, since it would otherwise apply to the rest of the test
    // program as well.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
        // code can report.
        signal(SIGXFSZ, SIG_IGN);
        // The new file would need 250 bytes, 38 fixed and 212 for the address, so 10 cannot hold
        // it.
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The failure comes back to the caller, with the file it was for.
        const bool written = write_user_settings(std::string(200, 'x') + "@example.com", error);
        // _exit runs no destructors or exit handlers, so the child does not remove the temporary
        // folder that the parent still checks. Code 0 means the write failed with the expected
        // message.
        _exit(!written && error == "could not write " + settings_file().string() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not returned as such";
    EXPECT_EQ(read_bytes(settings_file()), before);
    EXPECT_EQ(read_user_email(), "kept@example.com");
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_file().parent_path()),
                            fs::directory_iterator()),
              1);
}
