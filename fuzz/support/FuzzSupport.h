// Shared by the fuzz targets: the game's file manager over a folder of data files, the quiet
// process state every target starts from, and inputs made of several files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"

// Headless backend, no debug log, no message box waiting for an answer. Called once by every
// target before its first input.
void FuzzInit();

// A folder whose `names` are listed loose in the install list, and `packed` in the archive
// kArchive on the hard disk, and the game's file manager over it, installed as the game's. A target
// writes its input under one of the names (or as the archive) and hands the game the path it would
// use.
class CFuzzData {
public:
    static constexpr const char* kArchive = "0.BF";

    explicit CFuzzData(const std::vector<std::string>& names, const std::vector<std::string>& packed = {});
    ~CFuzzData();
    CFuzzData(const CFuzzData&) = delete;
    CFuzzData& operator=(const CFuzzData&) = delete;

    // Installs the file manager as the game's afresh: the install list is read again, so an archive
    // written since is opened anew.
    void Install();

    // Writes `bytes` as the data file `name` and returns the path the game opens it by.
    std::string Put(const std::string& name, std::string_view bytes);
    static std::string GamePath(const std::string& name) { return "C:\\" + name; }
    // Aborts (a finding) when the input left a file or an archive entry open.
    void CheckClosed(const char* what);

    CTempDir dir;
    CFileManager files;

private:
    std::string m_installList;
};

// Inputs of several files: the parts joined with a separator that mutations may keep or break.
// Missing parts read as empty.
inline constexpr std::string_view kFuzzSeparator = "\n--8<--\n";
std::vector<std::string_view> SplitFuzzInput(const std::uint8_t* data, std::size_t size, std::size_t parts);
std::string JoinFuzzInput(const std::vector<std::string>& parts);
