// The run frame: process entry, the init, exit and error hooks around the main loop, the arguments.
#pragma once

#include <exception>
#include <string>

#include "engine/platform/Callback.h"
#include "host/Win32Types.h"

// Exit codes of the process.
constexpr int kExitSuccess = 0;
// After an exception reached the run frame, or when the init hook reported a failed start.
constexpr int kExitFailure = 1;

// The application object handed to the init and exit hooks.
class CApplication {
public:
    // Stores the arguments, runs the init hook, the scheduler's main loop and the exit hook, then
    // ends the process with kExitSuccess. A std::exception from any of them goes to the error hook
    // instead and the process ends with kExitFailure, without the exit hook.
    [[noreturn]] void Run(int argc, char** argv);
    // Runs the exit hook (once, even when called again from inside it), then ends the process.
    [[noreturn]] void ExitProgram(int code);

    // Called by the init hook when the game could not start: Run then skips the main loop, runs the
    // exit hook so that whatever was built is freed, and ends the process with kExitFailure.
    void FailStart() { m_startFailed = true; }
    bool StartFailed() const { return m_startFailed; }

private:
    bool m_startFailed = false;
};

// CApplication::ExitProgram on a temporary application object.
[[noreturn]] void ExitProgram(int code);

void SetInitHook(const CCallback<CApplication>& hook);
void SetExitHook(const CCallback<CApplication>& hook);
void SetErrorHook(const CCallback<std::exception>& hook);
// Installs the game core's three hooks. The game's entry calls it before WinMain; a null function
// leaves that hook empty.
void RegisterMainHooks(void (*onInitialize)(CApplication&), void (*onExit)(CApplication&),
                       void (*onError)(std::exception&));

// Number of arguments, the program path included; 0 before Run.
int GetArgCount();
// Argument i (0 is the program path); empty when i is out of range.
std::string GetArg(int i);

// What WinMain was given: the window base and DirectInput need the instance, the window base the
// show command.
HINSTANCE GetAppInstance();
int GetAppShowCommand();

// Room of the argument array. Arguments beyond it are dropped.
constexpr int kMaxArguments = 256;

// Splits a Windows command line into arguments, writing them zero-terminated into `buffer` (at
// least strlen(line) + 1 bytes) and their starts into `argv`. Stores at most `capacity`
// arguments; the rest of the line is then ignored. Returns the number stored.
int SplitCommandLine(const char* line, char* buffer, char** argv, int capacity);

// The process entry: splits GetCommandLineA() and runs the application. Never returns.
[[noreturn]] int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// How the process ends: std::exit by default. Tests install a function that throws an object not
// derived from std::exception, so that it leaves Run; it must not return. Null restores std::exit.
using ProcessExitFunction = void (*)(int code);
ProcessExitFunction SetProcessExitFunction(ProcessExitFunction function);
