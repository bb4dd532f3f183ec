/*
 * Sets up the global state the file tests need and resets it afterwards: the debug output sink,
 * the game's file manager with its switches, and a temporary folder holding a one-file install.
 * The destructors reset to fixed values, not to what was there before, so an inner scope of the
 * same kind would leave the outer one without its sink or manager.
 */
#include "media/files/FilesTestSupport.h"

#include <cctype>

#include "engine/platform/DebugLog.h"
#include "host/DebugOutput.h"
#include "media/files/GameServices.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"

CLogCapture::CLogCapture() {
    DebugLogOpen(nullptr, false, true);
    // The sink keeps `this`, so the object must stay at its address until the destructor removes
    // the sink. The lock lets one thread log while another looks at the lines.
    HostSetDebugOutputSink([this](const std::string& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string line = text;
        // One trailing newline is dropped: "End\n" is kept as "End".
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
    // The copy is made under the lock, so the caller can walk it while more lines arrive.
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

// `scope` is the last member, so `files` is fully built before it is installed and is uninstalled
// before it is destroyed.
COneFileInstall::COneFileInstall(const std::string& name, const std::string& bytes, bool packed)
    : scope(&files) {
    CInstallListWriter list;
    if (packed) {
        list.AddBigFile(CInstallListWriter::kHardDisk);
        list.AddFile(name, 0);
        // Inside an archive a data file is "data\" and its upper-cased name.
        std::string entry = name;
        // std::toupper is undefined for negative values, hence the cast to unsigned char first.
        // "Q4.bin" ends up as "data\Q4.BIN".
        for (char& ch : entry)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        entry = "data\\" + entry;
        CBigFileWriter archive;
        archive.AddFile(entry, bytes, CBigFileWriter::EPacking::Compress);
        dir.Write("0.BF", archive.Build());
    } else {
        list.AddFile(name, CInstallListWriter::kLoose);
        dir.Write(name, bytes);
    }
    files.LoadInstallList(dir.Write("Install.ins", list.Build()).c_str());
    files.SetCdRequestCallback([](int, void*) {}, nullptr);
    files.SetRootPath(dir.Path().c_str());
    files.SetCdPath(dir.Path().c_str());
}
