// One open data file: a plain stdio file or an entry of an archive, read the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

class CBigFile;

struct CStdioCloser {
    void operator()(FILE* file) const {
        if (file)
            std::fclose(file);
    }
};

struct OpenFileRecord {
    // The archive holding the entry (not owned); null for a plain file.
    CBigFile* archive = nullptr;
    // The archive's entry handle; -1 when none is open.
    int entryHandle = -1;
    // The plain file (owned); null for an archive entry.
    std::unique_ptr<FILE, CStdioCloser> file;

    // The reader that loaders share. Bytes read (0 when nothing is open or left).
    std::size_t Read(void* buffer, std::size_t size);
    // As fseek: origin 0 from the start, 1 from the current position, 2 from the end (offset added).
    // Positions are offsets in the file, also in text mode.
    bool Seek(std::int64_t offset, int origin);
    // Bytes from the start; -1 when nothing is open.
    std::int64_t Tell();
    // The file's length in bytes, what was written so far included; -1 when nothing is open.
    std::int64_t GetSize();
    // True once a read went past the end.
    bool IsEof();
};
