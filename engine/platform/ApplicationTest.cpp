/*
 * Drives the run frame to the end of the process without ending the test program: the fixture
 * installs an exit function that throws, and the helpers turn the caught object back into an exit
 * code. Hooks and task callbacks append words to one shared list, so a test checks both the code
 * and the order of events. Hooks, exit function and scheduler are global, so SetUp installs them
 * and TearDown puts them back. The splitting tests call SplitCommandLine directly, and the death
 * test lets real child processes end.
 */
#include "engine/platform/Application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/display/Exception.h"
#include "engine/platform/Scheduler.h"
#include "host/Process.h"
#include "host/testing/HostTestSupport.h"

namespace {

using ::testing::ElementsAre;

// Thrown by the test's process end; not a std::exception, so it leaves Run.
struct ProcessEnded {
    int code;
};

// Has to throw: if it returned, EndProcess would go on to std::exit and take the whole test
// program down.
[[noreturn]] void ThrowProcessEnded(int code) {
    throw ProcessEnded{code};
}

std::vector<std::string> gEvents;
// Hooks are plain functions without captures, so they reach the fixture's task through this
// pointer, which is valid only between SetUp and TearDown.
CTask* gTask = nullptr;

void Record(const std::string& event) {
    gEvents.push_back(event);
}

void OnInit(CApplication&) {
    Record("init");
}
void OnExitHook(CApplication&) {
    Record("exit");
}
void OnErrorHook(std::exception& e) {
    Record(std::string("error: ") + e.what());
}

// The virtual clock stands still until a tick moves it, so tasks of these tests start overdue.
constexpr double kOverdue = -0.001;

// A task of 1.0 s that advances the virtual clock by 0.4 s per tick, so the loop ends by itself.
void TaskTick(CTask&) {
    Record("tick");
    HostAdvanceClock(400'000);
}
void TaskEnd(CTask&) {
    Record("end");
}
// Relies on the fixture having set gTask. Three ticks of 0.4 s move the clock by 1.2 s, past the
// duration of 1.0 s, so the end callback follows the third tick.
void StartTask(CApplication&) {
    Record("init");
    gTask->m_duration = 1.0;
    gTask->m_tickCallback = CCallback<CTask>(&TaskTick);
    gTask->m_endCallback = CCallback<CTask>(&TaskEnd);
    gTask->StartIn(kOverdue);
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        gEvents.clear();
        gTask = &m_task;
        SchedulerReset();
        m_previousExit = SetProcessExitFunction(&ThrowProcessEnded);
        RegisterMainHooks(&OnInit, &OnExitHook, &OnErrorHook);
    }
    void TearDown() override {
        // A test whose init hook throws after starting the task never enters the loop, so the task
        // can still be started here.
        m_task.Stop();
        gTask = nullptr;
        // The hook holders are static and outlive the fixture; emptied, they cannot run this
        // test's functions in a later one.
        RegisterMainHooks(nullptr, nullptr, nullptr);
        SetProcessExitFunction(m_previousExit);
        SchedulerReset();
    }

    // Runs the application and returns the code the process ended with.
    int RunApplication(std::vector<std::string> args = {"game.exe"}) {
        // The pointers refer to the strings in args, a by-value parameter that lives until this
        // function returns; Run makes its own copies, so GetArg still works afterwards.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        try {
            CApplication application;
            application.Run(static_cast<int>(argv.size()), argv.data());
        } catch (const ProcessEnded& end) {
            return end.code;
        }
        ADD_FAILURE() << "Run returned";
        return -1;
    }

    // Declared before the task, so it is constructed first and destroyed last, and the task lives
    // entirely under the virtual clock.
    CVirtualClockScope m_clock;
    CTask m_task;
    ProcessExitFunction m_previousExit = nullptr;
};

TEST_F(ApplicationTest, RunsInitThenLoopThenExitAndEndsWithZero) {
    // Replaces only the init hook; the exit and error hooks from SetUp stay in place.
    SetInitHook(CCallback<CApplication>(&StartTask));
    EXPECT_EQ(RunApplication(), kExitSuccess);
    EXPECT_THAT(gEvents, ElementsAre("init", "tick", "tick", "tick", "end", "exit"));
}

