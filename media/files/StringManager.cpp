/*
 * Loads the id table of a string file, then fetches single texts from the file, which stays open.
 * Create takes the game's file manager, checks the 19 header bytes (2 signature, 9 version, 4
 * base, 4 count) and reads 12-byte entries of id, offset and length. GetString uses the same
 * manager and handle, so that manager must outlive this object or at least its Destroy.
 */
#include "media/files/StringManager.h"

#include <cstring>
#include <new>

#include "engine/platform/DebugLog.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"

namespace {

constexpr const char* kArgumentError = "Erreur ( CStringManager \\ Create ) : Argument invalide !";
constexpr const char* kOpenError = "Erreur ( CStringManager \\ Create ) : Ouverture de fichier impossible !";
constexpr const char* kSignatureReadError =
    "Erreur ( CStringManager \\ Create ) : Lecture signature impossible !";
constexpr const char* kSignatureError = "Erreur ( CStringManager \\ Create ) : Signature invalide !";
constexpr const char* kVersionError = "Erreur ( CStringManager \\ Create ) : Version invalide !";
constexpr const char* kBaseError = "Erreur ( CStringManager \\ Create ) : Lecture offset debut de chaine !";
constexpr const char* kTableError = "Erreur ( CStringManager \\ Create ) : Lecture taille de la fat !";

// Puts the value together from single bytes, low byte first, so neither alignment nor the
// machine's byte order matters: 10 27 00 00 (hex) gives 10000.
std::uint32_t Little32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool Fail(const char* line) {
    DebugLogWrite(line);
    return false;
}

} // namespace

CStringManager::CStringManager() = default;

CStringManager::~CStringManager() {
    Destroy();
}

// A short read counts as a failure.
bool CStringManager::ReadExactly(void* buffer, std::size_t size) {
    return m_files->Read(m_handle, buffer, size) == size;
}

// The handle goes back to 0, so a second call does nothing.
void CStringManager::CloseFile() {
    if (m_files && m_handle != 0)
        m_files->Close(m_handle);
    m_handle = 0;
}

// A null or empty path is refused before anything changes, so an earlier table and file survive
// it. Every later failure comes after they have been dropped.
bool CStringManager::Create(const char* path) {
    if (!path || !*path)
        return Fail(kArgumentError);
    m_table.clear();
    // The old handle belongs to the old manager, so it is closed before m_files is replaced.
    CloseFile();
    m_files = GetFileManager();
    if (!m_files)
        return Fail(kOpenError);
    // The file stays open, also after a failure below, until Destroy.
    if (!m_files->Open(&m_handle, path, "rb"))
        return Fail(kOpenError);

    char signature[2];
    char version[9];
    // Both reads are made before either is judged. A file of just "MB" therefore reports an
    // unreadable signature, because the version read gives 0 bytes.
    std::size_t gotSignature = m_files->Read(m_handle, signature, sizeof signature);
    std::size_t gotVersion = m_files->Read(m_handle, version, sizeof version);
    if (gotSignature == 0 || gotVersion == 0)
        return Fail(kSignatureReadError);
    if (gotSignature != sizeof signature || std::memcmp(signature, kSignature, 2) != 0)
        return Fail(kSignatureError);
    if (gotVersion != sizeof version || std::memcmp(version, kVersion, 9) != 0)
        return Fail(kVersionError);

    std::uint8_t word[4];
    if (!ReadExactly(word, 4))
        return Fail(kBaseError);
    m_base = Little32(word);
    if (!ReadExactly(word, 4))
        return Fail(kTableError);
    std::uint32_t count = Little32(word);
    // The table must fit in the file before anything is read or kept for it.
    OpenFileRecord* record = m_files->GetOpenFile(m_handle);
    // A file of 49 bytes has 30 after the header, so a count of 2 (24 bytes) passes and 3 (36
    // bytes) fails. The product is taken in 64 bits, so a huge count cannot wrap around, and an
    // unknown size of -1 fails the first comparison.
    std::int64_t fileSize = record ? record->GetSize() : -1;
    if (fileSize < kHeaderSize || static_cast<std::int64_t>(count) * kEntrySize > fileSize - kHeaderSize)
        return Fail(kTableError);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t entry[kEntrySize];
        if (!ReadExactly(entry, sizeof entry))
            return Fail(kTableError);
        std::uint32_t id = Little32(entry);
        // Offsets in the file count from the base; the sum is kept in 64 bits. A repeated id
        // overwrites the earlier entry.
        m_table[id] = Entry{static_cast<std::int64_t>(m_base) + Little32(entry + 4), Little32(entry + 8)};
    }
    return true;
}

const char* CStringManager::GetString(std::uint32_t id) {
    auto found = m_table.find(id);
    if (found == m_table.end())
        found = m_table.find(kFallbackId);
    // The previous text goes first, so its pointer is dead even when this call returns null.
    m_text.reset();
    if (found == m_table.end() || !m_files)
        return nullptr;
    const Entry& entry = found->second;
    OpenFileRecord* record = m_files->GetOpenFile(m_handle);
    if (!record)
        return nullptr;
    // A text that does not lie inside the file is not read, and nothing is allocated for it.
    std::int64_t fileSize = record->GetSize();
    // A text that ends exactly at the file's end passes. A size of -1 is refused here too, as the
    // sum is at least 0.
    if (entry.offset + static_cast<std::int64_t>(entry.length) > fileSize)
        return nullptr;
    // One byte more than the text, for the terminator; when memory runs out the result is null
    // instead of an exception.
    m_text.reset(new (std::nothrow) char[static_cast<std::size_t>(entry.length) + 1]);
    if (!m_text)
        return nullptr;
    m_text[entry.length] = '\0';
    if (!record->Seek(entry.offset, SEEK_SET))
        return nullptr;
    // An empty text needs no read and gives "", not null.
    if (entry.length > 0 && record->Read(m_text.get(), entry.length) != entry.length)
        return nullptr;
    return m_text.get();
}

// m_files is kept, but with the table empty GetString finds nothing and returns null.
void CStringManager::Destroy() {
    CloseFile();
    m_table.clear();
    m_text.reset();
}
