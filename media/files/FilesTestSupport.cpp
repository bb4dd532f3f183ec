#include "media/files/FilesTestSupport.h"

#include "engine/platform/DebugLog.h"
#include "host/DebugOutput.h"
#include "media/files/GameServices.h"

CLogCapture::CLogCapture() {
    DebugLogOpen(nullptr, false, true);
    HostSetDebugOutputSink([this](const std::string& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string line = text;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        m_lines.push_back(line);
    });
}

CLogCapture::~CLogCapture() {
    HostSetDebugOutputSink({});
    DebugLogOpen(nullptr, false, false);
}

std::vector<std::string> CLogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

bool CLogCapture::Contains(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& l : m_lines)
        if (l == line)
            return true;
    return false;
}

void CLogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.clear();
}

CGameFilesScope::CGameFilesScope(CFileManager* files) {
    SetGameFileManager(files);
    SetGameFileSwitches(false, true);
}

CGameFilesScope::~CGameFilesScope() {
    SetGameFileManager(nullptr);
    SetGameFileSwitches(false, true);
}
