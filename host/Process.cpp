/*
 * Answers the process, thread and COM start-up calls of Windows within the host, and decides which
 * backend it uses. The command line is kept as one text and, if it came from arguments, also as a
 * list; both setters update the two together so that they agree. The backend is worked out at the
 * first question and then kept, unless it was set before.
 */
#include "host/Process.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

std::string& CommandLine() {
    static std::string line;
    return line;
}

// Empty unless the line was built from arguments.
std::optional<std::vector<std::string>>& Arguments() {
    static std::optional<std::vector<std::string>> arguments;
    return arguments;
}

// Empty arguments are quoted too, or they would vanish from the line.
std::string QuoteArgument(const char* arg) {
    if (*arg && !std::strpbrk(arg, " \t"))
        return arg;
    return std::string("\"") + arg + "\"";
}

bool gBackendChosen = false;
HostBackend gBackend = HostBackend::Headless;

} // namespace

LPCSTR GetCommandLineA() {
    // The pointer is valid until the command line is set again.
    return CommandLine().c_str();
}

void HostSetCommandLine(int argc, const char* const* argv) {
    std::string line;
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (i)
            line += ' ';
        line += QuoteArgument(arg);
        arguments.emplace_back(arg);
    }
    CommandLine() = line;
    Arguments() = std::move(arguments);
}

void HostSetCommandLineText(const std::string& text) {
    CommandLine() = text;
    // A plain text has no argument list, so an older one must not survive.
    Arguments().reset();
}

const std::vector<std::string>* HostCommandLineArguments() {
    return Arguments() ? &*Arguments() : nullptr;
}

HINSTANCE HostGetInstance() {
    // The address serves as a unique handle that is not null.
    static int instance;
    return reinterpret_cast<HINSTANCE>(&instance);
}

HANDLE GetCurrentThread() {
    // The pseudo handle that Windows uses for the calling thread.
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}
int GetThreadPriority(HANDLE) {
    return THREAD_PRIORITY_NORMAL;
}
BOOL SetThreadPriority(HANDLE, int) {
    return TRUE;
}

HRESULT CoInitialize(void*) {
    return S_OK;
}
void CoUninitialize() {}

HostBackend HostGetBackend() {
    if (gBackendChosen)
        return gBackend;
    // A recognised name wins; otherwise a display variable selects SDL.
    const char* env = std::getenv("BELVARENNE_BACKEND");
    if (env && std::strcmp(env, "headless") == 0)
        gBackend = HostBackend::Headless;
    else if (env && std::strcmp(env, "sdl") == 0)
        gBackend = HostBackend::Sdl;
    else
        gBackend = (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) ? HostBackend::Sdl
                                                                              : HostBackend::Headless;
    gBackendChosen = true;
    return gBackend;
}

void HostSetBackend(HostBackend backend) {
    gBackend = backend;
    gBackendChosen = true;
}
