/*
 * Makes compressed and stored streams by driving CBigFileDecoder, and packs hand-made token
 * streams without it. LzssEncode has the codec fill one buffer, while LzssEncodeStored lets it
 * write through callbacks into a CLzssStringOutput. CLzssTokenWriter gathers bits in a 32-bit word
 * and moves each full word to its output; Finish adds the leading size and the end.
 */
#include "tools/archive/LzssEncoder.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "media/archive/BigFileDecoder.h"

namespace {

// Works as a mask only while the window size is a power of two.
constexpr unsigned kMask = CBigFileDecoder::kWindowSize - 1;

void AppendLittle32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The stream's leading size word is signed 32-bit, which sets this limit.
void CheckSize(std::string_view input, const char* what) {
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error(std::string(what) + ": input too long");
}

} // namespace

// Overwrites from the current position and grows the string only past its end. With 10 bytes held
// and position 0, writing 4 replaces the first four and keeps the length, so earlier bytes can be
// filled in after a Seek.
bool CLzssStringOutput::Write(const std::uint8_t* data, int count, void* user) {
    auto* self = static_cast<CLzssStringOutput*>(user);
    auto n = static_cast<std::size_t>(count);
    if (self->bytes.size() < self->position + n)
        self->bytes.resize(self->position + n);
    self->bytes.replace(self->position, n, reinterpret_cast<const char*>(data), n);
    self->position += n;
    return true;
}

// Returns the start of the whole buffer, not the new position. A later Write that grows the string
// can invalidate the pointer.
const std::uint8_t* CLzssStringOutput::Seek(int offset, void* user) {
    auto* self = static_cast<CLzssStringOutput*>(user);
    self->position = static_cast<std::size_t>(offset);
    return reinterpret_cast<const std::uint8_t*>(self->bytes.data());
}

// Takes at most 32 bits and splits them where a word fills up. With 3 bits free, the five bits
// 10110 put 101 at the bottom of this word and 10 at the top of the next.
void CLzssTokenWriter::Bits(std::uint32_t value, int count) {
    while (count > 0) {
        int take = count < m_free ? count : m_free;
        // Shifting a 32-bit value by 32 is undefined, so a full word gets its own mask.
        std::uint32_t part = (value >> (count - take)) & ((take == 32) ? 0xFFFFFFFFu : ((1u << take) - 1));
        m_word |= (take == 32) ? part : part << (m_free - take);
        m_free -= take;
        count -= take;
        if (m_free == 0) {
            AppendLittle32(m_words, m_word);
            m_word = 0;
            m_free = 32;
        }
    }
}

void CLzssTokenWriter::Literal(std::uint8_t byte) {
    Bits(1, 1);
    Bits(byte, 8);
}

// Length 5 is written as 3. Lengths outside 2 to 17 wrap in the four bits: 18 would read back as
// 2.
void CLzssTokenWriter::Reference(unsigned position, unsigned length) {
    Bits(0, 1);
    Bits(position & kMask, kPositionBits);
    Bits((length - kMinMatch) & 0xF, kLengthBits);
}

std::string CLzssTokenWriter::Finish(std::int32_t declaredSize) {
    std::string out;
    AppendLittle32(out, static_cast<std::uint32_t>(declaredSize));
    out += m_words;
    // Written even when no bits are pending; that zero word then holds the end token.
    AppendLittle32(out, m_word);
    // The end token needs flag and position: 11 zero bits.
    if (m_free <= 1 + kPositionBits)
        AppendLittle32(out, 0);
    // Leaves the writer empty and ready for another stream.
    m_words.clear();
    m_word = 0;
    m_free = 32;
    return out;
}

std::string LzssEncode(std::string_view input) {
    CheckSize(input, "LzssEncode");
    CBigFileDecoder codec;
    if (codec.Init(CBigFileDecoder::kVersion) != 0)
        throw std::bad_alloc();
    auto count = static_cast<std::int64_t>(input.size());
    // Sized for the worst case, then cut to what the codec wrote.
    std::string out(static_cast<std::size_t>(CBigFileDecoder::MaxCompressedSize(count)), '\0');
    std::int64_t written =
        codec.Compress(input.data(), count, out.data(), static_cast<std::int64_t>(out.size()));
    if (written < 0)
        throw std::runtime_error("LzssEncode: the codec failed with " + std::to_string(written));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string LzssEncodeStored(std::string_view input) {
    CheckSize(input, "LzssEncodeStored");
    CBigFileDecoder codec;
    CLzssStringOutput output;
    std::int64_t result = codec.Init(CBigFileDecoder::kVersion);
    if (result == 0)
        result = codec.SetWriteCallbacks(CLzssStringOutput::Write, CLzssStringOutput::Seek, 16384, &output);
    if (result == 0)
        result = codec.Begin(CBigFileDecoder::kModeStore);
    if (result == 0)
        result = codec.Write(input.data(), static_cast<std::int64_t>(input.size()));
    // Runs even after a failed step, but its error counts only if the steps before returned 0, so
    // the first failure is the one reported.
    std::int64_t ended = codec.End();
    if (result == 0 && ended < 0)
        result = ended;
    if (result < 0)
        throw std::runtime_error("LzssEncodeStored: the codec failed with " + std::to_string(result));
    return output.bytes;
}
