// An open ".BF" archive: its tree in memory and small integer handles on its entries.
//
// Operations return 1 for success and 0 for failure and keep the last error (code, detail).
// Every operation on an entry handle holds the archive's lock: the sound timer thread reads
// streamed entries while the main thread reads others.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/Win32Types.h"
#include "media/archive/BigFileStream.h"
#include "media/archive/BigFileTree.h"

class CBigFile : public CBigFileTree {
public:
    static constexpr int kModeBinary = 0x8000;
    static constexpr int kModeText = 0x4000;
    // OpenArchive flag: no stdio buffering on the archive file.
    static constexpr int kOpenUnbuffered = 0x1;

    // The fixed start of every archive: signature, separator, version, 0x1A.
    static constexpr const char* kSignature = "TarnBF";
    static constexpr const char* kFormatVersion = "2.02.0";
    static constexpr const char* kHeaderText = "TarnBF - 2.02.0";
    static constexpr int kHeaderSize = 32;
    // Longest entry name accepted from an archive, and deepest nesting of its directories.
    static constexpr std::uint32_t kMaxNameLength = 255;
    static constexpr int kMaxDepth = kStackDepth;

    // Handles 1 to handleCount - 1 are given out.
    explicit CBigFile(int handleCount);
    ~CBigFile() override;

    void Free() override;
    int Init(int version) override;
    // In an archive object, freeing the tree closes the archive.
    int FreeTree() override { return CloseArchive(); }

    virtual int OpenArchive(const char* path, int flags);
    int CloseArchive();

    // Mode kModeBinary, or any other value for text. A compressed entry cannot be read as text.
    int Open(const char* path, int* handle, int mode);
    int Read(int handle, void* buffer, std::uint32_t size, std::uint32_t* bytesRead);
    std::uint32_t GetSize(int handle);
    // Bytes from the entry's start; -1 for a handle that is not open.
    std::int64_t Tell(int handle);
    // Origin 0 from the start, 1 from the current position, 2 back from the end.
    int Seek(int handle, std::int64_t offset, int origin);
    // 1 once a read went past the end (and for a handle that is not open).
    int IsEof(int handle);
    int Close(int handle);

    // Writes the trace of opens, reads and closes to `file`; null turns it off.
    void SetTrace(FILE* file);

private:
    struct EntryRecord {
        BigFileRecord file;
        // Absolute position in the archive file (decoded bytes for a compressed entry).
        std::int64_t position = 0;
        // offset + size, from the data base.
        std::int64_t end = 0;
        bool eof = false;
        int mode = kModeBinary;
        std::unique_ptr<CBigFileStream> stream;
        // data base + offset.
        std::int64_t start = 0;
        // The stream's own file position after its last read or seek.
        std::int64_t streamFilePosition = 0;
    };

    EntryRecord* Lookup(int handle);
    int SetFileMode(int mode);
    int ReadHeader();
    int ReadListing(BigFileDirectory* directory, int depth);
    bool ReadWord(std::uint32_t* value);
    int ReadStored(EntryRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* delivered);
    void Trace(const char* event);
    void CloseHandles();

    FILE* m_file = nullptr;
    std::vector<std::unique_ptr<EntryRecord>> m_handles;
    int m_handleCount = 0;
    int m_fileMode = kModeBinary;
    bool m_trace = false;
    DWORD m_createdMs = 0;
    // The archive's length: it bounds the tree being read and what compressed entries may state.
    std::int64_t m_fileLength = 0;
};
