#include "host/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "host/GdiCodePage.h"

namespace {

std::mutex gLock;
// Apart from gLock: the log writer writes to the debugger output.
std::mutex gLogLock;
// Lines kept for a log writer not installed yet; a few at most.
constexpr std::size_t kMaxPendingLines = 16;

// Never destroyed: static destructors still write to the debug log at exit.
std::function<void(const std::string&)>& Sink() {
    static auto* sink = new std::function<void(const std::string&)>();
    return *sink;
}

// Never destroyed, as the sink.
struct CLogLines {
    std::function<void(const char*)> writer;
    std::vector<std::string> pending;
};
CLogLines& LogLines() {
    static auto* lines = new CLogLines();
    return *lines;
}

} // namespace

void HostSetDebugOutputSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(gLock);
    Sink() = std::move(sink);
}

void OutputDebugStringA(LPCSTR text) {
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(gLock);
    if (Sink()) {
        Sink()(text);
        return;
    }
    if (std::getenv("BELVARENNE_DEBUG"))
        std::fputs(HostWindows1252ToUtf8(text).c_str(), stderr);
}

void HostSetLogWriter(std::function<void(const char*)> writer) {
    std::vector<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(gLogLock);
        LogLines().writer = writer;
        if (writer)
            pending.swap(LogLines().pending);
    }
    for (const std::string& line : pending)
        writer(line.c_str());
}

void HostLogLine(const std::string& line) {
    std::function<void(const char*)> writer;
    {
        std::lock_guard<std::mutex> lock(gLogLock);
        writer = LogLines().writer;
        if (!writer) {
            if (LogLines().pending.size() < kMaxPendingLines)
                LogLines().pending.push_back(line);
            return;
        }
    }
    writer(line.c_str());
}

void HostErrorLine(const std::string& line) {
    std::fputs((HostWindows1252ToUtf8(line) + "\n").c_str(), stderr);
}
