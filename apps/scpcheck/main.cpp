// scpcheck: checks script files as the game loads them. For each file that does not load it prints
// the first error with its file and line; files that load print nothing.
// `$if name` sees the predefined functions as defined and every other global as undefined.
// Exit code 0 when every file loads, 1 when one does not, 2 when a file cannot be read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "lua32/LuaApi.h"

namespace {

void Usage() {
    std::cerr << "usage: scpcheck [--quiet] file.scp...\n";
}

// The file as the game reads it: a source script in text mode (CR LF becomes LF), a precompiled
// one as it is.
bool ReadScript(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    if (!out.empty() && out[0] == 27)
        return true;
    std::string text;
    text.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n'))
            text += out[i];
    out.swap(text);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--quiet") == 0) {
        quiet = true;
        ++first;
    }
    if (first >= argc) {
        Usage();
        return 2;
    }
    lua_open();
    int status = 0;
    for (int i = first; i < argc; ++i) {
        std::string source;
        if (!ReadScript(argv[i], source)) {
            std::cerr << "scpcheck: cannot read " << argv[i] << "\n";
            status = 2;
            continue;
        }
        std::string result;
        if (!ScriptCheckChunk(source, std::string("@") + argv[i], result)) {
            std::cout << result << "\n";
            if (status == 0)
                status = 1;
            continue;
        }
        if (!quiet)
            std::cout << result;
    }
    lua_close();
    return status;
}
