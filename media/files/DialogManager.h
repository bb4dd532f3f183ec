// Spoken dialogue lines by numeric id: the subtitle text and the voice file's name.
//
// The index is kept in memory and each line is read from the open file when asked for. The texts
// belong to the manager and are valid until the next GetDialog, FreeBuffers or Destroy. An unknown
// id gives the line of id 1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

class CFileManager;

class CDialogManager {
public:
    static constexpr const char* kSignature = "DLG";
    static constexpr const char* kVersion = "v01.00.00";
    static constexpr std::int64_t kHeaderSize = 20;
    static constexpr std::int64_t kEntrySize = 16;
    static constexpr std::uint32_t kFallbackId = 1;

    // Elements of the pair GetDialog returns.
    static constexpr int kText = 0;
    static constexpr int kVoice = 1;

    CDialogManager();
    ~CDialogManager();
    CDialogManager(const CDialogManager&) = delete;
    CDialogManager& operator=(const CDialogManager&) = delete;

    bool Create(const char* path);
    // Element kText is the subtitle, element kVoice the voice file's name; null on failure.
    const char* const* GetDialog(std::uint32_t id);
    void FreeBuffers();
    void Destroy();

private:
    struct Entry {
        // From the start of the file.
        std::uint32_t offset = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t textLength = 0;
    };

    bool ReadExactly(void* buffer, std::size_t size);
    void CloseFile();

    // Read from the header and kept; nothing uses it.
    std::uint32_t m_keptValue = 0;
    std::map<std::uint32_t, Entry> m_index;
    int m_handle = 0;
    CFileManager* m_files = nullptr;
    std::unique_ptr<char[]> m_text;
    std::unique_ptr<char[]> m_voice;
    const char* m_pair[2] = {nullptr, nullptr};
};
