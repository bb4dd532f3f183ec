// The directory tree of an archive, its header values, the last error and the archive's lock.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// An entry's 12-byte file record.
struct BigFileRecord {
    std::uint32_t size = 0;
    // 0: the bytes are stored as they are; otherwise the length of the compressed stream.
    std::uint32_t packedSize = 0;
    // From the archive's data base.
    std::uint32_t offset = 0;
};

struct BigFileDirectory;

struct BigFileEntry {
    std::string name;
    std::uint32_t flags = 0;
    std::unique_ptr<BigFileDirectory> directory;
    std::unique_ptr<BigFileRecord> record;
};

struct BigFileDirectory {
    // Sorted by name without regard to case; equal names keep their order of arrival.
    std::vector<BigFileEntry> entries;
    BigFileDirectory* parent = nullptr;
};

class CBigFileTree {
public:
    static constexpr int kLibraryVersion = 2070;
    static constexpr int kStackDepth = 256;

    static constexpr std::uint32_t kFlagDirectory = 0x1;
    static constexpr std::uint32_t kFlagFile = 0x2;

    static constexpr int kErrorOpen = -5100;
    static constexpr int kErrorRead = -5110;
    static constexpr int kErrorMemory = -5120;
    static constexpr int kErrorArgument = -5360;
    static constexpr int kErrorStackOverflow = -5500;
    static constexpr int kErrorStackUnderflow = -5510;
    static constexpr int kErrorSignature = -5530;
    static constexpr int kErrorPosition = -5540;
    static constexpr int kErrorLock = -5560;
    static constexpr int kErrorStream = -5570;
    static constexpr int kErrorTextMode = -5580;

    // Details of kErrorRead while the header and the tree are read.
    static constexpr int kReadCount = 1;
    static constexpr int kReadNameLength = 2;
    static constexpr int kReadName = 3;
    static constexpr int kReadFlags = 4;
    static constexpr int kReadRecord = 5;

    CBigFileTree();
    virtual ~CBigFileTree();
    CBigFileTree(const CBigFileTree&) = delete;
    CBigFileTree& operator=(const CBigFileTree&) = delete;

    virtual void Free();
    // Clears the path, the counters, the header values, the tree, the stack and the error.
    virtual void Reset();
    // 1, after a warning box when the caller was built against another library version.
    virtual int Init(int version);
    virtual int SetName(const char* path);
    // Frees the tree and the path and clears the open flag.
    virtual int FreeTree();

    int GetLastError() const { return m_error; }
    int GetLastErrorDetail() const { return m_errorDetail; }
    bool IsOpen() const { return m_open; }

    // Entries of one kind: a directory has flag bit 0; a file has flag bit 1 (and is no directory).
    static bool IsDirectoryEntry(const BigFileEntry& entry) { return (entry.flags & kFlagDirectory) != 0; }
    static bool IsFileEntry(const BigFileEntry& entry) {
        return (entry.flags & kFlagDirectory) == 0 && (entry.flags & kFlagFile) != 0;
    }
    // Binary search of `name` (without case) among the entries of one kind; null when absent.
    static BigFileEntry* FindEntry(BigFileDirectory* directory, const std::string& name, bool wantDirectory);

protected:
    void SetError(int code, int detail);
    // Puts a directory's entries in name order (equal names keep their order of arrival); false when
    // two entries have the same name and kind.
    static bool SortEntries(BigFileDirectory* directory);
    int PushDirectory();
    int PopDirectory();

    std::string m_path;
    std::unique_ptr<BigFileDirectory> m_root;
    BigFileDirectory* m_current = nullptr;
    std::uint32_t m_directoryCount = 0;
    std::uint32_t m_fileCount = 0;
    std::uint32_t m_dataBase = 0;
    std::uint32_t m_treeOffset = 0;
    // Where the last stored-entry read left the archive file; kUnknownPosition otherwise.
    static constexpr std::int64_t kUnknownPosition = -1;
    std::int64_t m_archivePosition = kUnknownPosition;
    std::array<BigFileDirectory*, kStackDepth> m_stack{};
    int m_stackDepth = 0;
    bool m_open = false;
    int m_error = 0;
    int m_errorDetail = 0;
    FILE* m_traceFile = nullptr;
    // Every operation on an entry handle runs inside it; it is re-entered by the mode switch.
    std::recursive_mutex m_lock;
};
