// One compressed archive entry: its decoder and a reader of the archive file with its own position.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "media/archive/BigFileDecoder.h"

class CBigFileStream {
public:
    static constexpr int kBufferSize = 16384;

    CBigFileStream();
    ~CBigFileStream();
    CBigFileStream(const CBigFileStream&) = delete;
    CBigFileStream& operator=(const CBigFileStream&) = delete;

    // The archive file must stand at the entry's first byte; the stream reads at most `packedSize`
    // bytes from there. 0 also for a stream whose size word claims more than those bytes can give.
    int Open(FILE* archive, std::int64_t packedSize);
    // 1 when every byte asked for was decoded, else 0.
    int Read(void* buffer, std::int64_t count);
    // The decoder's result: the new decoded position, or a negative code.
    std::int64_t Seek(std::int64_t offset, int whence);
    // The decoded position, or CBigFileDecoder::kErrorBeginState when no stream is open.
    std::int64_t Tell() const;
    // Where this stream's own reader stands in the archive file.
    std::int64_t GetFilePosition() const { return m_origin + m_offset; }
    void SetFilePosition(std::int64_t position) { m_offset = position - m_origin; }
    void Close();

private:
    static const std::uint8_t* ReadInput(int count, void* user);
    static const std::uint8_t* SeekInput(int offset, void* user);

    std::unique_ptr<CBigFileDecoder> m_decoder;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    // The archive file position at which the stream's data begins.
    std::int64_t m_origin = 0;
    // The second reader: positioned reads on the archive's descriptor, so that it never moves the
    // archive's own stream (a duplicated descriptor would share one file offset).
    int m_descriptor = -1;
    std::int64_t m_offset = 0;
    std::int64_t m_packedSize = 0;
    // A read went past the packed bytes; the next one fails.
    bool m_spent = false;
    FILE* m_archive = nullptr;
};
