#include "host/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex gLock;

std::function<void(const std::string&)>& Sink() {
    static std::function<void(const std::string&)> sink;
    return sink;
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
