// lua32run: runs one script file on the language's runtime alone, as the game runs its main script,
// for comparing the runtime with the language's reference outputs (the corpus, the random program
// tests). The file (source, or chunks precompiled by the 3.2 compiler) is read from disk, its path
// taken as it is, relative to the current folder: source in blocks as the compiler reads it, in text
// mode as the game reads it; chunks whole. Every `dofile` it makes goes the same way. The state is
// opened, `dofile` is given this loader and the file runs as lua_dobuffer runs one, under the name
// "@path"; the state is closed at the end, showing nothing more: neither what the close's "gc"
// methods print nor the errors they raise (the reference interpreter never closes its state).
//
// `print` prints to stdout as the language's does. The log of error reports goes to stderr. Exit
// code 0 when the script ran to its end, 1 when it stopped on an error, 2 when the file cannot be
// opened or the arguments are wrong.
//
// Each state hashes strings under a key drawn from the system, so the walk order over string keys
// changes from run to run; LUA32_HASH_SEED=N in the environment fixes it, to repeat a run.
//
// `lua32run --each FILE...` runs several files in one process, each in a fresh state as if it were
// the only one, and writes "\x02DONE STATUS" and a line end on stdout and on stderr after each, STATUS
// being the exit code a run of that file alone would give; the process then ends with 0.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lua32/Api.h"
#include "lua32/LuaApi.h"
#include "lua32/State.h"
#include "lua32/String.h"
#include "lua32/Table.h"

namespace {

// The loader's status for a file that cannot be opened.
constexpr int kNotOpened = 2;
// Longest part of the path that names the chunk.
constexpr std::size_t kChunkNamePath = 258;

// Whether the log's lines go to stderr (not while the state closes).
bool gLogShown = true;

// Bytes read from a file at each call of the reader.
constexpr std::size_t kReadBlock = 16384;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Runs a script file: 0 when it was read and ran, 1 when an error was reported while loading or
// running it, 2 when it cannot be opened. Source is read in blocks as the compiler asks, in text mode
// as the game reads it (each CR LF one line end); precompiled chunks are read whole.
int DoFile(const char* path) {
    if (!path)
        return kNotOpened;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return kNotOpened;
    std::string name = "@";
    name.append(path, std::min(std::strlen(path), kChunkNamePath));
    std::vector<char> block(kReadBlock);
    lua32::SourceReader reader = [&]() {
        return std::string_view(block.data(), std::fread(block.data(), 1, block.size(), file.get()));
    };
    try {
        return lua32::DoReader(reader, name, true);
    } catch (const CScriptError&) {
        return 1; // reported already
    }
}

// The reference's stand-alone interpreter opens the string library and sets _PROMPT: its collections
// come as if these strings were alive, and two blocks more that no script can name. The runner holds
// as many where no script sees them (the strings, and two empty tables for the two blocks), so that
// its collections come where the reference's do; the game's state has none of them.
void CountAsTheReference() {
    lua32::State& s = *lua32::CurrentState();
    for (const char* name : {"strlen", "strsub", "strlower", "strupper", "strchar", "strrep", "ascii",
                             "strbyte", "format", "strfind", "gsub", "_PROMPT", "> "})
        s.refs.push_back(lua32::Value::Str(lua32::Intern(s, name)));
    for (int i = 0; i < 2; ++i)
        s.refs.push_back(lua32::Value::Tab(lua32::NewTable(s, 0)));
}

int Run(const char* path) {
    gLogShown = true;
    SetScriptPrintSink([](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); });
    lua_open();
    CountAsTheReference();
    SetScriptFileLoader(DoFile);
    const int status = DoFile(path);
    if (status == kNotOpened)
        std::fprintf(stderr, "lua32run: cannot open %s\n", path);
    std::fflush(stdout);
    SetScriptPrintSink({});
    gLogShown = false;
    lua_close();
    gLogShown = true;
    return status;
}

int RunGuarded(const char* path) {
    try {
        return Run(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lua32run: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool each = argc >= 2 && std::string(argv[1]) == "--each";
    if (each ? argc < 3 : argc != 2) {
        std::fprintf(stderr, "usage: lua32run FILE\n       lua32run --each FILE...\n");
        return 2;
    }
    if (const char* seed = std::getenv("LUA32_HASH_SEED"))
        SetScriptHashSeed(std::strtoull(seed, nullptr, 0));
    SetScriptLogSink([](const std::string& line) {
        if (gLogShown)
            std::fprintf(stderr, "%s\n", line.c_str());
    });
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
