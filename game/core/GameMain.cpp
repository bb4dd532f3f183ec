#include "game/core/GameMain.h"

#include <new>
#include <string>

#include "engine/platform/Application.h"
#include "engine/platform/DebugLog.h"
#include "game/core/Game.h"
#include "host/DebugOutput.h"
#include "host/Process.h"
#include "raster/geometry/GeometryBuffer.h"

namespace {

// The show command Windows gives a program started normally.
constexpr int kShowDefault = 10;

// The log is not open yet at this point: the line goes to the error output as well.
constexpr const char* kGeometryBufferOutOfMemory =
    "Erreur ( CGeometryBuffer \\ CGeometryBuffer ) : Memoire insuffisante !";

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

int BelvarenneMain(int argc, char** argv) {
    HostSetCommandLine(argc, argv);
    // Built before the run frame; InitGeometryBuffer registers its release with atexit, which
    // every way out of the run frame reaches.
    try {
        InitGeometryBuffer();
    } catch (const std::bad_alloc&) {
        HostErrorLine(kGeometryBufferOutOfMemory);
        DebugLogWrite(kGeometryBufferOutOfMemory);
        return kExitFailure;
    }
    RegisterMainHooks(OnInitialize, OnExit, OnError);
    std::string arguments = ArgumentsAfterProgram(GetCommandLineA());
    return WinMain(HostGetInstance(), nullptr, arguments.data(), kShowDefault);
}
