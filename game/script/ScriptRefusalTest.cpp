// Memory refused as the game runs a script file (the file's open through the file manager, the
// chunk's name, the reader, the load and the run) and as the script manager starts with its main
// script: each refusal ends as status 1 (a start that fails) with the language's "not enough memory"
// in the log, or goes unseen, never as an exception.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/DebugLog.h"
#include "game/script/ScriptLoader.h"
#include "game/script/ScriptManager.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "host/DebugOutput.h"
#include "lua32/Compiler.h"
#include "lua32/LuaApi.h"
#include "lua32/testing/RefusingNew.h"

namespace {

using lua32::test::Arm;
using lua32::test::Disarm;

// A script that makes tables and strings, defines and calls a function, and leaves `done` 51.
const char* const kSource = "t = {}  i = 1\n"
                            "function f(k) return 'k' .. k end\n"
                            "while i <= 50 do t[i] = {f(i), i}  i = i + 1 end\n"
                            "done = i\n";

// The debug log's lines, taken with no block refused (the refusals are the code's under test).
class CRefusalLog {
public:
    CRefusalLog() {
        DebugLogOpen(nullptr, false, true);
        HostSetDebugOutputSink([this](const std::string& text) {
            const lua32::SystemRefusal refusal = std::exchange(lua32::gSystemRefusal, nullptr);
            m_lines.push_back(text);
            lua32::gSystemRefusal = refusal;
        });
    }
    ~CRefusalLog() {
        HostSetDebugOutputSink({});
        DebugLogOpen(nullptr, false, false);
    }
    CRefusalLog(const CRefusalLog&) = delete;
    CRefusalLog& operator=(const CRefusalLog&) = delete;

    std::vector<std::string> Take() { return std::exchange(m_lines, {}); }

private:
    std::vector<std::string> m_lines;
};

bool Says(const std::vector<std::string>& lines, const std::string& words) {
    for (const std::string& line : lines)
        if (line.find(words) != std::string::npos)
            return true;
    return false;
}

// `run` (its status: 0 ran whole, 1 failed) once for each block it asks, that block refused.
void SweepRefusals(const char* what, const std::function<int()>& run, const std::function<bool()>& whole,
                   CRefusalLog& log) {
    Arm(-1, false);
    const int unrefused = run();
    const long asked = Disarm();
    ASSERT_EQ(unrefused, 0) << what;
    ASSERT_TRUE(whole()) << what;
    log.Take();
    int failed = 0;
    for (long n = 0; n < asked; ++n) {
        Arm(n, false);
        int status = -1;
        EXPECT_NO_THROW(status = run()) << what << ", block " << n;
        Disarm();
        const std::vector<std::string> lines = log.Take();
        if (status == 0) {
            EXPECT_TRUE(whole()) << what << ", block " << n;
            continue;
        }
        ++failed;
        EXPECT_EQ(status, 1) << what << ", block " << n;
        EXPECT_TRUE(Says(lines, "not enough memory")) << what << ", block " << n;
    }
    EXPECT_GT(failed, 0) << what;
}

bool Done() {
    return lua_isopen() && lua_getnumber(lua_getglobal("done")) == 51.0f;
}

TEST(ScriptRefusalTest, EachBlockRefusedAsTheGameRunsAFileEndsAsNotEnoughMemory) {
    CRefusalLog log;
    lua32::Compiled32 chunk;
    std::string error;
    bool debug = false;
    ASSERT_TRUE(lua32::CompileSource32(
        kSource, "@Chunk.lua", debug, [](const std::string&) { return false; }, chunk, error));
    CScriptFileInstall install;
    // Loose files: the archive library reports its own refusals as a file it cannot open, and keeps
    // an archive whose open failed so.
    install.AddLoose("Loose.scp", kSource);
    install.AddLoose("Chunk.scp", chunk.chunk);
    install.Install();
    SetScriptHashSeed(kHeadlessScriptHashSeed);
    SetScriptLogSink([](const std::string& line) { DebugLogWrite(line.c_str()); });

    for (const char* path : {"Data\\Loose.scp", "Data\\Chunk.scp"}) {
        // lua_dofile in an open state, as `dofile` and the scripts' loads run it
        SweepRefusals(
            path,
            [path] {
                lua_close();
                const lua32::SystemRefusal refusal = std::exchange(lua32::gSystemRefusal, nullptr);
                const bool opened = lua_open();
                lua32::gSystemRefusal = refusal;
                return opened ? lua_dofile(path) : -1;
            },
            Done, log);
        // the game's start: the state opened, the engine's functions registered, the main script run
        CScriptManager manager;
        SweepRefusals(
            path, [&manager, path] { return manager.Init(path) ? 0 : 1; }, Done, log);
        manager.DestroyAll();
    }
    lua_close();
    SetScriptFileLoader(nullptr);
    SetScriptLogSink({});
}

} // namespace
