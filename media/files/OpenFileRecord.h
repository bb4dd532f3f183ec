// One open data file: a plain file (a stdio file, or a file read in text mode) or an entry of an
// archive, read the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "host/TextFile.h"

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
    // The plain file (owned): `text` when it is read in text mode, else `file`; both null for an
    // archive entry.
    std::unique_ptr<FILE, CStdioCloser> file;
    std::unique_ptr<CTextFile> text;

    // Opens the plain file at `path` with the stdio mode `mode`; false when it cannot be opened.
    bool OpenPlain(const char* path, const char* mode);
    bool IsPlain() const { return file || text; }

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
    // Bytes written to a plain file; 0 for an archive entry.
    std::size_t Write(const void* buffer, std::size_t size);
    // True when the byte was written to a plain file.
    bool PutChar(int byte);
};
