// Shared by the script tests: the debug log's lines, a script state for one scope, and running
// snippets of the 3.2 dialect with what they print.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "lua32/LuaApi.h"

// A print sink that gathers what print writes into `lines`, one entry for each print, without its
// line end (values that hold line ends stay whole). A line that an error cut short stays open: what
// is printed next goes on with it, as on a console.
ScriptPrintSink PrintedLines(std::vector<std::string>& lines);

// Catches every line written to the debug log while it lives.
class CScriptLogCapture {
public:
    CScriptLogCapture();
    ~CScriptLogCapture();
    CScriptLogCapture(const CScriptLogCapture&) = delete;
    CScriptLogCapture& operator=(const CScriptLogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // The lines that contain `text`.
    std::vector<std::string> Matching(const std::string& text) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Opens the script state and collects what `print` writes; closes the state at the end.
class CScriptStateScope {
public:
    CScriptStateScope();
    ~CScriptStateScope();
    CScriptStateScope(const CScriptStateScope&) = delete;
    CScriptStateScope& operator=(const CScriptStateScope&) = delete;

    // Runs a chunk of source as file `name` and returns lua_dobuffer's status.
    int Run(const std::string& source, const std::string& name = "@Test.scp");
    // The lines printed since the last call.
    std::vector<std::string> TakePrinted();
    // What print wrote since the last call, byte for byte (a line cut short by an error included).
    std::string TakeText();

private:
    std::vector<std::string> m_printed;
    std::string m_text;
};

// Collects what `print` writes in the game's script state, between Start and Stop.
class CScriptPrintCapture {
public:
    void Start();
    void Stop();
    // Runs the snippet and returns what it printed, one entry per print.
    std::vector<std::string> Run(const std::string& source);
    // The one line a snippet printed; "<N lines>" when it printed another number.
    std::string Line(const std::string& source);

private:
    std::vector<std::string> m_printed;
};
