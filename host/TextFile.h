// A file read in text mode: each CR LF comes as one LF (CTextMode), while positions stay offsets in
// the file. The calls are stdio's, with the answers a text stream gives; the file keeps its own
// buffer, position and bytes put back, and reads the file by its descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "textmode/TextMode.h"

class CTextFile {
public:
    // Opens the Linux path `path` to read, and also to write when `update` (mode "r+"). Null when it
    // cannot be opened.
    static std::unique_ptr<CTextFile> Open(const std::string& path, bool update);
    ~CTextFile();
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    // As fread: up to `size` bytes of text, fewer at the end of the file or on an error. Once a read
    // has met the end, nothing more is read until ClearError, UngetChar or Seek. The first read
    // makes the buffer: refused, it throws std::bad_alloc (as a load refused memory, not a short
    // file).
    std::size_t Read(void* buffer, std::size_t size);
    // As fgetc: the next byte (0 to 255), or EOF.
    int GetChar();
    // As ungetc: `byte` is read first by the next read (the byte put back last first of all), and the
    // end is forgotten. EOF for EOF.
    int UngetChar(int byte);
    // As ftell: the offset in the file of the next byte of text. Put back, the byte just read goes
    // back to where it starts (before its CR LF); other bytes put back count one each.
    std::int64_t Tell() const;
    // As fseek, from SEEK_SET, SEEK_CUR (Tell) or SEEK_END: false for a position before the start.
    // The end, the bytes put back and a CR held are forgotten.
    bool Seek(std::int64_t offset, int origin);
    // As fwrite to a file opened to update: the bytes as they are, at the position. 0 when the file
    // was opened to read only.
    std::size_t Write(const void* buffer, std::size_t size);
    // The file's length in bytes, what was written included; -1 on an error.
    std::int64_t GetSize() const;
    // As feof and ferror.
    bool IsEof() const { return m_eof; }
    bool IsError() const { return m_error; }
    // As clearerr: forgets the end and the error, so that a read tries the file again.
    void ClearError() {
        m_eof = false;
        m_error = false;
    }

private:
    CTextFile(int descriptor, bool update) : m_descriptor(descriptor), m_update(update) {}
    // The offset of the next byte of the file to turn into text.
    std::int64_t FilePosition() const;
    // Moves the buffer to the file's bytes after those it holds: 1, or 0 at the end, -1 on an error.
    int Fill();

    int m_descriptor;
    bool m_update;
    // The file's bytes [m_bufferOffset, m_bufferOffset + m_end); those before m_begin are read.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::int64_t m_bufferOffset = 0;
    // The last fill read fewer bytes than asked: the file ended after them when it was read.
    bool m_filledShort = false;
    CTextMode m_mode;
    // Bytes put back, the next one to read last.
    std::string m_putBack;
    // Where the byte read last starts in the file, while it is known; and whether the one byte put
    // back is that byte.
    std::int64_t m_lastStart = -1;
    int m_lastByte = -1;
    bool m_putBackIsLast = false;
    bool m_eof = false;
    bool m_error = false;
};
