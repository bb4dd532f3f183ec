// scriptrun: runs one script file as the game runs its main script, for comparing the script layer
// with recorded outputs. The file (source, or chunks precompiled by the 3.2 compiler) is read
// through the game's file manager, with paths taken as they are, relative to the current folder
// (the development layout); every `dofile` it makes goes the same way. As at the game's start, the
// state is opened, `dofile` is given the game's loader and the file runs with lua_dofile; the state
// is closed at the end, showing nothing more: neither what the close's "gc" methods print nor the
// errors they raise (the reference interpreter never closes its state). The game's own functions
// are not registered: they act on a running game, and without them the program holds the script
// layer alone, which a sanitized build starts several times faster (the corpus starts it once per
// script).
//
// `print` prints to stdout as the language's does (values separated by tabs, then a line end). The
// debug log (the language's error reports among its lines) goes to stderr. Exit code 0 when the
// script ran to its end, 1 when it stopped on an error, 2 when the file cannot be opened or the
// arguments are wrong.
//
// `scriptrun --each FILE...` runs several files in one process, each in a fresh state as if it were
// the only one, and writes "\x02DONE STATUS" and a line end on stdout and on stderr after each, STATUS
// being the exit code a run of that file alone would give; the process then ends with 0. Comparing
// tools run thousands of short scripts this way, where starting a process would cost more than the
// script.
#include <cstdio>
#include <exception>
#include <string>

#include "engine/platform/DebugLog.h"
#include "game/script/ScriptLoader.h"
#include "host/DebugOutput.h"
#include "lua32/LuaApi.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"

namespace {

// lua_dofile's status for a file that cannot be opened.
constexpr int kNotOpened = 2;

// Whether the debug log's lines go to stderr (not while the state closes).
bool gDebugShown = true;

int Run(const char* path) {
    gDebugShown = true;
    CFileManager files;
    SetGameFileManager(&files);
    SetGameFileSwitches(true, false);
    // The development layout has no install list; the manager takes the layout when it reads one.
    files.LoadInstallList(nullptr);
    SetScriptPrintSink([](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); });
    SetScriptLogSink([](const std::string& line) { DebugLogWrite(line.c_str()); });
    lua_open();
    SetScriptFileLoader(lua_dofile);
    const int status = lua_dofile(path);
    if (status == kNotOpened)
        std::fprintf(stderr, "scriptrun: cannot open %s\n", path);
    // What the script printed is what a run of the reference interpreter shows, which ends without
    // closing its state: the "gc" methods the close runs print nothing here, and the errors they
    // raise, which the debug log would report, are not shown either.
    std::fflush(stdout);
    SetScriptPrintSink({});
    gDebugShown = false;
    lua_close();
    gDebugShown = true;
    SetGameFileManager(nullptr);
    return status;
}

int RunGuarded(const char* path) {
    try {
        return Run(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scriptrun: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool each = argc >= 2 && std::string(argv[1]) == "--each";
    if (each ? argc < 3 : argc != 2) {
        std::fprintf(stderr, "usage: scriptrun FILE\n       scriptrun --each FILE...\n");
        return 2;
    }
    HostSetDebugOutputSink([](const std::string& text) {
        if (gDebugShown)
            std::fwrite(text.data(), 1, text.size(), stderr);
    });
    DebugLogOpen(nullptr, false, true);
    if (!each)
        return RunGuarded(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int status = RunGuarded(argv[i]);
        std::fprintf(stdout, "\002DONE %d\n", status);
        std::fflush(stdout);
        std::fprintf(stderr, "\002DONE %d\n", status);
    }
    return 0;
}
