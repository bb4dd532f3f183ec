// LZSS streams for archive entries, as the archive codec (CBigFileDecoder) writes them, and a
// writer of hand-made token streams for tests.
//
// A signed 32-bit size word, then 32-bit little-endian words filled from their most significant
// bit: flag 1 + 8-bit literal, or flag 0 + 10-bit window position + 4-bit (length - 2); the zero
// bits after the last token read as the end of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The compressed stream of `input`: the codec's one-shot form. Throws std::length_error past
// 2^31 - 1 bytes.
std::string LzssEncode(std::string_view input);

// The stored form: the negated length, then the bytes as they are (the codec's plain writing mode).
std::string LzssEncodeStored(std::string_view input);

// The output of the codec's writing modes, in memory: the callbacks of
// CBigFileDecoder::SetWriteCallbacks, with this object as their user pointer.
struct CLzssStringOutput {
    std::string bytes;
    std::size_t position = 0;

    static bool Write(const std::uint8_t* data, int count, void* user);
    static const std::uint8_t* Seek(int offset, void* user);
};

// Builds a token stream by hand, for streams no compressor would write.
class CLzssTokenWriter {
public:
    static constexpr int kPositionBits = 10;
    static constexpr int kLengthBits = 4;
    static constexpr int kMinMatch = 2;

    void Literal(std::uint8_t byte);
    // Copies `length` (2 to 17) bytes from window position `position` (position 0 ends the stream).
    void Reference(unsigned position, unsigned length);
    // An explicit end token.
    void End() { Bits(0, 1 + kPositionBits + kLengthBits); }
    // Any bits, most significant first.
    void Bits(std::uint32_t value, int count);
    // The stream: `declaredSize` as the leading word, the words written, then the closing padding
    // (the last word's free bits are zero; one more zero word when 11 bits or fewer were free).
    std::string Finish(std::int32_t declaredSize);

private:
    std::string m_words;
    std::uint32_t m_word = 0;
    int m_free = 32;
};
