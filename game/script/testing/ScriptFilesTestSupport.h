// Script files for the tests of the loader and the script manager: an install in a temporary folder
// whose files lie loose or in the archive 0.BF, installed as the game's file manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"

class CScriptFileInstall {
public:
    CScriptFileInstall();
    ~CScriptFileInstall();
    CScriptFileInstall(const CScriptFileInstall&) = delete;
    CScriptFileInstall& operator=(const CScriptFileInstall&) = delete;

    // A file loose in the root folder.
    void AddLoose(const std::string& name, const std::string& bytes);
    // A file in 0.BF (stored, or compressed when `compress`).
    void AddPacked(const std::string& name, const std::string& bytes, bool compress = false);
    // A name the install list puts in 0.BF, which does not hold it.
    void AddListedMissing(const std::string& name);

    // Writes the install and installs its file manager as the game's; call once, after the files.
    void Install();

    CFileManager& Files() { return m_files; }

private:
    struct File {
        std::string name;
        std::string bytes;
        bool packed;
        bool compress;
        bool missing;
    };
    CTempDir m_dir;
    CFileManager m_files;
    std::vector<File> m_list;
};
