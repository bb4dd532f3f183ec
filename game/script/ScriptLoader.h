// Script files read through the game's file manager: from the data archives or from disk, like
// every other data file. A file holds source in the 3.2 dialect, or chunks precompiled by the 3.2
// compiler (first byte 27).
#pragma once

#include <cstdint>

// The reader's state: a 256-byte block of the open file and the bytes of it not yet handed out.
struct ChunkReader {
    static constexpr int kBlockSize = 256;

    std::int32_t count = 0;                // bytes left in `buffer` after the one returned last
    const unsigned char* cursor = nullptr; // next byte of `buffer` to hand out
    int (*fill)(ChunkReader* reader) = nullptr;
    std::int32_t handle = 0; // the file manager's handle of the open file
    const char* chunkName = nullptr;
    unsigned char buffer[kBlockSize] = {};

    // The next byte (0 to 255), or -1 at the end of the file.
    int Next() {
        if (count > 0) {
            --count;
            return *cursor++;
        }
        return fill(this);
    }
};

// Null when `handle` is 0; otherwise an empty reader of that handle.
ChunkReader* ChunkReaderOpen(ChunkReader* reader, int handle, const char* chunkName);
// Reads the next block and returns its first byte; -1 at the end of the file, when nothing came or
// when the handle names no open file.
int ChunkReaderFill(ChunkReader* reader);

// Runs a script file: 0 when it was read and ran, 1 when the language reported an error while
// loading or running it, 2 when it cannot be opened (null path, no file manager, not found). The
// chunk is named "@" and the path (cut to 258 characters) in the language's messages. The file is
// read in 256-byte blocks.
int lua_dofile(const char* path);
