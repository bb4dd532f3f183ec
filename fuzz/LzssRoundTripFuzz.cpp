// The codec's compressing direction: any bytes, compressed at once and in pieces, give one stream,
// and that stream decodes to the bytes. The first input byte chooses the pieces' size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "media/archive/BigFileDecoder.h"
#include "tools/archive/LzssEncoder.h"

namespace {

// Both callbacks reach this object through the user pointer and share its position. They return
// the address of the one 64-byte buffer, so what Read hands out lasts only until the next Read; 64
// is also the size given to SetCallbacks below.
struct CInput {
    const std::string* stream = nullptr;
    std::size_t position = 0;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64);

    static const std::uint8_t* Read(int count, void* user) {
        auto* self = static_cast<CInput*>(user);
        // The buffer is cleared first so that a read across the stream's end gives zeros, not
        // bytes of the read before: with 10 bytes left and 64 asked for, 10 are copied and 54 stay
        // zero.
        std::fill(self->buffer.begin(), self->buffer.end(), 0);
        for (int i = 0; i < count && self->position + static_cast<std::size_t>(i) < self->stream->size(); ++i)
            self->buffer[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>((*self->stream)[self->position + static_cast<std::size_t>(i)]);
        self->position += static_cast<std::size_t>(count);
        return self->buffer.data();
    }
    static const std::uint8_t* Seek(int offset, void* user) {
        auto* self = static_cast<CInput*>(user);
        self->position = static_cast<std::size_t>(offset);
        return self->buffer.data();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // Pieces run from 1 to 64 bytes: 0x00 gives 1, 0x10 gives 17, 0x3F gives 64 and 0x40 gives 1
    // again.
    const std::size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    const auto count = static_cast<std::int64_t>(size);

    CBigFileDecoder codec;
    if (codec.Init(CBigFileDecoder::kVersion) != 0)
        std::abort();
    std::string whole(static_cast<std::size_t>(CBigFileDecoder::MaxCompressedSize(count)), '\0');
    std::int64_t written = codec.Compress(data, count, whole.data(), static_cast<std::int64_t>(whole.size()));
    if (written < 0)
        std::abort();
    whole.resize(static_cast<std::size_t>(written));

    CLzssStringOutput output;
    if (codec.SetWriteCallbacks(CLzssStringOutput::Write, CLzssStringOutput::Seek,
                                17 + static_cast<int>(piece), &output) != 0 ||
        codec.Begin(CBigFileDecoder::kModeCompress) != 0)
        std::abort();
    for (std::size_t at = 0; at < size; at += piece) {
        if (codec.Write(data + at, static_cast<std::int64_t>(std::min(piece, size - at))) != 0)
            std::abort();
    }
    // End returns the compressed length, which must match the one-shot result as the bytes
    // themselves must.
    if (codec.End() != written || output.bytes != whole)
        std::abort();

    // Read back in small pieces, which cut copies short.
    CInput input;
    input.stream = &whole;
    // Opening for reading returns the decoded size held in the stream, so a wrong size is caught
    // before any byte is decoded.
    if (codec.SetCallbacks(CInput::Read, CInput::Seek, 64, &input) != 0 ||
        codec.Begin(CBigFileDecoder::kModeRead) != count)
        std::abort();
    std::vector<std::uint8_t> decoded(size);
    for (std::size_t at = 0; at < size; at += piece) {
        if (codec.Read(decoded.data() + at, static_cast<std::int64_t>(std::min(piece, size - at))) != 0)
            std::abort();
    }
    codec.End();
    // With no bytes the vector's data() may be null, which memcmp must not be given even for a
    // length of 0.
    if (size > 0 && std::memcmp(decoded.data(), data, size) != 0)
        std::abort();
    return 0;
}
