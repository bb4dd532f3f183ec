// The program ends as the game ends it, with its window open: the exitcheck program keeps its window
// and a font in a static object built before the host's own state and ends through ExitProgram(0),
// so static destructors release them after everything the host built on first use. It runs here
// as a child process on the headless display, built as this test is (with the sanitizers in the
// test build); scripts/test runs it once more from a Release build.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The exit status of exitcheck run with the mode, or -1 when it did not end by itself.
int RunExitCheck(const std::string& mode) {
    std::vector<std::string> environment{"BELVARENNE_BACKEND=headless"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("BELVARENNE_BACKEND=", 0) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = EXITCHECK_PATH;
    std::string argument = mode;
    char* argv[] = {program.data(), argument.data(), nullptr};

    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ProgramExitTest, EndsWithCodeZeroWithTheWindowOpen) {
    for (const char* mode : {"windowed", "fullscreen"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(RunExitCheck(mode), 0);
    }
}

} // namespace
