/*
 * Passes each file operation to the one source the record holds, asked in a fixed order: text
 * file, stdio file, archive entry. OpenPlain fills one of the first two; the archive and its entry
 * handle are set from outside. Reading works on all three sources, writing only on the plain ones.
 */
#include "media/files/OpenFileRecord.h"

#include <stdio_ext.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "host/FilePath.h"
#include "media/archive/BigFile.h"

bool OpenFileRecord::OpenPlain(const char* path, const char* mode) {
    if (HostReadsText(mode)) {
        text = HostOpenText(path, mode);
        return text != nullptr;
    }
    file.reset(HostFopen(path, mode));
    return file != nullptr;
}

std::size_t OpenFileRecord::Read(void* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return 0;
    if (text)
        return text->Read(buffer, size);
    if (file)
        return std::fread(buffer, 1, size, file.get());
    if (!archive || entryHandle < 0)
        return 0;
    // The archive counts in 32 bits. A larger request is shortened to 4294967295 bytes, and the
    // caller learns the real number from the result.
    auto chunk =
        static_cast<std::uint32_t>(std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
    std::uint32_t got = 0;
    // A failed archive read gives 0, the same as the end of the data.
    if (!archive->Read(entryHandle, buffer, chunk, &got))
        return 0;
    return got;
}

// For an archive entry the sign is turned when counting from the end: in an entry of 100 bytes,
// offset -10 is passed on as 10 and means position 90. An origin other than the three of fseek is
// refused for an entry.
bool OpenFileRecord::Seek(std::int64_t offset, int origin) {
    if (text)
        return text->Seek(offset, origin);
    if (file)
        return std::fseek(file.get(), static_cast<long>(offset), origin) == 0;
    if (!archive || entryHandle < 0)
        return false;
    // The archive counts an offset from the end backwards.
    if (origin == SEEK_END)
        return archive->Seek(entryHandle, -offset, 2) != 0;
    if (origin != SEEK_SET && origin != SEEK_CUR)
        return false;
    return archive->Seek(entryHandle, offset, origin) != 0;
}

std::int64_t OpenFileRecord::Tell() {
    if (text)
        return text->Tell();
    if (file)
        return std::ftell(file.get());
    if (!archive || entryHandle < 0)
        return -1;
    return archive->Tell(entryHandle);
}

std::int64_t OpenFileRecord::GetSize() {
    if (text)
        return text->GetSize();
    if (file) {
        // What is still in the write buffer belongs to the file.
        if (__fpending(file.get()) > 0 && std::fflush(file.get()) != 0)
            return -1;
        // fstat leaves the file position alone, unlike a seek to the end and back. It sees only
        // what has reached the system, hence the flush before it.
        struct stat st {};
        if (::fstat(::fileno(file.get()), &st) != 0)
            return -1;
        return static_cast<std::int64_t>(st.st_size);
    }
    if (!archive || entryHandle < 0)
        return -1;
    return archive->GetSize(entryHandle);
}

bool OpenFileRecord::IsEof() {
    if (text)
        return text->IsEof();
    if (file)
        return std::feof(file.get()) != 0;
    // With nothing open the answer is true, so a loop that reads until the end stops.
    if (!archive || entryHandle < 0)
        return true;
    return archive->IsEof(entryHandle) != 0;
}

std::size_t OpenFileRecord::Write(const void* buffer, std::size_t size) {
    if (text)
        return text->Write(buffer, size);
    return file ? std::fwrite(buffer, 1, size, file.get()) : 0;
}

bool OpenFileRecord::PutChar(int byte) {
    if (text) {
        // Only the low byte is written, as fputc does: 0x141 writes 0x41.
        const auto c = static_cast<unsigned char>(byte);
        return text->Write(&c, 1) == 1;
    }
    return file && std::fputc(byte, file.get()) != EOF;
}
