/*
 * Turns a list of script files into a temporary install and makes it the one the game reads. The
 * Add calls only queue entries in m_list; Install then writes the loose files, builds the archive
 * and the install list, and points the file manager at the folder. Files added after Install
 * therefore have no effect.
 */
#include "game/script/testing/ScriptFilesTestSupport.h"

#include <cctype>

#include "media/files/GameServices.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"

CScriptFileInstall::CScriptFileInstall() = default;

CScriptFileInstall::~CScriptFileInstall() {
    // The global pointer must not outlive m_files, but a manager that someone else has installed
    // since is left in place.
    if (GetFileManager() == &m_files)
        SetGameFileManager(nullptr);
}

void CScriptFileInstall::AddLoose(const std::string& name, const std::string& bytes) {
    m_list.push_back({name, bytes, false, false, false});
}

void CScriptFileInstall::AddPacked(const std::string& name, const std::string& bytes, bool compress) {
    m_list.push_back({name, bytes, true, compress, false});
}

void CScriptFileInstall::AddListedMissing(const std::string& name) {
    m_list.push_back({name, "", true, false, true});
}

void CScriptFileInstall::Install() {
    CInstallListWriter list;
    list.AddBigFile(CInstallListWriter::kHardDisk);
    CBigFileWriter archive;
    // The archive must hold something to open.
    archive.AddFile("data\\PLACEHOLDER.TXT", "x", CBigFileWriter::EPacking::Store);
    for (const File& file : m_list) {
        if (!file.packed) {
            list.AddFile(file.name, CInstallListWriter::kLoose);
            m_dir.Write(file.name, file.bytes);
            continue;
        }
        list.AddFile(file.name, 0);
        // The name is in the install list by now, so skipping the archive yields a file that is
        // listed but cannot be found.
        if (file.missing)
            continue;
        // Inside an archive a data file is "data\" and its upper-cased name.
        std::string entry = file.name;
        for (char& c : entry)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        archive.AddFile("data\\" + entry, file.bytes,
                        file.compress ? CBigFileWriter::EPacking::Compress : CBigFileWriter::EPacking::Store);
    }
    m_dir.Write("0.BF", archive.Build());
    m_files.LoadInstallList(m_dir.Write("Install.ins", list.Build()).c_str());
    m_files.SetCdRequestCallback([](int, void*) {}, nullptr);
    m_files.SetRootPath(m_dir.Path().c_str());
    m_files.SetCdPath(m_dir.Path().c_str());
    SetGameFileSwitches(false, true);
    SetGameFileManager(&m_files);
}
