#include "media/archive/BigFileStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

CBigFileStream::CBigFileStream() = default;

CBigFileStream::~CBigFileStream() {
    Close();
}

int CBigFileStream::Open(FILE* archive, std::int64_t packedSize) {
    if (!archive || packedSize < 0)
        return 0;
    long origin = std::ftell(archive);
    if (origin < 0)
        return 0;
    m_archive = archive;
    m_origin = origin;
    m_offset = 0;
    m_packedSize = packedSize;
    m_spent = false;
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
    std::int64_t size = m_decoder->Begin(CBigFileDecoder::kModeRead);
    if (size < 0)
        return 0;
    // A size the packed bytes cannot give would be made up from input that is not there.
    const std::int64_t most = m_decoder->IsStored() ? packedSize - CBigFileDecoder::kSizeWordBytes
                                                    : CBigFileDecoder::MaxDecodedSize(packedSize);
    return size <= most ? 1 : 0;
}

int CBigFileStream::Read(void* buffer, std::int64_t count) {
    if (!m_decoder)
        return 0;
    // A stream that ends before the count is met is damaged: the bytes it did not give are missing.
    return m_decoder->Read(buffer, count) == 0 ? 1 : 0;
}

std::int64_t CBigFileStream::Seek(std::int64_t offset, int whence) {
    if (!m_decoder)
        return CBigFileDecoder::kErrorBeginState;
    return m_decoder->Seek(offset, whence);
}

std::int64_t CBigFileStream::Tell() const {
    if (!m_decoder)
        return CBigFileDecoder::kErrorBeginState;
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
    if (count < 0 || count > kBufferSize || self->m_spent)
        return nullptr;
    auto* buffer = self->m_buffer.get();
    // Only the entry's own bytes: what follows in the archive belongs to other entries.
    const std::size_t wanted =
        static_cast<std::size_t>(std::clamp<std::int64_t>(self->m_packedSize - self->m_offset, 0, count));
    std::size_t got = 0;
    while (got < wanted) {
        ssize_t n =
            ::pread(self->m_descriptor, buffer + got, wanted - got,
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
    if (got < static_cast<std::size_t>(count)) {
        // The packed bytes (or the file) end here. A bit stream's last token may end in its
        // closing zero bits, so the rest of this read is zeros, which decode as the end of the
        // stream; a stream that still wants input after that is damaged and gets none.
        std::memset(buffer + got, 0, static_cast<std::size_t>(count) - got);
        self->m_spent = true;
    }
    return buffer;
}

const std::uint8_t* CBigFileStream::SeekInput(int offset, void* user) {
    auto* self = static_cast<CBigFileStream*>(user);
    self->m_offset = offset;
    self->m_spent = false;
    return self->m_buffer.get();
}
