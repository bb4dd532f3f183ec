#include "game/script/ScriptLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "lua32/Api.h"
#include "lua32/LuaApi.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"

namespace {

// Longest part of the path that names the chunk.
constexpr std::size_t kChunkNamePath = 258;

// Closes the handle it holds when it goes.
class CFileHandle {
public:
    explicit CFileHandle(CFileManager& files) : m_files(files) {}
    ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool Open(const char* path, const char* mode) {
        Close();
        return m_files.Open(&m_handle, path, mode);
    }
    void Close() {
        if (m_handle != 0)
            m_files.Close(m_handle);
        m_handle = 0;
    }
    int Get() const { return m_handle; }

private:
    CFileManager& m_files;
    int m_handle = 0;
};

// The first byte of the file, leaving the position where it was; -1 when none.
int PeekFirstByte(CFileManager& files, int handle) {
    OpenFileRecord* record = files.GetOpenFile(handle);
    if (!record)
        return -1;
    std::int64_t position = record->Tell();
    unsigned char byte = 0;
    int first = record->Read(&byte, 1) == 1 ? byte : -1;
    record->Seek(position, SEEK_SET);
    return first;
}

} // namespace

ChunkReader* ChunkReaderOpen(ChunkReader* reader, int handle, const char* chunkName) {
    if (!reader || handle == 0)
        return nullptr;
    reader->count = 0;
    reader->cursor = reader->buffer;
    reader->fill = ChunkReaderFill;
    reader->handle = handle;
    reader->chunkName = chunkName;
    return reader;
}

int ChunkReaderFill(ChunkReader* reader) {
    CFileManager* files = GetFileManager();
    OpenFileRecord* record = files ? files->GetOpenFile(reader->handle) : nullptr;
    if (!record || record->IsEof())
        return -1;
    std::size_t got = record->Read(reader->buffer, sizeof reader->buffer);
    if (got == 0)
        return -1;
    reader->count = static_cast<std::int32_t>(got) - 1;
    reader->cursor = reader->buffer + 1;
    return reader->buffer[0];
}

namespace {

int RunFile(const char* path) {
    CFileManager* files = GetFileManager();
    if (!path || !files)
        return 2;
    CFileHandle file(*files);
    if (!file.Open(path, "r"))
        return 2;
    // Appended rather than concatenated: GCC 12 warns of a false overlap in "@" + substr.
    std::string chunkName = "@";
    chunkName.append(path, std::min(std::strlen(path), kChunkNamePath));
    int first = PeekFirstByte(*files, file.Get());
    if (first == 27 && !file.Open(path, "rb"))
        return 2;

    ChunkReader reader;
    if (!ChunkReaderOpen(&reader, file.Get(), chunkName.c_str()))
        return 2;
    // The language reads the file block by block as it compiles source (precompiled chunks are
    // gathered, then run one after the other, each before the next is loaded). The file manager's
    // text mode has turned CR LF into LF already. The file closes once read, before the script
    // runs: a script that runs files in turn holds no handle of its own.
    auto blocks = [&reader, &file]() {
        if (ChunkReaderFill(&reader) == -1) {
            file.Close();
            return std::string_view();
        }
        std::string_view block(reinterpret_cast<const char*>(reader.buffer),
                               static_cast<std::size_t>(reader.count) + 1);
        reader.count = 0;
        return block;
    };
    try {
        return lua32::DoReader(blocks, chunkName, false);
    } catch (const CScriptError&) {
        return 1; // reported already
    }
}

} // namespace

int lua_dofile(const char* path) {
    try {
        return RunFile(path);
    } catch (const std::bad_alloc&) {
        // its own set-up refused (the file's open, the chunk's name), as 3.2.2's load would be
        return lua32::RefusedLoad();
    }
}
