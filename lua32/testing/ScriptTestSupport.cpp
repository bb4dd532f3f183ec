/*
 * Gives script tests a state with captured output, a compile helper, file reading and a step
 * budget. A ScriptScope opens the state, Run executes code in it, and print and log text gathers
 * in the scope's own members until the Take methods or Matching read it. The hook counters are
 * file-wide, so SetCountBudget restarts them for each budget.
 */
#include "lua32/testing/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>

#include "lua32/Compiler.h"
#include "lua32/LuaApi.h"

namespace lua32::test {

namespace {

// Every state a test opens hashes its strings under one key, so that walks over string keys come
// in the same order at every run.
const bool gFixedHashSeed = [] {
    SetScriptHashSeed(kTestHashSeed);
    return true;
}();

} // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ChunkOfSource(const std::string& source, const std::string& name) {
    bool debug = false;
    Compiled32 chunk;
    std::string error;
    const CompileGlobalTest none = [](const std::string&) { return false; };
    EXPECT_TRUE(CompileSource32(source, name, debug, none, chunk, error, ChunkNumbers::kText)) << error;
    return chunk.chunk;
}

ScriptScope::ScriptScope() {
    // Both sinks hold `this`, so the destructor must take them off before the members go. They are
    // in place before lua_open, which lets them catch what opening writes.
    SetScriptLogSink([this](const std::string& line) { log.push_back(line); });
    SetScriptPrintSink([this](const std::string& text) { printed += text; });
    lua_open();
}

ScriptScope::~ScriptScope() {
    lua_close();
    SetScriptStepHook(0, nullptr);
    SetScriptPrintSink({});
    SetScriptLogSink({});
    SetScriptFileLoader(nullptr);
}

int ScriptScope::Run(const std::string& bytes, const std::string& name) {
    try {
        return lua_dobuffer(bytes.data(), static_cast<int>(bytes.size()), name.c_str());
    } catch (const CScriptError&) {
        return 1;
    }
}

std::vector<std::string> ScriptScope::TakePrinted() {
    std::vector<std::string> lines;
    // With "a\nb\nc" printed, this gives "a" and "b"; the unfinished "c" stays in `printed` for
    // the next call.
    std::size_t start = 0;
    for (std::size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(printed.substr(start, end - start));
    printed.erase(0, start);
    return lines;
}

std::string ScriptScope::TakeText() {
    return std::exchange(printed, std::string());
}

std::vector<std::string> ScriptScope::Matching(const std::string& text) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.find(text) != std::string::npos)
            out.push_back(line);
    return out;
}

namespace {
int gHookCalls = 0;
int gHookBudget = 0;
} // namespace

void SetCountBudget(int every, int calls) {
    gHookCalls = 0;
    gHookBudget = calls;
    SetScriptStepHook(every, [] {
        // The count goes up before the test: with `calls` at 2, the third hook call raises the
        // error.
        if (++gHookCalls > gHookBudget)
            lua_error("budget spent");
    });
}

int CountHookCalls() {
    return gHookCalls;
}

} // namespace lua32::test