TEST_F(ApplicationTest, EmptyLoopStillRunsBothHooks) {
    EXPECT_EQ(RunApplication(), kExitSuccess);
    EXPECT_THAT(gEvents, ElementsAre("init", "exit"));
}

// Starts the task before throwing, so a loop that ran by mistake would show up as a "tick" in the
// events.
void StartTaskThenThrow(CApplication& app) {
    StartTask(app);
    throw Vendral::CException("Win32 clock initialization failed.");
}

TEST_F(ApplicationTest, ExceptionFromInitGoesToErrorHookAndEndsWithFailure) {
    SetInitHook(CCallback<CApplication>(&StartTaskThenThrow));
    EXPECT_EQ(RunApplication(), kExitFailure);
    // Neither the loop nor the exit hook runs.
    EXPECT_THAT(gEvents, ElementsAre("init", "error: Win32 clock initialization failed."));
}

void ThrowingTick(CTask&) {
    Record("tick");
    throw std::runtime_error("lost surface");
}

// Records nothing itself, which is why the expected events begin with "tick" and not "init".
void StartThrowingTask(CApplication&) {
    gTask->m_tickCallback = CCallback<CTask>(&ThrowingTick);
    gTask->StartIn(kOverdue);
}

TEST_F(ApplicationTest, ExceptionFromATaskGoesToErrorHookWithoutExitHook) {
    SetInitHook(CCallback<CApplication>(&StartThrowingTask));
    EXPECT_EQ(RunApplication(), kExitFailure);
    EXPECT_THAT(gEvents, ElementsAre("tick", "error: lost surface"));
}

// Records before it throws, so the list shows that the exit hook was entered before the error hook
// got the exception.
void ThrowingExit(CApplication&) {
    Record("exit");
    throw std::runtime_error("cannot release");
}

TEST_F(ApplicationTest, ExceptionFromExitHookGoesToErrorHook) {
    SetExitHook(CCallback<CApplication>(&ThrowingExit));
    EXPECT_EQ(RunApplication(), kExitFailure);
    EXPECT_THAT(gEvents, ElementsAre("init", "exit", "error: cannot release"));
}

// The started task would record "tick" if Run entered the main loop despite FailStart, so its
// absence from the events proves that the loop was skipped.
void FailingInit(CApplication& app) {
    StartTask(app);
    app.FailStart();
}

TEST_F(ApplicationTest, FailedStartSkipsTheLoopRunsExitHookAndEndsWithFailure) {
    SetInitHook(CCallback<CApplication>(&FailingInit));
    EXPECT_EQ(RunApplication(), kExitFailure);
    EXPECT_THAT(gEvents, ElementsAre("init", "exit"));
}

void ExitingTick(CTask&) {
    Record("tick");
    // The free function uses a temporary application object, not the one inside Run. ProcessEnded
    // then unwinds through the loop and past Run's handler, so Run's own call of the exit hook is
    // never reached and "exit" appears once.
    ExitProgram(3);
}

void StartExitingTask(CApplication&) {
    gTask->m_tickCallback = CCallback<CTask>(&ExitingTick);
    gTask->StartIn(kOverdue);
}

TEST_F(ApplicationTest, ExitProgramFromTheLoopRunsExitHookOnceWithItsCode) {
    SetInitHook(CCallback<CApplication>(&StartExitingTask));
    EXPECT_EQ(RunApplication(), 3);
    EXPECT_THAT(gEvents, ElementsAre("tick", "exit"));
}

void ExitingExitHook(CApplication& app) {
    Record("exit");
    // The hook is already running, so this nested call skips it and ends the process at once with
    // 5; the outer call's 7 never reaches the exit function.
    app.ExitProgram(5);
}

TEST_F(ApplicationTest, ExitProgramInsideTheExitHookDoesNotRunItAgain) {
    SetExitHook(CCallback<CApplication>(&ExitingExitHook));
    try {
        ExitProgram(7);
        FAIL() << "ExitProgram returned";
    } catch (const ProcessEnded& end) {
        EXPECT_EQ(end.code, 5);
    }
    EXPECT_THAT(gEvents, ElementsAre("exit"));

    // The guard is only for the hook's own run: a later end runs the hook again.
    SetExitHook(CCallback<CApplication>(&OnExitHook));
    // Unwinding from the first end destroyed the guard in RunExitHook, which cleared the flag, so
    // the hook runs a second time here.
    EXPECT_THROW(ExitProgram(0), ProcessEnded);
    EXPECT_THAT(gEvents, ElementsAre("exit", "exit"));
}

