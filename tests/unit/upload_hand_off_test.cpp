// The Linux hand-off with stand-ins for xdg-open, xclip and wl-copy on PATH:
// real processes, started the way the program starts them.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/paths.hpp"
#include "common/run_log.hpp"
#include "support.hpp"
#include "upload/hand_off.hpp"

using namespace test_support;

namespace {

// Each stand-in writes its arguments, one in brackets each, and its input.
const char* recorder =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.args\"\n"
    "/bin/cat > \"$0.input\"\n";

class HandOff : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root / "bin");
        env.set("PATH", (root / "bin").c_str());
        env.set("WAYLAND_DISPLAY", nullptr);
    }

    void tool(const std::string& name, const std::string& script = recorder) {
        fs::path path = root / "bin" / name;
        write_bytes(path, script);
        chmod(path.c_str(), 0755);
    }

    // The stand-ins run detached, so wait for what they leave.
    std::string record(const std::string& file, bool wait = true) {
        fs::path path = root / "bin" / file;
        for (int i = 0; wait && i < 100 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return read_bytes(path);
    }

    std::string log() { return read_bytes(root / "lumo_log.txt"); }

    TempFolder tmp;
    const fs::path root = tmp.path;
    InFolder in_root{root};  // the run log lands here
    EnvOverride env;
};

// A path that a shell would split, expand and run pieces of.
const std::string awkward = "/tmp/a folder;$(touch pwned)/it's \"x\" `id`.zip";

TEST_F(HandOff, RevealCopiesThePathAndOpensItsFolderWithoutAShell) {
    tool("xclip");
    tool("xdg-open");
    reveal_archive(wide_path(awkward));
    EXPECT_EQ(record("xclip.args"), "[-selection][clipboard]");
    EXPECT_EQ(record("xclip.input"), awkward);
    EXPECT_EQ(record("xdg-open.args"), "[/tmp/a folder;$(touch pwned)]");
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(HandOff, BrowserGetsTheUrlAsOneArgument) {
    tool("xdg-open");
    EXPECT_TRUE(open_in_browser("https://host/p?a=1&b=2 3"));
    EXPECT_EQ(record("xdg-open.args"), "[https://host/p?a=1&b=2 3]");
}

// What counts as a browser that could not be started: xdg-open missing, not
// startable, or failing at once (as it does when it finds no browser). One
// still running after the settling time has started one.
TEST_F(HandOff, BrowserThatCannotBeStartedIsFalse) {
    struct Case {
        const char* name;
        const char* script;  // nullptr: no xdg-open at all
        bool started;
    };
    const Case cases[] = {
        {"missing", nullptr, false},
        {"no method available", "#!/bin/sh\nexit 3\n", false},
        {"killed", "#!/bin/sh\nkill -9 $$\n", false},
        {"interpreter missing", "#!/nonexistent/sh\n", false},
        {"fails after a moment", "#!/bin/sh\nsleep 0.2\nexit 3\n", false},
        {"success", "#!/bin/sh\nexit 0\n", true},
        {"browser in the foreground", "#!/bin/sh\nexec /bin/sleep 30\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "bin" / "xdg-open");
        if (c.script != nullptr)
            tool("xdg-open", c.script);
        EXPECT_EQ(open_in_browser("https://host/page"), c.started);
    }
}

TEST_F(HandOff, WaylandPrefersWlCopyAndX11TakesXclip) {
    tool("xclip");
    tool("wl-copy");
    env.set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(reveal_archive(u"/w/a.zip"));
    EXPECT_EQ(record("wl-copy.input"), "/w/a.zip");
    EXPECT_EQ(record("xclip.args", false), "");
    env.set("WAYLAND_DISPLAY", nullptr);
    reveal_archive(u"/x/b.zip");
    EXPECT_EQ(record("xclip.input"), "/x/b.zip");
}

TEST_F(HandOff, MissingToolsAreDiagnosticsNotFatal) {
    end_diagnostics(false);
    EXPECT_FALSE(reveal_archive(u"/nowhere/a.zip"));
    EXPECT_FALSE(open_in_browser("https://host/page"));
    // Kept for --verbose, not written to the log by themselves.
    EXPECT_EQ(log(), "");
    std::string text = kept_diagnostics();
    end_diagnostics(false);
    EXPECT_NE(text.find("neither wl-copy nor xclip found on PATH"), std::string::npos) << text;
    EXPECT_NE(text.find("xdg-open not found on PATH - could not open /nowhere"), std::string::npos);
    EXPECT_NE(text.find("could not open https://host/page"), std::string::npos);
}

TEST_F(HandOff, ToolsThatNeverEndOrNeverReadDoNotHoldUpTheRun) {
    tool("xclip", "#!/bin/sh\nexec /bin/sleep 30\n");
    tool("xdg-open", "#!/bin/sh\nexec /bin/sleep 30\n");
    auto start = std::chrono::steady_clock::now();
    reveal_archive(wide_path("/big/" + std::string(3000, 'x') + ".zip"));
    EXPECT_TRUE(open_in_browser("https://host/page"));
    copy_to_clipboard("https://host/page");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
#endif
