#include "media/archive/BigFileStream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

CBigFileStream::CBigFileStream() = default;

CBigFileStream::~CBigFileStream() {
    Close();
}

int CBigFileStream::Open(FILE* archive) {
    if (!archive)
        return 0;
    long origin = std::ftell(archive);
    if (origin < 0)
        return 0;
    m_archive = archive;
    m_origin = origin;
    m_offset = 0;
    m_descriptor = ::fileno(archive);
    if (m_descriptor < 0)
        return 0;
    m_decoder.reset(new (std::nothrow) CBigFileDecoder);
    if (!m_decoder || m_decoder->Init(CBigFileDecoder::kVersion) != 0)
        return 0;
    m_buffer.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
    if (!m_buffer)
        return 0;
    if (m_decoder->SetCallbacks(ReadInput, SeekInput, kBufferSize, this) != 0)
        return 0;
    return m_decoder->Begin(CBigFileDecoder::kModeRead) >= 0 ? 1 : 0;
}

int CBigFileStream::Read(void* buffer, std::int64_t count) {
    if (!m_decoder)
        return 0;
    // A stream that ends before the count is met is damaged: the bytes it did not give are missing.
    return m_decoder->Read(buffer, count) == 0 ? 1 : 0;
}

std::int64_t CBigFileStream::Seek(std::int64_t offset, int whence) {
    if (!m_decoder)
        return CBigFileDecoder::kErrorNotBegun;
    return m_decoder->Seek(offset, whence);
}

std::int64_t CBigFileStream::Tell() const {
    if (!m_decoder)
        return CBigFileDecoder::kErrorNotBegun;
    return m_decoder->GetPosition();
}

void CBigFileStream::Close() {
    if (m_decoder) {
        m_decoder->End();
        m_decoder->Free();
    }
    m_decoder.reset();
    m_buffer.reset();
    m_descriptor = -1;
    m_archive = nullptr;
}

const std::uint8_t* CBigFileStream::ReadInput(int count, void* user) {
    auto* self = static_cast<CBigFileStream*>(user);
    if (count < 0 || count > kBufferSize)
        return nullptr;
    auto* buffer = self->m_buffer.get();
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(count)) {
        ssize_t n =
            ::pread(self->m_descriptor, buffer + got, static_cast<std::size_t>(count) - got,
                    static_cast<off_t>(self->m_origin + self->m_offset + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return nullptr;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    self->m_offset += static_cast<std::int64_t>(got);
    // Past the end of the file the input reads as zero bits, which decode as the end of the stream.
    std::memset(buffer + got, 0, static_cast<std::size_t>(count) - got);
    return buffer;
}

const std::uint8_t* CBigFileStream::SeekInput(int offset, void* user) {
    auto* self = static_cast<CBigFileStream*>(user);
    self->m_offset = offset;
    return self->m_buffer.get();
}
