/*
 * Checks the debug log through its visible results: the file in a temporary folder, the text
 * caught from the debugger output, and standard error. The fixture routes debugger output into a
 * vector, and the file tests read the whole file back and split it into lines. The log remembers
 * its path between calls, so each test ends by opening it with no path and both outputs off. The
 * last tests also send lines through the host's own log and error functions.
 */
#include "engine/platform/DebugLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/DebugOutput.h"
#include "host/testing/HostTestSupport.h"

namespace {

using ::testing::ElementsAre;

constexpr const char* kRule = "//============================================================//";
// Counts lines, not writes: the date text brings a line end of its own, so seven banner writes
// make eight lines.
constexpr std::size_t kBannerLines = 8;

// std::getline drops the line end that closes the text, so "a\n\nb\n" gives three entries, the
// middle one empty, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this, so TearDown has to remove it before the fixture is destroyed.
        HostSetDebugOutputSink([this](const std::string& text) { m_debugger.push_back(text); });
    }
    void TearDown() override {
        // Detaches the log from this test's path, so a later test cannot append to it.
        DebugLogOpen(nullptr, false, false);
        HostSetDebugOutputSink({});
    }
    std::vector<std::string> FileLines() const { return Lines(CTempDir::Read(m_path)); }

    CTempDir m_dir;
    // Declared after m_dir because members are initialized in declaration order and the path is
    // built from the folder.
    std::string m_path = m_dir / "Report.log";
    std::vector<std::string> m_debugger;
};

TEST_F(DebugLogTest, OpenWritesTheBanner) {
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), true, false));
    std::string text = CTempDir::Read(m_path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), kBannerLines);
    for (std::size_t i : {0u, 2u, 4u, 7u})
        EXPECT_EQ(lines[i], kRule) << "line " << i + 1;
    for (std::size_t i : {1u, 3u}) {
        // Position 61 plus the three closing characters makes the width of 64, so a title of
        // another length that was not padded to fit would fail here.
        EXPECT_EQ(lines[i].size(), 64u) << lines[i];
        EXPECT_EQ(lines[i].rfind("// ", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].substr(61), "=//") << lines[i];
    }
    // ctime's form, whose own line end leaves an empty line behind.
    EXPECT_TRUE(
        std::regex_match(lines[5], std::regex("// Debugging : [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                              "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
        << lines[5];
    EXPECT_EQ(lines[6], "");
    EXPECT_TRUE(m_debugger.empty());
}

TEST_F(DebugLogTest, EachMessageIsAppendedAsOneLine) {
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), true, false));
    DebugLogWrite("Erreur ( CStringManager \\ Create ) : Signature invalide !");
    DebugLogWrite("");
    // A line end inside a message is written as it stands, so this one call makes two lines.
    DebugLogWrite("first\nsecond");
    DebugLogWrite(nullptr);
    DebugLogWrite("last");
    std::vector<std::string> lines = FileLines();
    // Five calls also make five lines, but not one each: the split message adds two and the null
    // one none.
    ASSERT_EQ(lines.size(), kBannerLines + 5);
    EXPECT_THAT(std::vector<std::string>(lines.begin() + kBannerLines, lines.end()),
                ElementsAre("Erreur ( CStringManager \\ Create ) : Signature invalide !", "", "first",
                            "second", "last"));
}

TEST_F(DebugLogTest, ReopenTruncatesAndWritesANewBanner) {
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), true, false));
    DebugLogWrite("old line");
    // The file has nine lines before this call and must have only the eight of a fresh banner
    // after it.
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), true, false));
    std::vector<std::string> lines = FileLines();
    EXPECT_EQ(lines.size(), kBannerLines);
    EXPECT_EQ(lines.front(), kRule);
}

TEST_F(DebugLogTest, DebuggerGetsTheBannerAndEveryLine) {
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), true, true));
    DebugLogWrite("Information ( CGame \\ StopPuzzle ) : Garden !");
    ASSERT_EQ(m_debugger.size(), 7u + 1u) << "seven banner writes, then the message";
    EXPECT_EQ(m_debugger.front(), std::string(kRule) + "\n");
    EXPECT_EQ(m_debugger.back(), "Information ( CGame \\ StopPuzzle ) : Garden !\n");
}

