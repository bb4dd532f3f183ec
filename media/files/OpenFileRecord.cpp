#include "media/files/OpenFileRecord.h"

#include <stdio_ext.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "host/FilePath.h"
#include "media/archive/BigFile.h"

std::size_t OpenFileRecord::Read(void* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return 0;
    if (file)
        return HostFread(buffer, size, file.get());
    if (!archive || entryHandle < 0)
        return 0;
    auto chunk =
        static_cast<std::uint32_t>(std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
    std::uint32_t got = 0;
    if (!archive->Read(entryHandle, buffer, chunk, &got))
        return 0;
    return got;
}

bool OpenFileRecord::Seek(std::int64_t offset, int origin) {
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
    if (file)
        return std::ftell(file.get());
    if (!archive || entryHandle < 0)
        return -1;
    return archive->Tell(entryHandle);
}

std::int64_t OpenFileRecord::GetSize() {
    if (file) {
        // What is still in the write buffer belongs to the file.
        if (__fpending(file.get()) > 0 && std::fflush(file.get()) != 0)
            return -1;
        int descriptor = ::fileno(file.get());
        struct stat st {};
        if (descriptor >= 0 && ::fstat(descriptor, &st) == 0)
            return static_cast<std::int64_t>(st.st_size);
        // A text-mode stream has no descriptor of its own: measure it by seeking.
        long here = std::ftell(file.get());
        bool eof = std::feof(file.get()) != 0;
        if (here < 0 || std::fseek(file.get(), 0, SEEK_END) != 0)
            return -1;
        long end = std::ftell(file.get());
        std::fseek(file.get(), here, SEEK_SET);
        if (eof)
            std::fgetc(file.get());
        return end;
    }
    if (!archive || entryHandle < 0)
        return -1;
    return archive->GetSize(entryHandle);
}

bool OpenFileRecord::IsEof() {
    if (file)
        return std::feof(file.get()) != 0;
    if (!archive || entryHandle < 0)
        return true;
    return archive->IsEof(entryHandle) != 0;
}