void ThrowingInt(CApplication&) {
    throw 42;
}

TEST_F(ApplicationTest, OtherExceptionTypesAreNotCaught) {
    SetInitHook(CCallback<CApplication>(&ThrowingInt));
    CApplication application;
    char name[] = "game.exe";
    char* argv[] = {name};
    // Calls Run directly because RunApplication catches only ProcessEnded. An int passes Run's
    // std::exception handler, so neither the error hook nor the exit hook records anything.
    EXPECT_THROW(application.Run(1, argv), int);
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(ApplicationTest, ArgumentsAreKeptForGetArg) {
    EXPECT_EQ(RunApplication({"C:\\Q4\\game.exe", "Intro.scp"}), kExitSuccess);
    // The application object is already gone; the arguments are in static storage and stay until
    // the next Run replaces them.
    EXPECT_EQ(GetArgCount(), 2);
    EXPECT_EQ(GetArg(0), "C:\\Q4\\game.exe");
    EXPECT_EQ(GetArg(1), "Intro.scp");
    EXPECT_EQ(GetArg(-1), "");
    EXPECT_EQ(GetArg(2), "");
}

// WinMain cuts the host's command line and hands the arguments to Run.
std::vector<std::string> gSeenArgs;
// Works as an init hook because Run stores the arguments before it invokes the hook. Clearing
// first keeps two runs in one test apart.
void CaptureArgs(CApplication&) {
    gSeenArgs.clear();
    for (int i = 0; i < GetArgCount(); ++i)
        gSeenArgs.push_back(GetArg(i));
}

// Gives the host one line of text, which WinMain has to split itself. The empty string passed as
// its command line plays no part in the arguments, and -1 would mean that WinMain returned.
int RunWinMain(const std::string& commandLine) {
    HostSetCommandLineText(commandLine);
    char none[] = "";
    try {
        WinMain(HostGetInstance(), nullptr, none, 10);
    } catch (const ProcessEnded& end) {
        return end.code;
    }
    return -1;
}

TEST_F(ApplicationTest, WinMainSplitsTheFullCommandLine) {
    SetInitHook(CCallback<CApplication>(&CaptureArgs));
    EXPECT_EQ(RunWinMain("\"C:\\Program Files\\Q4\\game.exe\" Global.scp"), kExitSuccess);
    EXPECT_THAT(gSeenArgs, ElementsAre("C:\\Program Files\\Q4\\game.exe", "Global.scp"));
    EXPECT_EQ(GetAppInstance(), HostGetInstance());
    EXPECT_EQ(GetAppShowCommand(), 10);

    // A line of blanks gives zero arguments, and Run still calls the hook, which clears the two
    // arguments captured by the first run.
    EXPECT_EQ(RunWinMain(" \t "), kExitSuccess);
    EXPECT_TRUE(gSeenArgs.empty());
}

TEST_F(ApplicationTest, WinMainPassesTheProgramsArgumentsThroughUnchanged) {
    SetInitHook(CCallback<CApplication>(&CaptureArgs));
    // No command line text carries a double quote through the splitting: the program's own
    // arguments are taken as they came.
    const char* argv[] = {"/opt/q4/game", "say \"hi\"", "a\"b", "", "\"", "two words"};
    // Hands over separate arguments instead of one text, so WinMain copies each as it is: the
    // empty one, the lone quote and the one with a blank all survive.
    HostSetCommandLine(6, argv);
    char none[] = "";
    int code = -1;
    try {
        WinMain(HostGetInstance(), nullptr, none, 10);
    } catch (const ProcessEnded& end) {
        code = end.code;
    }
    EXPECT_EQ(code, kExitSuccess);
    EXPECT_THAT(gSeenArgs, ElementsAre("/opt/q4/game", "say \"hi\"", "a\"b", "", "\"", "two words"));
    // Leaves the host with a text command line again, so the six arguments do not carry over into
    // later tests.
    HostSetCommandLineText("");
}

TEST_F(ApplicationTest, WinMainKeepsTheFirst256Arguments) {
    SetInitHook(CCallback<CApplication>(&CaptureArgs));
    std::string line = "game.exe";
    // With the program name this makes 300 arguments. Index 0 is "game.exe" and index i is "a"
    // plus i, so the last one kept, at index 255, is "a255".
    for (int i = 1; i < 300; ++i)
        line += " a" + std::to_string(i);
    EXPECT_EQ(RunWinMain(line), kExitSuccess);
    ASSERT_EQ(gSeenArgs.size(), static_cast<std::size_t>(kMaxArguments));
    EXPECT_EQ(gSeenArgs.back(), "a255");
}

struct SplitCase {
    const char* line;
    std::vector<std::string> args;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, Splits) {
    const SplitCase& c = GetParam();
    std::string line = c.line;
    // Has exactly the size SplitCommandLine asks for: "game.exe" has 8 characters and fills all 9
    // bytes with its terminator. The 'X' filling makes a missing terminator visible in the result.
    std::vector<char> buffer(line.size() + 1, 'X');
    std::vector<char*> argv(kMaxArguments, nullptr);
    int count = SplitCommandLine(line.c_str(), buffer.data(), argv.data(), kMaxArguments);
    std::vector<std::string> got(argv.begin(), argv.begin() + count);
    EXPECT_EQ(got, c.args) << "line: [" << c.line << "]";
}

// Blanks alone give no argument, but a pair of quotes gives an empty one: in the last case the
// closing quote is met at once, so only a terminator is written before "x" is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{" \t  ", {}}, SplitCase{"game.exe", {"game.exe"}},
                      SplitCase{"  game.exe\t a  b ", {"game.exe", "a", "b"}},
                      SplitCase{"\"C:\\Program Files\\game.exe\" Global.scp",
                                {"C:\\Program Files\\game.exe", "Global.scp"}},
                      // A quoted argument ends at its closing quote.
                      SplitCase{"\"abc\"def", {"abc", "def"}},
                      // Quotes inside an unquoted argument are dropped and group nothing.
                      SplitCase{"ab\"c d\"e", {"abc", "de"}},
                      // A lone quote at the end is an empty argument; an open quote runs to the end.
                      SplitCase{"game.exe \"", {"game.exe", ""}},
                      SplitCase{"game.exe \"a b", {"game.exe", "a b"}}, SplitCase{"\"\" x", {"", "x"}}));

