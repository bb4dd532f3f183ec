// scriptrun: runs one script file as the game runs its main script, for comparing the script layer
// with recorded outputs. The file (source, or chunks precompiled by the 3.2 compiler) is read
// through the game's file manager, with paths taken as they are, relative to the current folder
// (the development layout); every `dofile` it makes goes the same way. As at the game's start, the
// state is opened, `dofile` is given the game's loader and the file runs with lua_dofile; the state
// is closed at the end, printing nothing more. The game's own functions are not registered: they
// act on a running game, and without them the program holds the script layer alone, which a
// sanitized build starts several times faster (the corpus starts it once per script).
//
// What `print` prints goes to stdout, in the language's form: values separated by tabs, then a line
// end. The debug log (the language's error reports among its lines) goes to stderr.
// Exit code 0 when the script ran to its end, 1 when it stopped on an error, 2 when the file cannot
// be opened or the arguments are wrong.
#include <cstdio>
#include <exception>
#include <string>

#include "engine/platform/DebugLog.h"
#include "game/script/LuaApi.h"
#include "game/script/ScriptLoader.h"
#include "host/DebugOutput.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"

namespace {

// lua_dofile's status for a file that cannot be opened.
constexpr int kNotOpened = 2;

int Run(const char* path) {
    CFileManager files;
    SetGameFileManager(&files);
    SetGameFileSwitches(true, false);
    // The development layout has no install list; the manager takes the layout when it reads one.
    files.LoadInstallList(nullptr);
    // The sink's line has a tab after every value; the language prints tabs between them.
    SetScriptPrintSink([](const std::string& line) {
        std::size_t size = line.empty() ? 0 : line.size() - 1;
        std::fwrite(line.data(), 1, size, stdout);
        std::fputc('\n', stdout);
    });
    lua_open();
    SetScriptFileLoader(lua_dofile);
    const int status = lua_dofile(path);
    if (status == kNotOpened)
        std::fprintf(stderr, "scriptrun: cannot open %s\n", path);
    // What the script printed is what a run of the reference interpreter shows, which ends without
    // closing its state: the "gc" methods the close runs print nothing here.
    std::fflush(stdout);
    SetScriptPrintSink({});
    lua_close();
    SetGameFileManager(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scriptrun FILE\n");
        return 2;
    }
    HostSetDebugOutputSink([](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); });
    DebugLogOpen(nullptr, false, true);
    try {
        return Run(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scriptrun: %s\n", e.what());
        return 1;
    }
}
