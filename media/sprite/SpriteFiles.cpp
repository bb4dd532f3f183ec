/*
 * Serves the sprite library's read and close callbacks by passing the handle on to the given file
 * manager, after limiting each read to what the buffer holds.
 */
#include "media/sprite/SpriteFiles.h"

#include <algorithm>
#include <cstdint>

#include "media/files/FileManager.h"

int SpriteFileRead(int handle, void* buffer, int size, int capacity, CFileManager* files) {
    if (!files || !buffer || size < 0 || capacity <= 0)
        return 0;
    OpenFileRecord* record = files->GetOpenFile(handle);
    if (!record)
        return 0;
    std::int64_t wanted = std::min(size, capacity);
    if (size == 0) {
        const std::int64_t length = record->GetSize();
        const std::int64_t position = record->Tell();
        if (length < 0 || position < 0 || position >= length)
            return 0;
        wanted = length - position;
        // An oversized rest is refused before any read, so the position stays: 100 bytes left with
        // capacity 99 give 0.
        if (wanted > capacity)
            return 0;
    }
    return static_cast<int>(files->Read(handle, buffer, static_cast<std::size_t>(wanted)));
}

int SpriteFileClose(int handle, CFileManager* files) {
    if (!files)
        return -1;
    files->Close(handle);
    return 0;
}
