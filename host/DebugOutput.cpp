#include "host/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex gLock;

// Never destroyed: static destructors still write to the debug log at exit.
std::function<void(const std::string&)>& Sink() {
    static auto* sink = new std::function<void(const std::string&)>();
    return *sink;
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
        std::fputs(text, stderr);
}