TEST(SplitCommandLineBoundTest, NeverWritesPastTheArray) {
    std::string line;
    for (int i = 0; i < 10; ++i)
        line += "arg" + std::to_string(i) + " ";
    std::vector<char> buffer(line.size() + 1);
    // Exactly the room given, so the sanitizer sees any write beyond it.
    std::vector<char*> argv(4);
    // Ten arguments meet room for four: the loop stops when the count reaches the capacity,
    // leaving "arg4" and the rest unread.
    ASSERT_EQ(SplitCommandLine(line.c_str(), buffer.data(), argv.data(), 4), 4);
    EXPECT_STREQ(argv[0], "arg0");
    EXPECT_STREQ(argv[3], "arg3");
}

// The real end of the process: std::exit with the code, in a child process.
void RealRun(void (*init)(CApplication&)) {
    // Null brings back std::exit. The changes to the global hooks and exit function happen in the
    // child process only, so they need no undoing.
    SetProcessExitFunction(nullptr);
    RegisterMainHooks(init, nullptr, nullptr);
    CApplication application;
    char name[] = "game.exe";
    char* argv[] = {name};
    application.Run(1, argv);
}

void InitThrows(CApplication&) {
    throw std::runtime_error("boom");
}
void InitNothing(CApplication&) {}

TEST(ApplicationDeathTest, ProcessEndsWithTheRunFramesCode) {
    // Makes each child start the test binary afresh instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CVirtualClockScope clock;
    EXPECT_EXIT(RealRun(&InitNothing), ::testing::ExitedWithCode(kExitSuccess), "");
    // No error hook is installed here, so the failure code comes from Run's handler alone.
    EXPECT_EXIT(RealRun(&InitThrows), ::testing::ExitedWithCode(kExitFailure), "");
}

} // namespace
