// The game program: main() hands the command line to the host and enters the run frame as the
// Windows entry would.
#include <string>

#include "engine/platform/Application.h"
#include "host/Process.h"

namespace {

// The show command Windows gives a program started normally.
constexpr int kShowDefault = 10;

// The command line after the program path, as Windows gives it to WinMain.
std::string ArgumentsAfterProgram(const char* line) {
    const char* p = line;
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p) {
        }
        if (*p)
            ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

} // namespace

int main(int argc, char** argv) {
    HostSetCommandLine(argc, argv);
    // The game core installs its hooks here, once it exists:
    // RegisterMainHooks(OnInitialize, OnExit, OnError). Without them the main loop finds no task
    // and the program ends at once with kExitSuccess.
    std::string arguments = ArgumentsAfterProgram(GetCommandLineA());
    return WinMain(HostGetInstance(), nullptr, arguments.data(), kShowDefault);
}
