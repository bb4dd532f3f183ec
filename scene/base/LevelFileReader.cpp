/*
 * Turns the bytes of an open level file into numbers and texts. Numbers of four bytes go through
 * ReadWord, and a text is a length read as such a number followed by its bytes. Each read moves
 * the file position, so callers must read the fields in the order they were written. The file
 * manager is looked up on each call; without one, reads give 0 bytes and the position and size are
 * -1.
 */
#include "scene/base/LevelFileReader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/platform/DebugLog.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"

namespace {

std::size_t ReadBytes(int fileHandle, void* buffer, std::size_t size) {
    CFileManager* files = GetFileManager();
    if (!files)
        return 0;
    return files->Read(fileHandle, buffer, size);
}

OpenFileRecord* OpenFile(int fileHandle) {
    CFileManager* files = GetFileManager();
    return files ? files->GetOpenFile(fileHandle) : nullptr;
}

// Overwrites the low `read` bytes of the little-endian word.
std::uint32_t Overlay(std::uint32_t word, const std::uint8_t* bytes, std::size_t read) {
    // With word 0x55667788 and the two bytes 11 22, the first round gives 0x55667711 and the
    // second 0x55662211. `read` must not exceed 4, or the shift would leave the word.
    for (std::size_t i = 0; i < read; ++i) {
        word &= ~(0xFFu << (8 * i));
        word |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    return word;
}

bool ReadWord(int fileHandle, std::uint32_t& word) {
    std::uint8_t bytes[4] = {};
    std::size_t read = ReadBytes(fileHandle, bytes, sizeof bytes);
    // Passes the number of bytes read, not 4: the unread part of the buffer is zero and would wipe
    // the high bytes of the caller's value.
    word = Overlay(word, bytes, read);
    return read == sizeof bytes;
}

} // namespace

bool ReadLevelText(int fileHandle, std::string& text) {
    bool whole = false;
    return ReadLevelText(fileHandle, text, whole);
}

bool ReadLevelText(int fileHandle, std::string& text, bool& whole) {
    text.clear();
    std::int32_t length = 0;
    // The length starts at 0, so one cut short after the bytes 05 00 still reads as 5, with
    // `whole` false.
    whole = ReadLevelInt32(fileHandle, length);
    if (length <= 0)
        return true;
    // Checked before the buffer is allocated, so a damaged length cannot ask for up to 2 GB. The
    // position stays just behind the length.
    if (length > kMaxLevelTextLength) {
        char line[128];
        std::snprintf(line, sizeof line, "Erreur ( CLevel \\ Load ) : Texte trop long ( %d octets ) !",
                      static_cast<int>(length));
        DebugLogWrite(line);
        return false;
    }
    std::vector<char> bytes(static_cast<std::size_t>(length));
    std::size_t read = ReadBytes(fileHandle, bytes.data(), bytes.size());
    whole = whole && read == bytes.size();
    // Searches only the bytes that were read, since the rest of the buffer is zero. For "ab", a
    // zero byte and "cd" the text gets 2 characters, though all 5 bytes are consumed.
    const char* end = static_cast<const char*>(std::memchr(bytes.data(), 0, read));
    text.assign(bytes.data(), end ? static_cast<std::size_t>(end - bytes.data()) : read);
    return true;
}

bool ReadLevelInt32(int fileHandle, std::int32_t& value) {
    std::uint32_t word = static_cast<std::uint32_t>(value);
    bool whole = ReadWord(fileHandle, word);
    value = static_cast<std::int32_t>(word);
    return whole;
}

bool ReadLevelFloat(int fileHandle, float& value) {
    std::uint32_t word;
    // Copies the bits, as a cast would convert the number instead. Starting from the caller's bits
    // keeps the bytes that a short read does not reach.
    std::memcpy(&word, &value, sizeof word);
    bool whole = ReadWord(fileHandle, word);
    std::memcpy(&value, &word, sizeof value);
    return whole;
}

bool ReadLevelByte(int fileHandle, std::uint8_t& value) {
    return ReadBytes(fileHandle, &value, 1) == 1;
}

std::uint32_t ReadLevelCount(int fileHandle) {
    std::uint32_t count = 0;
    ReadWord(fileHandle, count);
    return count;
}

std::int64_t LevelFilePosition(int fileHandle) {
    OpenFileRecord* file = OpenFile(fileHandle);
    return file ? file->Tell() : -1;
}

std::int64_t LevelFileSize(int fileHandle) {
    OpenFileRecord* file = OpenFile(fileHandle);
    return file ? file->GetSize() : -1;
}

bool LevelFileSeek(int fileHandle, std::int64_t position) {
    OpenFileRecord* file = OpenFile(fileHandle);
    return file && position >= 0 && file->Seek(position, 0);
}

bool LevelDataLeft(int fileHandle) {
    OpenFileRecord* file = OpenFile(fileHandle);
    if (!file)
        return false;
    std::int64_t position = file->Tell();
    std::int64_t size = file->GetSize();
    // A negative position or size counts as nothing left, so a loop over the data ends.
    return position >= 0 && size >= 0 && position < size;
}