TEST_F(DebugLogTest, NullPathSendsToTheDebuggerOnly) {
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), true, false));
    // Without a path there is nothing to open, which counts as success even with file output asked
    // for. No banner goes to the debugger either, as the single captured line shows.
    EXPECT_TRUE(DebugLogOpen(nullptr, true, true));
    DebugLogWrite("message");
    EXPECT_THAT(m_debugger, ElementsAre("message\n"));
    EXPECT_EQ(FileLines().size(), kBannerLines) << "the earlier file gets nothing more";
}

TEST_F(DebugLogTest, FileOffStillTruncatesButWritesNothing) {
    m_dir.Write("Report.log", "stale\n");
    // The path is still opened when file output is off: the stale line disappears and the result
    // is true.
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), false, false));
    DebugLogWrite("message");
    EXPECT_EQ(CTempDir::Read(m_path), "");
}

TEST_F(DebugLogTest, UnopenableFileIsReportedAndLinesStillReachTheDebugger) {
    std::string missing = m_dir / "no-such-folder/Report.log";
    EXPECT_FALSE(DebugLogOpen(missing.c_str(), true, true));
    // Drops whatever the failed open sent, so that only the message is compared.
    m_debugger.clear();
    DebugLogWrite("message");
    EXPECT_THAT(m_debugger, ElementsAre("message\n"));
}

} // namespace

namespace {

// The host's own lines reach the log once it is open, those given before it first.
TEST_F(DebugLogTest, TheHostsLinesGoToTheLogOnceOpen) {
    // Takes away a writer left by an earlier test, so the next line really comes before the log as
    // the host sees it.
    HostSetLogWriter({});
    HostLogLine("before the log");
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), true, false));
    HostLogLine("after it");
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), kBannerLines + 2);
    EXPECT_EQ(lines[kBannerLines], "before the log");
    EXPECT_EQ(lines[kBannerLines + 1], "after it");
}

// Standard error shows the Windows-1252 lines in UTF-8, as a terminal wants; Report.log keeps them.
TEST_F(DebugLogTest, TheStandardErrorCopyIsUtf8AndTheFileKeepsItsBytes) {
    // With the sink gone and the variable below set, debugger output goes to standard error, where
    // the capture can see it.
    HostSetDebugOutputSink({});
    ::setenv("BELVARENNE_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(DebugLogOpen(m_path.c_str(), true, true));
    // The literal is split after \xE9 because the following a is a hex digit and would be read as
    // part of the escape.
    DebugLogWrite("Erreur ( Vendral \\ OnInitialize ) : Cr\xE9"
                  "ation log impossible. \x80 \x9C");
    const std::string shown = ::testing::internal::GetCapturedStderr();
    ::unsetenv("BELVARENNE_DEBUG");
    // One byte becomes two or three: E9 turns into C3 A9, 80 into E2 82 AC and 9C into C5 93. The
    // last two are letters or signs in Windows-1252 but control codes in Latin-1, so a plain
    // Latin-1 conversion would fail here.
    EXPECT_NE(shown.find("Cr\xC3\xA9"
                         "ation log impossible. \xE2\x82\xAC \xC5\x93\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find('\xE9'), std::string::npos);
    EXPECT_EQ(FileLines().back(), "Erreur ( Vendral \\ OnInitialize ) : Cr\xE9"
                                  "ation log impossible. \x80 \x9C");
}

// A failed start's line for the player goes to standard error in UTF-8 as well.
TEST_F(DebugLogTest, TheErrorLineForThePlayerIsUtf8) {
    ::testing::internal::CaptureStderr();
    // Needs neither an open log nor the debug variable to reach standard error.
    HostErrorLine("Erreur cr\xE9"
                  "ation file manager");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Erreur cr\xC3\xA9"
                                                        "ation file manager\n");
}

} // namespace
