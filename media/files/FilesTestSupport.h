// Shared by the file tests: the debug log's lines, the game's file manager for one scope, and a
// one-file install.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"

// Catches every line written to the debug log while it lives.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::vector<std::string> Lines() const;
    bool Contains(const std::string& line) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Installs `files` as the game's file manager, and restores the switches of this build after.
class CGameFilesScope {
public:
    explicit CGameFilesScope(CFileManager* files);
    ~CGameFilesScope();
    CGameFilesScope(const CGameFilesScope&) = delete;
    CGameFilesScope& operator=(const CGameFilesScope&) = delete;
};

// A file manager over one folder in which the data file `name` lies loose, or packed in 0.BF when
// `packed`; installed as the game's file manager while it lives.
class COneFileInstall {
public:
    COneFileInstall(const std::string& name, const std::string& bytes, bool packed);
    CTempDir dir;
    CFileManager files;
    CGameFilesScope scope;
};
