// The run log entries and the final report of a run.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "app/result_report.hpp"
#include "app/run_main.hpp"
#include "common/command_line.hpp"
#include "common/run_log.hpp"
#include "support.hpp"

using namespace test_support;

namespace {

// "[hh:mm:ss] " with a valid time.
bool is_stamp(const std::string& s) {
    // Reads two digits at `at` and holds their value below `limit`, which is itself excluded: "23"
    // passes for hours, "24" does not.
    auto two = [&](size_t at, int limit) {
        return std::isdigit(static_cast<unsigned char>(s[at])) &&
               std::isdigit(static_cast<unsigned char>(s[at + 1])) &&
               (s[at] - '0') * 10 + (s[at + 1] - '0') < limit;
    };
    // The length is tested first, so the fixed positions after it are read only when all 11
    // characters exist.
    return s.size() == 11 && s[0] == '[' && two(1, 24) && s[3] == ':' && two(4, 60) &&
           s[6] == ':' && two(7, 60) && s[9] == ']' && s[10] == ' ';
}

// Each test runs in a folder of its own, where the run log lands.
class InTempFolder : public ::testing::Test {
  protected:
    // `verbose` is shared by the whole process. Clearing it before and after each test keeps one
    // that sets it from changing the next.
    void SetUp() override { verbose = false; }
    void TearDown() override { verbose = false; }
    std::string log() { return read_bytes(dir / run_log_name); }
    TempFolder tmp;
    // Declared after `tmp`, so it is built once the folder exists and undone before the folder
    // goes.
    InFolder in_tmp{tmp.path};
    const fs::path dir = tmp.path;
};

TEST(LogEntry, TwoDigitStampAndCrLf) {
    EXPECT_EQ(format_log_entry(7, 5, 9, "started"), "[07:05:09] started\r\n");
    // Line breaks inside the text stay as they are; only the end of the entry gets CR LF.
    EXPECT_EQ(format_log_entry(23, 59, 0, "a\nb\r\nc"), "[23:59:00] a\nb\r\nc\r\n");
}

TEST_F(InTempFolder, EntriesAccumulateWithTimeStamps) {
    log_line("one");
    log_line("two\nlines");
    std::string text = log();
    // Two stamps of 11 bytes, "one" with CR LF (5) and "two\nlines" with CR LF (11). The second
    // stamp therefore starts at 16 and its text at 27.
    ASSERT_EQ(text.size(), 11 + 5 + 11 + 11) << text;
    for (size_t at : {size_t{0}, size_t{16}}) {
        EXPECT_TRUE(is_stamp(text.substr(at, 11))) << text;
    }
    EXPECT_EQ(text.substr(11, 5), "one\r\n");
    EXPECT_EQ(text.substr(27), "two\nlines\r\n");
}

TEST_F(InTempFolder, DiagnosticsWaitForTheOutcomeAndOnlyVerboseWritesThem) {
    // Drops whatever an earlier test in this process may have left kept.
    end_diagnostics(false);
    // Kept from any thread, as the archive's workers may report a read.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { log_diagnostic("from a worker"); });
    for (std::thread& thread : threads)
        thread.join();
    log_diagnostic("zlib loaded from /lib");
    EXPECT_EQ(log(), "");
    end_diagnostics(false);
    EXPECT_EQ(log(), "") << "forgotten without --verbose";
    EXPECT_EQ(kept_diagnostics(), "");

    log_diagnostic("one");
    log_diagnostic("two\n  detail");
    end_diagnostics(true);
    // One stamp covers the whole block. After it come 14 + 5 + 14 + 6 = 39 bytes, the number used
    // below to show that a second call adds nothing.
    EXPECT_EQ(log().substr(11), "diagnostics:\r\none\r\ntwo\n  detail\r\n----\r\n");
    end_diagnostics(true);
    EXPECT_EQ(log().size(), 11 + 39u) << "nothing kept, nothing written";
}

TEST(OutcomeEntry, DiagnosticsGoBeforeTheClosingLineOrAtTheEnd) {
    struct Case {
        const char* text;
        const char* lines;
        const char* entry;
    };
    const Case cases[] = {
        {"COLLECT OK\r\nreport\n\r\n----", "one\r\ntwo\r\n",
         "COLLECT OK\r\nreport\n\r\ndiagnostics:\r\none\r\ntwo\r\n----"},
        {"STAGE FAILED: x", "one\r\n", "STAGE FAILED: x\r\ndiagnostics:\r\none"},
        {"SETTINGS cancelled", "", "SETTINGS cancelled"},
        {"ends ----", "one\r\n", "ends ----\r\ndiagnostics:\r\none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome_with_diagnostics(c.text, c.lines), c.entry) << c.text;
}

TEST_F(InTempFolder, OutcomeEntryCarriesTheDiagnosticsOnlyWhenWanted) {
    end_diagnostics(false);
    log_diagnostic("kept");
    log_outcome("STAGE OK");
    EXPECT_EQ(log().substr(11), "STAGE OK\r\n");
    EXPECT_EQ(kept_diagnostics(), "") << "forgotten without --verbose";

    want_diagnostics(true);
    log_diagnostic("zlib loaded from /lib");
    log_outcome("COLLECT OK\r\nr\n\r\n----");
    want_diagnostics(false);
    end_diagnostics(true);
    EXPECT_EQ(log().substr(11 + 10 + 11),
              "COLLECT OK\r\nr\n\r\ndiagnostics:\r\nzlib loaded from /lib\r\n----\r\n")
        << "one entry, nothing left for a second";
}

TEST_F(InTempFolder, ResultBlockFramesTheReport) {
    testing::internal::CaptureStderr();
    report_result("line one\nline two\n", BoxKind::error);
    std::string shown = testing::internal::GetCapturedStderr();
    // A report ending in a line feed leaves an empty line before "----".
    EXPECT_EQ(log().substr(11), "RESULT:\r\nline one\nline two\n\r\n----\r\n");
    // The same report also goes to stderr.
    EXPECT_NE(shown.find("line one\nline two\n"), std::string::npos);
}

TEST_F(InTempFolder, InformationIsShownOnlyWhenVerbose) {
    testing::internal::CaptureStderr();
    report_result("quiet", BoxKind::information);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    verbose = true;
    testing::internal::CaptureStderr();
    report_result("loud", BoxKind::information);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("loud"), std::string::npos);
    testing::internal::CaptureStderr();
    verbose = false;
    // A warning is shown although `verbose` is off again.
    report_result("warned", BoxKind::warning);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("warned"), std::string::npos);
    // The report that was not shown still reached the log.
    EXPECT_NE(log().find("RESULT:\r\nquiet\r\n----\r\n"), std::string::npos);
}

TEST_F(InTempFolder, CrashTextHasEightUpperCaseDigits) {
    EXPECT_EQ(crash_text(0xC0000005), "lumo CRASHED with exception code 0xC0000005");
    // 11 is 0xB, padded with zeros to eight digits.
    EXPECT_EQ(crash_text(11), "lumo CRASHED with exception code 0x0000000B");
    testing::internal::CaptureStderr();
    crash_report(0xc0000005);
    // Called only to end the capture; its text is not checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log().substr(11), "lumo CRASHED with exception code 0xC0000005\r\n");
}

// Takes the place of the keyboard test and reports the key as down.
bool held() {
    return true;
}

TEST_F(InTempFolder, ShiftAtLaunchOpensSettingsModeOnce) {
    // Without a terminal the dialog counts as cancelled.
    std::FILE* saved = freopen("/dev/null", "r", stdin);
    ASSERT_NE(saved, nullptr);
    // argv needs writable characters, so the words are arrays and not literals.
    char program[] = "lumo";
    char* argv[] = {program, nullptr};
    remember_command_line(1, argv);
    EXPECT_EQ(run_main_with_shift_test(held), 1);
    std::string text = log();
    EXPECT_NE(text.find("shift held at launch - opening settings\r\n"), std::string::npos) << text;
    // No ordinary run was logged, only the settings mode.
    EXPECT_EQ(text.find("started"), std::string::npos) << text;

    char settings[] = "--settings";
    char* argv2[] = {program, settings, nullptr};
    remember_command_line(2, argv2);
    // Removes the first run's log, whose "shift held" entry would otherwise be found again below.
    fs::remove(dir / run_log_name);
    EXPECT_EQ(run_main_with_shift_test(held), 1);
    EXPECT_EQ(log().find("shift held"), std::string::npos) << log();
}

}  // namespace
