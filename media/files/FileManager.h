// Opens data files by name through the install list: from a numbered archive on the hard disk or
// a disc, or loose in the install directory. An open file is an integer handle, counted up from 1
// and never reused.
//
// Only the name after the path's last backslash counts; it is looked up without regard to case.
// Archives are opened the first time one of their files is needed and stay open until Reset.
// The sound timer thread reads through the table of open files while the main thread opens and
// closes others, so the table is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/archive/BigFile.h"
#include "media/files/OpenFileRecord.h"

// Asks the player for a disc (0-based) and returns once it is in the drive at the CD path.
using CdRequestCallback = void (*)(int disc, void* user);

struct BigFileLocation {
    // 0-based disc, or CFileManager::kHardDisk when the archive lies in the root path.
    std::uint8_t disc = 0;
    // Created the first time a file of the archive is opened; kept, even when opening it failed.
    std::unique_ptr<CBigFile> archive;
};

class CFileManager {
public:
    // A row's disc that is the hard disk, a file's BigFile number that means loose in the root
    // path, and the current disc when none is known.
    static constexpr std::uint8_t kHardDisk = 255;
    static constexpr std::uint8_t kLoose = 255;
    static constexpr std::uint8_t kNoDisc = 255;
    static constexpr int kArchiveHandles = 256;
    // Longest name in the install list, and longest name part of a path to open.
    static constexpr std::size_t kMaxListedName = 255;
    static constexpr std::size_t kMaxFileName = 259;
    // Rows are numbered by a byte, and 255 means loose: at most 255 archives.
    static constexpr std::size_t kMaxBigFiles = 255;

    static constexpr const char* kArchiveFolder = "data\\";
    static constexpr const char* kArchiveExtension = ".BF";

    CFileManager();
    ~CFileManager();
    CFileManager(const CFileManager&) = delete;
    CFileManager& operator=(const CFileManager&) = delete;

    // Resets everything (paths and callback included), then reads the install list. A name that is
    // not a plain file name and an archive past the 255th are skipped, each with a log line.
    bool LoadInstallList(const char* path);
    // Lists `name` in BigFile `number` (kLoose: loose in the root path). False for a number with no
    // row, and for a name that is not a plain file name.
    bool AddFile(const char* name, int number);

    void SetCdRequestCallback(CdRequestCallback callback, void* user);
    // Appends a backslash unless the path ends with one or is empty.
    void SetRootPath(const char* path);
    void SetCdPath(const char* path);
    // `n` is 1-based.
    void SetCurrentCd(int n);

    // Mode is a stdio mode ("rb", "rt", "wb", ...). A handle is given out even when the open fails.
    bool Open(int* handle, const char* path, const char* mode);
    void Close(int handle);
    std::size_t Read(int handle, void* buffer, std::size_t size);
    // Bytes written to a plain file; 0 for nothing to write or an archive entry; -1 for an unknown handle.
    std::int64_t Write(int handle, const void* buffer, std::size_t size);
    bool PutChar(int handle, int byte);
    // The record's Seek, Tell and GetSize under the table's lock, so that a close or a reset on
    // another thread cannot free the record during the call. False or -1 for an unknown handle.
    bool Seek(int handle, std::int64_t offset, int origin);
    std::int64_t Tell(int handle);
    std::int64_t GetSize(int handle);
    // Null for an unknown handle. The record is only safe to use on the thread that closes it.
    OpenFileRecord* GetOpenFile(int handle);
    // Files and archive entries open now.
    std::size_t GetOpenFileCount();
    // Closes every file and archive and forgets the install list, the paths and the callback.
    // Handle numbers go on counting.
    void Reset();
    // Logs "Start", one "+" per open plain file, then "End".
    void DumpOpenFiles();
    // The path of the last open that failed since the last clear; empty when none did. The game
    // names it when a page it starts is refused for a missing file.
    std::string GetLastFailedOpen();
    void ClearLastFailedOpen();

    const std::string& GetRootPath() const { return m_rootPath; }
    const std::string& GetCdPath() const { return m_cdPath; }
    int GetCurrentCd() const { return m_currentCd; }

private:
    bool OpenFromInstall(OpenFileRecord& record, const char* path, const char* mode);
    bool OpenDevelopment(OpenFileRecord& record, const char* path, const char* mode);
    void CallCdRequest(std::uint8_t disc);

    std::string m_rootPath;
    std::string m_cdPath;
    // Upper-cased file name -> the BigFile numbers that hold it, in install-list order.
    std::map<std::string, std::vector<std::uint8_t>> TabFileLocation;
    // Indexed by BigFile number.
    std::vector<BigFileLocation> TabBigFileLocation;
    std::map<int, std::unique_ptr<OpenFileRecord>> m_openFiles;
    std::uint8_t m_currentCd = kNoDisc;
    CdRequestCallback m_cdRequest = nullptr;
    void* m_cdRequestUser = nullptr;
    int m_nextHandle = 1;
    std::string m_lastFailedOpen;
    bool m_development = false;
    // Guards the table of open files.
    std::mutex m_openFilesLock;
};
