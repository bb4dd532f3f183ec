/*
 * Loads the index of a dialogue file, then reads single lines from the file on request. Create
 * checks the header, copies the index into m_index and leaves the file open, because GetDialog
 * seeks in that same file for each line. Each GetDialog call replaces the two buffers behind the
 * returned pair. Destroy closes the file and empties the index, after which GetDialog finds
 * nothing.
 */
#include "media/files/DialogManager.h"

#include <cstring>
#include <new>

#include "media/files/FileManager.h"
#include "media/files/GameServices.h"

namespace {

std::uint32_t Little32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

CDialogManager::CDialogManager() = default;

CDialogManager::~CDialogManager() {
    Destroy();
}

bool CDialogManager::ReadExactly(void* buffer, std::size_t size) {
    return m_files->Read(m_handle, buffer, size) == size;
}

void CDialogManager::CloseFile() {
    if (m_files && m_handle != 0)
        m_files->Close(m_handle);
    m_handle = 0;
}

// The header is 3 bytes of signature, 9 of version and two 4-byte little-endian words, 20 bytes in
// all. A failure after the open leaves the handle in place; a later Create with a path, or
// Destroy, closes it.
bool CDialogManager::Create(const char* path) {
    if (!path || !*path)
        return false;
    m_index.clear();
    CloseFile();
    m_files = GetFileManager();
    if (!m_files || !m_files->Open(&m_handle, path, "rb"))
        return false;
    char signature[3];
    char version[9];
    if (!ReadExactly(signature, sizeof signature) || !ReadExactly(version, sizeof version))
        return false;
    if (std::memcmp(signature, kSignature, 3) != 0 || std::memcmp(version, kVersion, 9) != 0)
        return false;
    std::uint8_t word[4];
    if (!ReadExactly(word, 4))
        return false;
    m_keptValue = Little32(word);
    if (!ReadExactly(word, 4))
        return false;
    std::uint32_t count = Little32(word);
    if (count == 0)
        return true;
    // The index must fit in the file before anything is read or kept for it.
    OpenFileRecord* record = m_files->GetOpenFile(m_handle);
    std::int64_t fileSize = record ? record->GetSize() : -1;
    // The product is taken in 64 bits, so a huge count cannot wrap. Without a record the size is
    // -1, and any nonzero count is refused.
    if (static_cast<std::int64_t>(count) * kEntrySize > fileSize - kHeaderSize)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t entry[kEntrySize];
        if (!ReadExactly(entry, sizeof entry))
            return false;
        // On disk the order is id, name length, text length, offset. A repeated id overwrites the
        // earlier entry, so the last one wins.
        m_index[Little32(entry)] = Entry{Little32(entry + 12), Little32(entry + 4), Little32(entry + 8)};
    }
    return true;
}

const char* const* CDialogManager::GetDialog(std::uint32_t id) {
    // The fallback serves only ids absent from the index; a listed id whose line cannot be read
    // gives null.
    auto found = m_index.find(id);
    if (found == m_index.end())
        found = m_index.find(kFallbackId);
    FreeBuffers();
    if (found == m_index.end() || !m_files)
        return nullptr;
    const Entry& entry = found->second;
    OpenFileRecord* record = m_files->GetOpenFile(m_handle);
    if (!record || entry.nameLength == 0 || entry.textLength == 0)
        return nullptr;
    // A line that does not lie inside the file is not read, and nothing is allocated for it.
    std::int64_t end = static_cast<std::int64_t>(entry.offset) + entry.nameLength + entry.textLength;
    // The sum is made in 64 bits: offset 20 with lengths 0xFFFFFFF0 and 4 gives 0x100000008, where
    // 32 bits would wrap to 8 and pass. An end equal to the file size is accepted.
    if (end > record->GetSize())
        return nullptr;
    m_text.reset(new (std::nothrow) char[static_cast<std::size_t>(entry.textLength) + 1]);
    m_voice.reset(new (std::nothrow) char[static_cast<std::size_t>(entry.nameLength) + 1]);
    if (!m_text || !m_voice)
        return nullptr;
    m_text[entry.textLength] = '\0';
    m_voice[entry.nameLength] = '\0';
    if (!record->Seek(entry.offset, SEEK_SET))
        return nullptr;
    // The voice name lies directly before the text, so one seek serves both reads.
    if (record->Read(m_voice.get(), entry.nameLength) != entry.nameLength)
        return nullptr;
    if (record->Read(m_text.get(), entry.textLength) != entry.textLength)
        return nullptr;
    // The pair is filled only after both reads succeed; on an earlier return it stays null from
    // FreeBuffers.
    m_pair[kText] = m_text.get();
    m_pair[kVoice] = m_voice.get();
    return m_pair;
}

void CDialogManager::FreeBuffers() {
    m_text.reset();
    m_voice.reset();
    m_pair[kText] = nullptr;
    m_pair[kVoice] = nullptr;
}

void CDialogManager::Destroy() {
    CloseFile();
    m_index.clear();
    FreeBuffers();
}
