/*
 * Gives scene tests a captured debug log, an installed file manager and a lockable surface in
 * memory. The log capture and the data install hook themselves into global state when constructed
 * and unhook when destroyed. Adding a data file rebuilds the whole install on disk, loose or
 * packed, and points the file manager at it.
 */
#include "scene/base/testing/SceneTestSupport.h"

#include <cctype>

#include "engine/platform/DebugLog.h"
#include "host/DebugOutput.h"
#include "media/files/GameServices.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"

CSceneLogCapture::CSceneLogCapture() {
    DebugLogOpen(nullptr, false, true);
    HostSetDebugOutputSink([this](const std::string& text) {
        std::string line = text;
        // Drops one trailing line break only; a text with breaks inside stays a single entry.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        m_lines.push_back(line);
    });
}

CSceneLogCapture::~CSceneLogCapture() {
    // The sink holds this object's address, so it must be gone before m_lines is destroyed.
    HostSetDebugOutputSink({});
    DebugLogOpen(nullptr, false, false);
}

CSceneDataInstall::CSceneDataInstall(bool packed) : m_packed(packed) {
    SetGameFileManager(&files);
    SetGameFileSwitches(false, true);
}

CSceneDataInstall::~CSceneDataInstall() {
    SetGameFileManager(nullptr);
}

void CSceneDataInstall::Add(const std::string& name, const std::string& bytes) {
    bool replaced = false;
    // Replacing keeps the file's position. The list and archive below are built afresh from
    // m_files, so earlier files stay installed.
    for (auto& file : m_files) {
        if (file.first == name) {
            file.second = bytes;
            replaced = true;
        }
    }
    if (!replaced)
        m_files.emplace_back(name, bytes);
    CInstallListWriter list;
    CBigFileWriter archive;
    if (m_packed)
        list.AddBigFile(CInstallListWriter::kHardDisk);
    for (const auto& [fileName, fileBytes] : m_files) {
        if (!m_packed) {
            list.AddFile(fileName, CInstallListWriter::kLoose);
            dir.Write(fileName, fileBytes);
            continue;
        }
        list.AddFile(fileName, 0);
        // Inside an archive a data file is "data\" and its upper-cased name.
        std::string entry = fileName;
        for (char& ch : entry)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // For example, door.tga is stored as data\DOOR.TGA, while the install list keeps the name
        // as given.
        archive.AddFile("data\\" + entry, fileBytes, CBigFileWriter::EPacking::Compress);
    }
    if (m_packed)
        dir.Write("0.BF", archive.Build());
    files.LoadInstallList(dir.Write("Install.ins", list.Build()).c_str());
    files.SetCdRequestCallback([](int, void*) {}, nullptr);
    files.SetRootPath(dir.Path().c_str());
    files.SetCdPath(dir.Path().c_str());
}

std::size_t CSceneDataInstall::OpenFiles() {
    std::size_t open = 0;
    // Handles are counted up from 1 and never reused.
    for (int handle = 1; handle < 1000; ++handle)
        if (files.GetOpenFile(handle))
            ++open;
    return open;
}

// The pitch counts pixels, not bytes: 5 x 3 with pitch 7 allocates 21 zeroed pixels, two of them
// padding in each row.
CMemorySurface::CMemorySurface(std::uint32_t width, std::uint32_t height, std::int32_t pitch,
                               PixelFormatId format)
    : m_pitch(pitch), m_storage(static_cast<std::size_t>(pitch) * height, 0) {
    CPixelFormat pixelFormat;
    pixelFormat.FromId(format);
    Set(width, height, pixelFormat, pitch, 0, 1);
}

void CMemorySurface::Lock(int level) {
    (void)level;
    ++locks;
    // Copied at the lock, because the caller may change flags before unlocking.
    lockFlags = flags;
    pixels = reinterpret_cast<std::uint8_t*>(m_storage.data());
}

void CMemorySurface::Unlock() {
    ++unlocks;
    pixels = nullptr;
}
