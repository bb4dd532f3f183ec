#include "game/script/testing/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include "engine/platform/DebugLog.h"
#include "game/script/LuaApi.h"
#include "game/script/LuaRuntime.h"
#include "host/DebugOutput.h"

CScriptLogCapture::CScriptLogCapture() {
    DebugLogOpen(nullptr, false, true);
    HostSetDebugOutputSink([this](const std::string& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string line = text;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        m_lines.push_back(line);
    });
}

CScriptLogCapture::~CScriptLogCapture() {
    HostSetDebugOutputSink({});
    DebugLogOpen(nullptr, false, false);
}

std::vector<std::string> CScriptLogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

std::vector<std::string> CScriptLogCapture::Matching(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> found;
    for (const std::string& line : m_lines)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

void CScriptLogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.clear();
}

CScriptStateScope::CScriptStateScope() {
    lua_open();
    SetScriptPrintSink([this](const std::string& line) {
        std::string text = line;
        if (!text.empty() && text.back() == '\t')
            text.pop_back();
        m_printed.push_back(text);
    });
}

CScriptStateScope::~CScriptStateScope() {
    SetScriptPrintSink({});
    lua_close();
}

int CScriptStateScope::Run(const std::string& source, const std::string& name) {
    return lua_dobuffer(source.data(), static_cast<int>(source.size()), name.c_str());
}

std::vector<std::string> CScriptStateScope::TakePrinted() {
    std::vector<std::string> printed;
    printed.swap(m_printed);
    return printed;
}

void CScriptPrintCapture::Start() {
    SetScriptPrintSink([this](const std::string& line) {
        std::string text = line;
        if (!text.empty() && text.back() == '\t')
            text.pop_back();
        m_printed.push_back(text);
    });
}

void CScriptPrintCapture::Stop() {
    SetScriptPrintSink(nullptr);
}

std::vector<std::string> CScriptPrintCapture::Run(const std::string& source) {
    m_printed.clear();
    EXPECT_EQ(lua_dostring(source.c_str()), 0) << source;
    return m_printed;
}

std::string CScriptPrintCapture::Line(const std::string& source) {
    std::vector<std::string> lines = Run(source);
    return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
}

namespace {
int gHookCalls = 0;
int gHookBudget = 0;
} // namespace

void SetCountBudget(int every, int calls) {
    gHookCalls = 0;
    gHookBudget = calls;
    lua_sethook(
        lua32::Rt().L,
        [](lua_State* L, lua_Debug*) {
            if (++gHookCalls > gHookBudget)
                luaL_error(L, "budget spent");
        },
        LUA_MASKCOUNT, every);
}

int CountHookCalls() {
    return gHookCalls;
}
