// The game's texts by numeric id, read one at a time from the string file.
//
// Only the id table is kept in memory; the file stays open. A returned text belongs to the
// manager and is valid until the next GetString or Destroy. An unknown id gives the text of id 1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

class CFileManager;

class CStringManager {
public:
    static constexpr const char* kSignature = "MB";
    static constexpr const char* kVersion = "v01.00.00";
    static constexpr std::int64_t kHeaderSize = 19;
    static constexpr std::int64_t kEntrySize = 12;
    static constexpr std::uint32_t kFallbackId = 1;

    CStringManager();
    ~CStringManager();
    CStringManager(const CStringManager&) = delete;
    CStringManager& operator=(const CStringManager&) = delete;

    bool Create(const char* path);
    const char* GetString(std::uint32_t id);
    void Destroy();

private:
    struct Entry {
        // From the start of the file.
        std::int64_t offset = 0;
        std::uint32_t length = 0;
    };

    bool ReadExactly(void* buffer, std::size_t size);
    void CloseFile();

    std::uint32_t m_base = 0;
    std::map<std::uint32_t, Entry> m_table;
    // 0 when no file is open (handles start at 1).
    int m_handle = 0;
    CFileManager* m_files = nullptr;
    std::unique_ptr<char[]> m_text;
};
