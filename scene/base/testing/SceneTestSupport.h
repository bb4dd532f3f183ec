// Shared by the scene tests: the debug log's lines, data files installed for the game's file
// manager, and a 16-bit surface in memory standing for the back buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/display/DirectDrawSurface.h"
#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"

// Catches every line written to the debug log while it lives.
class CSceneLogCapture {
public:
    CSceneLogCapture();
    ~CSceneLogCapture();
    CSceneLogCapture(const CSceneLogCapture&) = delete;
    CSceneLogCapture& operator=(const CSceneLogCapture&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};

// A file manager over a folder holding data files, loose or packed in 0.BF, installed as the game's
// file manager while it lives. Open a file as "C:\\" + its name.
class CSceneDataInstall {
public:
    explicit CSceneDataInstall(bool packed = false);
    ~CSceneDataInstall();
    CSceneDataInstall(const CSceneDataInstall&) = delete;
    CSceneDataInstall& operator=(const CSceneDataInstall&) = delete;

    // Adds the file (or replaces the one of that name) and reloads the install list.
    void Add(const std::string& name, const std::string& bytes);
    // Open handles, to check that nothing is left open.
    std::size_t OpenFiles();

    CTempDir dir;
    CFileManager files;

private:
    bool m_packed;
    std::vector<std::pair<std::string, std::string>> m_files;
};

// A 16-bit surface over pixels of its own, rows `pitch` pixels apart: no display is needed. Counts
// its locks and unlocks.
class CMemorySurface : public CDirectDrawSurface {
public:
    CMemorySurface(std::uint32_t width, std::uint32_t height, std::int32_t pitch, PixelFormatId format);

    void Lock(int level) override;
    void Unlock() override;

    std::uint16_t At(int x, int y) const { return m_storage[static_cast<std::size_t>(y) * m_pitch + x]; }
    void Put(int x, int y, std::uint16_t value) {
        m_storage[static_cast<std::size_t>(y) * m_pitch + x] = value;
    }

    int locks = 0;
    int unlocks = 0;
    // The flags seen by the last Lock.
    std::uint32_t lockFlags = 0;

private:
    std::int32_t m_pitch;
    std::vector<std::uint16_t> m_storage;
};
