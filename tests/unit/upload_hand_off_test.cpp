// The Linux hand-off with stand-ins for xdg-open, xclip and wl-copy on PATH:
// real processes, started the way the program starts them. No D-Bus tool is
// on that PATH, so the archive's folder is opened; the file manager on the
// session bus is tested end to end. Also the report's wording of each
// outcome, for both systems.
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
#include "upload/reveal_report.hpp"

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
    RevealOutcome done = reveal_archive(wide_path(awkward));
    EXPECT_TRUE(done.copied);
    EXPECT_EQ(done.shown, ShownIn::folder);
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
    EXPECT_TRUE(reveal_archive(u"/w/a.zip").copied);
    EXPECT_EQ(record("wl-copy.input"), "/w/a.zip");
    EXPECT_EQ(record("xclip.args", false), "");
    env.set("WAYLAND_DISPLAY", nullptr);
    reveal_archive(u"/x/b.zip");
    EXPECT_EQ(record("xclip.input"), "/x/b.zip");
}

TEST_F(HandOff, MissingToolsAreDiagnosticsNotFatal) {
    end_diagnostics(false);
    RevealOutcome done = reveal_archive(u"/nowhere/a.zip");
    EXPECT_FALSE(done.copied);
    EXPECT_EQ(done.shown, ShownIn::nothing);
    EXPECT_FALSE(open_in_browser("https://host/page"));
    // Kept for --verbose, not written to the log by themselves.
    EXPECT_EQ(log(), "");
    std::string text = kept_diagnostics();
    end_diagnostics(false);
    EXPECT_NE(text.find("neither wl-copy nor xclip found on PATH"), std::string::npos) << text;
    EXPECT_NE(text.find("neither gdbus nor dbus-send found on PATH"), std::string::npos);
    EXPECT_NE(text.find("xdg-open not found on PATH - could not open /nowhere"), std::string::npos);
    EXPECT_NE(text.find("could not open https://host/page"), std::string::npos);
}

TEST_F(HandOff, ToolsThatNeverEndOrNeverReadDoNotHoldUpTheRun) {
    tool("xclip", "#!/bin/sh\nexec /bin/sleep 30\n");
    tool("xdg-open", "#!/bin/sh\nexec /bin/sleep 30\n");
    auto start = std::chrono::steady_clock::now();
    // A clipboard tool that has not ended within its second holds nothing;
    // an xdg-open still running has started the file manager.
    RevealOutcome done = reveal_archive(wide_path("/big/" + std::string(3000, 'x') + ".zip"));
    EXPECT_FALSE(done.copied);
    EXPECT_EQ(done.shown, ShownIn::folder);
    EXPECT_TRUE(open_in_browser("https://host/page"));
    EXPECT_FALSE(copy_to_clipboard("https://host/page"));
    // Four waits of a second each, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// The clipboard counts as holding the path only when the tool ended with
// success; xclip without a display ends with 1 ("Can't open display").
TEST_F(HandOff, ClipboardIsClaimedOnlyWhenTheToolSucceeded) {
    struct Case {
        const char* name;
        const char* script;
        bool copied;
    };
    const Case cases[] = {
        {"no display",
         "#!/bin/sh\n/bin/cat >/dev/null\necho \"Error: Can't open display\" >&2\nexit 1\n", false},
        {"killed", "#!/bin/sh\nkill -9 $$\n", false},
        {"interpreter missing", "#!/nonexistent/sh\n", false},
        {"took the selection", "#!/bin/sh\n/bin/cat >/dev/null\nexit 0\n", true},
    };
    tool("xdg-open");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tool("xclip", c.script);
        EXPECT_EQ(reveal_archive(u"/w/a.zip").copied, c.copied);
        EXPECT_EQ(copy_to_clipboard("https://host/page"), c.copied);
    }
}

TEST_F(HandOff, FolderThatCannotBeOpenedIsNotClaimed) {
    tool("xclip");
    tool("xdg-open", "#!/bin/sh\nexit 4\n");
    EXPECT_EQ(reveal_archive(u"/w/a.zip").shown, ShownIn::nothing);
}

// Every wording of the outcome, with and without "still ".
TEST(RevealReport, EachOutcomeHasItsText) {
    struct Case {
        ShownIn shown;
        bool copied;
        const char* text;
    };
    const Case cases[] = {
        {ShownIn::explorer, true,
         "The archive is selected in Explorer and its path is on the\n"
         "clipboard, so it can still be uploaded by hand.\n"},
        {ShownIn::explorer, false,
         "The archive is selected in Explorer and its path is on the\n"
         "clipboard, so it can still be uploaded by hand.\n"
         "The path could not be put on the clipboard.\n"},
        {ShownIn::file_manager, true,
         "The archive is selected in the file manager and its path is on the\n"
         "clipboard, so it can still be uploaded by hand.\n"},
        {ShownIn::file_manager, false,
         "The archive is selected in the file manager, so it can still be uploaded\n"
         "by hand:\n  /p/a b.zip\n"},
        {ShownIn::folder, true,
         "The archive's folder is open and its path is on the clipboard, so it\n"
         "can still be uploaded by hand.\n"},
        {ShownIn::folder, false,
         "The archive's folder is open, so it can still be uploaded by hand:\n  /p/a b.zip\n"},
        {ShownIn::nothing, true,
         "The archive's path is on the clipboard, so it can still be uploaded by\nhand.\n"},
        {ShownIn::nothing, false, "The archive can still be uploaded by hand:\n  /p/a b.zip\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(revealed_text({c.shown, c.copied}, "/p/a b.zip", "still "), c.text);
    }
    // Without "still " the text is otherwise the same.
    EXPECT_EQ(revealed_text({ShownIn::folder, false}, "/p/a.zip", ""),
              "The archive's folder is open, so it can be uploaded by hand:\n  /p/a.zip\n");
}

TEST(RevealReport, FileUriEscapesAllButPlainBytes) {
    EXPECT_EQ(file_uri("/home/ann/kicad/amp.zip"), "file:///home/ann/kicad/amp.zip");
    // Quotes, commas, spaces, percent signs and UTF-8 bytes are all escaped,
    // so the URI stands safely inside D-Bus and GVariant texts.
    EXPECT_EQ(file_uri("/t/a b,'c\"\\%~_-.\xC3\xA9"), "file:///t/a%20b%2C%27c%22%5C%25~_-.%C3%A9");
}

}  // namespace
#endif
