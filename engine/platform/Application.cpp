#include "engine/platform/Application.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/platform/Scheduler.h"
#include "host/Process.h"

namespace {

// Built on first use, so hooks may be installed from anywhere before the entry.
CCallback<CApplication>& InitHook() {
    static CCallback<CApplication> hook;
    return hook;
}
CCallback<CApplication>& ExitHook() {
    static CCallback<CApplication> hook;
    return hook;
}
CCallback<std::exception>& ErrorHook() {
    static CCallback<std::exception> hook;
    return hook;
}

std::vector<std::string>& Arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// The copy of the command line the arguments were cut from; replaced by each WinMain.
std::unique_ptr<char[]>& ArgumentBuffer() {
    static std::unique_ptr<char[]> buffer;
    return buffer;
}

HINSTANCE gInstance = nullptr;
HINSTANCE gPreviousInstance = nullptr;
LPSTR gCommandLine = nullptr;
int gShowCommand = 0;
bool gExiting = false;
ProcessExitFunction gExitFunction = nullptr;

[[noreturn]] void EndProcess(int code) {
    if (gExitFunction)
        gExitFunction(code);
    std::exit(code);
}

// Runs the exit hook unless it is already running (a hook that ends the program itself).
void RunExitHook(CApplication& application) {
    if (gExiting)
        return;
    struct Guard {
        Guard() { gExiting = true; }
        ~Guard() { gExiting = false; }
    } guard;
    ExitHook().Invoke(application);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

} // namespace

void CApplication::Run(int argc, char** argv) {
    // Copies: the arguments must outlive the caller's array, which tests do unwind.
    std::vector<std::string>& arguments = Arguments();
    arguments.clear();
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");

    try {
        InitHook().Invoke(*this);
        if (m_startFailed) {
            RunExitHook(*this);
            EndProcess(kExitFailure);
        }
        SchedulerRun();
        RunExitHook(*this);
    } catch (std::exception& e) {
        ErrorHook().Invoke(e);
        EndProcess(kExitFailure);
    }
    EndProcess(kExitSuccess);
}

void CApplication::ExitProgram(int code) {
    RunExitHook(*this);
    EndProcess(code);
}

void ExitProgram(int code) {
    CApplication application;
    application.ExitProgram(code);
}

void SetInitHook(const CCallback<CApplication>& hook) {
    InitHook() = hook;
}
void SetExitHook(const CCallback<CApplication>& hook) {
    ExitHook() = hook;
}
void SetErrorHook(const CCallback<std::exception>& hook) {
    ErrorHook() = hook;
}

void RegisterMainHooks(void (*onInitialize)(CApplication&), void (*onExit)(CApplication&),
                       void (*onError)(std::exception&)) {
    SetInitHook(onInitialize ? CCallback<CApplication>(CFunctionCallback<CApplication>(onInitialize))
                             : CCallback<CApplication>());
    SetExitHook(onExit ? CCallback<CApplication>(CFunctionCallback<CApplication>(onExit))
                       : CCallback<CApplication>());
    SetErrorHook(onError ? CCallback<std::exception>(CFunctionCallback<std::exception>(onError))
                         : CCallback<std::exception>());
}

int GetArgCount() {
    return static_cast<int>(Arguments().size());
}

std::string GetArg(int i) {
    if (i < 0 || i >= GetArgCount())
        return {};
    return Arguments()[static_cast<std::size_t>(i)];
}

HINSTANCE GetAppInstance() {
    return gInstance;
}
int GetAppShowCommand() {
    return gShowCommand;
}

int SplitCommandLine(const char* line, char* buffer, char** argv, int capacity) {
    if (!line || !buffer || !argv)
        return 0;
    const char* p = SkipBlanks(line);
    char* out = buffer;
    int count = 0;
    while (*p && count < capacity) {
        char* start = out;
        if (*p == '"') {
            // Quoted: everything up to the closing quote, blanks included; the argument ends at
            // the closing quote even when a character follows at once.
            ++p;
            while (*p && *p != '"')
                *out++ = *p++;
            if (*p == '"')
                p = SkipBlanks(p + 1);
        } else {
            // Unquoted: up to a blank; quotes inside are dropped and group nothing.
            while (*p && !IsBlank(*p)) {
                if (*p != '"')
                    *out++ = *p;
                ++p;
            }
            p = SkipBlanks(p);
        }
        *out++ = 0;
        argv[count++] = start;
    }
    return count;
}

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    gInstance = instance;
    gPreviousInstance = previousInstance;
    gCommandLine = commandLine;
    gShowCommand = showCommand;

    char* argv[kMaxArguments] = {};
    int argc = 0;
    std::unique_ptr<char[]>& buffer = ArgumentBuffer();
    if (const std::vector<std::string>* given = HostCommandLineArguments()) {
        // The program's own arguments, unchanged: splitting the line made of them would lose
        // every double quote in them.
        std::size_t size = 0;
        for (const std::string& arg : *given)
            size += arg.size() + 1;
        buffer = std::make_unique<char[]>(size + 1);
        char* out = buffer.get();
        for (const std::string& arg : *given) {
            if (argc == kMaxArguments)
                break;
            std::memcpy(out, arg.c_str(), arg.size() + 1);
            argv[argc++] = out;
            out += arg.size() + 1;
        }
    } else {
        // The full command line: the argument of WinMain lacks the program path.
        const char* line = GetCommandLineA();
        buffer = std::make_unique<char[]>(std::strlen(line) + 1);
        argc = SplitCommandLine(line, buffer.get(), argv, kMaxArguments);
    }

    CApplication application;
    application.Run(argc, argv);
}

ProcessExitFunction SetProcessExitFunction(ProcessExitFunction function) {
    ProcessExitFunction previous = gExitFunction;
    gExitFunction = function;
    return previous;
}
