#include "game/script/testing/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/platform/DebugLog.h"
#include "game/script/ScriptManager.h"
#include "host/DebugOutput.h"
#include "lua32/LuaApi.h"

ScriptPrintSink PrintedLines(std::vector<std::string>& lines) {
    auto open = std::make_shared<bool>(false);
    return [&lines, open](const std::string& text) {
        if (!*open || lines.empty())
            lines.emplace_back();
        *open = text != "\n"; // print's own line end comes alone; a value's text may hold line ends
        if (*open)
            lines.back() += text;
    };
}

namespace {
// The states the tests open themselves hash strings as a headless game's do: walks over string
// keys come in the same order at every run.
const bool gFixedHashSeed = [] {
    SetScriptHashSeed(kHeadlessScriptHashSeed);
    return true;
}();

// The language's error reports go to the debug log, as in the game.
void LogScriptLines() {
    SetScriptLogSink([](const std::string& line) { DebugLogWrite(line.c_str()); });
}
} // namespace

CScriptLogCapture::CScriptLogCapture() {
    LogScriptLines();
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
    LogScriptLines();
    lua_open();
    SetScriptPrintSink([this, lines = PrintedLines(m_printed)](const std::string& text) {
        m_text += text;
        lines(text);
    });
}

CScriptStateScope::~CScriptStateScope() {
    SetScriptPrintSink({});
    // The close runs the "gc" methods left under the step hook a test set, then the hook goes.
    lua_close();
    SetScriptStepHook(0, nullptr);
}

int CScriptStateScope::Run(const std::string& source, const std::string& name) {
    return lua_dobuffer(source.data(), static_cast<int>(source.size()), name.c_str());
}

std::string CScriptStateScope::TakeText() {
    std::string text;
    text.swap(m_text);
    return text;
}

std::vector<std::string> CScriptStateScope::TakePrinted() {
    std::vector<std::string> printed;
    printed.swap(m_printed);
    return printed;
}

void CScriptPrintCapture::Start() {
    SetScriptPrintSink(PrintedLines(m_printed));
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
