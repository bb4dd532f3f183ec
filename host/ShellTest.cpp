/*
 * Tests the start of programs by really starting them. A small script stands in for the program
 * and records its working directory and arguments in a file, which the tests compare line by line.
 * Started programs are not children of the test process, so the fixture first makes it adopt
 * orphans and can then wait for them before it reads the record. The splitting of parameters is
 * tested on its own, without starting anything.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/Shell.h"
#include "host/ShellTestSupport.h"
#include "host/testing/HostTestSupport.h"

namespace {

// Works in a temporary folder as the current directory for the length of a test.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any program is started: one orphaned earlier would go to another parent
        // and could not be waited for.
        HostAdoptDescendants();
        m_previous = std::filesystem::current_path();
        // The tests name files relative to this folder, as ".\Setup.exe" does.
        std::filesystem::current_path(m_dir.Path());
    }
    void TearDown() override {
        // A program still running could write into the folder after the test, so it is waited for
        // first.
        HostWaitForDescendants();
        std::filesystem::current_path(m_previous);
    }

    // The recorder prints its folder with links resolved, so the expected path has to be resolved
    // too.
    std::string Canonical(const std::string& path) const { return std::filesystem::canonical(path).string(); }

    // The lines the recorder wrote (working directory, then arguments); empty when it never ran.
    std::vector<std::string> Recorded() const {
        // ShellExecuteA returns once the program has started, not when it has ended, so the record
        // may not be there yet without this wait.
        HostWaitForDescendants();
        std::vector<std::string> lines;
        std::string text = CTempDir::Read(m_dir / "record");
        size_t start = 0;
        // Each recorded line ends in a line feed, so an empty argument would still count as a
        // line. Text after the last line feed would be left out.
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    CTempDir m_dir;
    std::filesystem::path m_previous;
};

TEST_F(ShellTest, OpensAProgramFoundWithoutRegardToCase) {
    HostWriteRecorder(m_dir / "SETUP.EXE", m_dir / "record");
    HINSTANCE r = ShellExecuteA(nullptr, "open", ".\\Setup.exe", nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_GT(ShellExecuteResult(r), 32);
    // Without parameters the record holds just the working directory, which is the current one.
    EXPECT_EQ(Recorded(), std::vector<std::string>{Canonical(m_dir.Path())});
}

TEST_F(ShellTest, PassesEachParameterAsOneArgumentWithoutAShell) {
    HostWriteRecorder(m_dir / "tool", m_dir / "record");
    m_dir.Write("work/keep", "");
    // A shell would run the touch commands, strip the single quotes and expand the star. Here
    // blanks alone separate, so "$(touch" and "injected)" arrive as two plain arguments.
    const char* params = R"(one "two words" $(touch injected) ;touch 'injected2' a\"b *)";
    // "WORK" must find the folder "work". The program is named by a relative path and must still
    // be found although it starts in another folder.
    HINSTANCE r = ShellExecuteA(nullptr, nullptr, "tool", params, "WORK", SW_HIDE);
    EXPECT_GT(ShellExecuteResult(r), 32);
    std::vector<std::string> expected{Canonical(m_dir / "work"),
                                      "one",
                                      "two words",
                                      "$(touch",
                                      "injected)",
                                      ";touch",
                                      "'injected2'",
                                      "a\"b",
                                      "*"};
    EXPECT_EQ(Recorded(), expected);
    // Both folders are checked, because a command run by a shell could have worked in either.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "injected"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "work/injected"));
}

TEST_F(ShellTest, StartsNothingForWhatIsNotAProgram) {
    HostWriteRecorder(m_dir / "notexec", m_dir / "record");
    ::chmod((m_dir / "notexec").c_str(), 0644);
    HostWriteRecorder(m_dir / "prog", m_dir / "record");
    m_dir.Write("folder/x", "");
    // An executable file with neither a known program format nor a "#!" line: it passes the checks
    // before the fork, and the exec itself refuses it.
    m_dir.Write("garbage", "not a program\n");
    ::chmod((m_dir / "garbage").c_str(), 0755);

    struct Case {
        const char* verb;
        const char* file;
        const char* directory;
        int error;
    };
    // The cases cover each stage: the verb, the folder, the file and last the exec. "..\prog"
    // counts as not found because the mapping refuses paths that climb.
    const Case cases[] = {
        {"open", ".\\missing.exe", nullptr, SE_ERR_FNF},
        {"open", nullptr, nullptr, SE_ERR_FNF},
        {"open", "", nullptr, SE_ERR_FNF},
        {"open", "..\\prog", nullptr, SE_ERR_FNF},
        {"open", "notexec", nullptr, SE_ERR_NOASSOC},
        {"open", "folder", nullptr, SE_ERR_NOASSOC},
        {"print", "prog", nullptr, SE_ERR_NOASSOC},
        {"open", "prog", "nowhere", SE_ERR_PNF},
        {"open", "garbage", nullptr, ERROR_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + (c.file ? c.file : "(null)"));
        HINSTANCE r = ShellExecuteA(nullptr, c.verb, c.file, nullptr, c.directory, SW_SHOWNORMAL);
        EXPECT_EQ(ShellExecuteResult(r), c.error);
    }
    // "notexec" and "prog" would both write this record if they ran, so its absence shows that
    // neither was started.
    EXPECT_TRUE(Recorded().empty());
}

TEST(ShellParameters, SplitByWindowsRules) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    // The cases include quotes in the middle of a word, which join rather than split, an empty
    // quoted argument, backslashes in a path, which stay as they are, and even and odd runs of
    // backslashes before a quote.
    const Case cases[] = {
        {nullptr, {}},
        {"   ", {}},
        {" a  b\tc ", {"a", "b", "c"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(x"y z"w)", {"xy zw"}},
        {R"("")", {""}},
        {R"(C:\dir\file)", {R"(C:\dir\file)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("unclosed group)", {"unclosed group"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(HostSplitParameters(c.text), c.args);
    }
}

} // namespace
