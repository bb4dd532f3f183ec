/*
 * Writes log lines to a file, to the debugger output or to both, as the last DebugLogOpen chose.
 * Opening empties the file, writes a header and then registers DebugLogWrite with the host. The
 * settings are shared under one mutex, and each write reopens the file to append and closes it
 * again.
 */
#include "engine/platform/DebugLog.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "host/DebugOutput.h"
#include "host/FilePath.h"

namespace {

constexpr const char* kRule = "//============================================================//";
constexpr const char* kNotice = "// Belvarenne - Vendral engine - 2001 ========================//";
constexpr const char* kCredit = "// Debug report of the game and its engine ===================//";

struct LogState {
    std::mutex lock;
    bool toFile = false;
    bool toDebugger = false;
    std::string path;
};

// Never destroyed: static destructors that run after this unit's still write their lines.
LogState& State() {
    static LogState* state = new LogState;
    return *state;
}

} // namespace

bool DebugLogOpen(const char* path, bool toFile, bool toDebugger) {
    LogState& s = State();
    bool opened = true;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.toDebugger = toDebugger;
        // Without a path only the debugger setting takes effect: no header is written and the
        // host's writer is left alone.
        if (!path) {
            s.toFile = false;
            return true;
        }
        FILE* f = HostFopen(path, "wt");
        if (f)
            std::fclose(f);
        else
            opened = false;
        // Stored even when the file could not be created, so later writes try to open it again.
        s.path = path;
        s.toFile = toFile;
    }
    // The lock must be released by now, because DebugLogWrite takes the same non-recursive mutex.
    std::time_t now = std::time(nullptr);
    char when[64];
    if (!ctime_r(&now, when))
        when[0] = 0;
    char line[256];
    std::snprintf(line, sizeof line, "// Debugging : %s", when);
    for (const char* l : {kRule, kNotice, kRule, kCredit, kRule, static_cast<const char*>(line), kRule})
        DebugLogWrite(l);
    // The host's own lines (a setting it could not read) go to this log, those kept until now first.
    HostSetLogWriter(&DebugLogWrite);
    return opened;
}

void DebugLogWrite(const char* message) {
    if (!message)
        return;
    std::string buffer = std::string(message) + "\n";
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.toDebugger)
        OutputDebugStringA(buffer.c_str());
    if (!s.toFile)
        return;
    FILE* f = HostFopen(s.path.c_str(), "a+t");
    if (!f)
        return;
    std::fwrite(buffer.data(), buffer.size(), 1, f);
    std::fclose(f);
}
