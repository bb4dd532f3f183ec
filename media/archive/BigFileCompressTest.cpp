/*
 * Checks the codec's writing side against its reading side and against streams worked out by hand.
 * Two helpers produce streams, one through the one-shot Compress and one through Begin, Write in
 * pieces and End, and a third decodes them with a separate codec object. The one-shot stream is
 * the reference: it must decode to the input, and the piecewise stream must equal it byte for
 * byte. The remaining tests pin the layout, the order of callback calls, output limits, refused
 * sizes, error codes by state, and what follows a failed callback.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/archive/ArchiveTestSupport.h"
#include "media/archive/BigFileDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Compresses in one call into a buffer of MaxCompressedSize bytes, then cuts the buffer to what
// was written. The tests use the result as the reference stream for an input.
std::string OneShot(const std::string& input) {
    CBigFileDecoder codec;
    EXPECT_EQ(codec.Init(CBigFileDecoder::kVersion), 0);
    auto count = static_cast<std::int64_t>(input.size());
    std::string out(static_cast<std::size_t>(CBigFileDecoder::MaxCompressedSize(count)), '\0');
    std::int64_t written =
        codec.Compress(input.data(), count, out.data(), static_cast<std::int64_t>(out.size()));
    EXPECT_GE(written, 0) << "the most a compressed stream takes is enough";
    // A negative error code becomes 0 here, since cast to size_t it would ask for an enormous
    // string.
    out.resize(static_cast<std::size_t>(std::max<std::int64_t>(written, 0)));
    return out;
}

// Begin(mode), Write in pieces of `piece` bytes, End: the bytes the callbacks got, End's result in
// `ended`.
std::string WriteInPieces(int mode, const std::string& input, std::size_t piece, int capacity,
                          std::int64_t* ended) {
    CBigFileDecoder codec;
    CMemoryOutput output;
    EXPECT_EQ(output.Attach(codec, capacity), 0);
    EXPECT_EQ(codec.Begin(mode), 0);
    // `piece` must be at least 1 or the loop never advances. Empty input makes no Write call at
    // all, so End() alone has to put out the size word and the padding.
    for (std::size_t at = 0; at < input.size(); at += piece) {
        std::size_t n = std::min(piece, input.size() - at);
        EXPECT_EQ(codec.Write(input.data() + at, static_cast<std::int64_t>(n)), 0);
    }
    *ended = codec.End();
    return output.bytes;
}

// Decodes a whole stream with a fresh codec, so nothing left from compressing can help. The size
// the stream declares sets how much is read, and Read returns 0 only when all of it was delivered.
// The two marker strings match none of the inputs, so a failure shows up in the caller's
// comparison.
std::string Decode(const std::string& stream, std::int64_t* declared) {
    CBigFileDecoder decoder;
    CMemoryInput input(stream);
    *declared = input.Attach(decoder);
    if (*declared < 0)
        return "<not begun>";
    std::string out(static_cast<std::size_t>(*declared), '\0');
    if (decoder.Read(out.data(), *declared) != 0)
        return "<short>";
    return out;
}

struct RoundTrip {
    std::string name;
    std::string input;
};

std::vector<RoundTrip> RoundTrips() {
    // The fixed seed keeps the generated contents the same from run to run, so a failing case can
    // be repeated by name.
    std::mt19937 rng(73);
    std::vector<RoundTrip> cases = {{"Empty", ""}, {"OneByte", "A"}, {"OneZero", std::string(1, '\0')}};
    // After the first literal the run is coded as references, and 5000 bytes take the write
    // position round the 1024-byte window more than four times.
    cases.push_back({"Run", std::string(5000, 'a')});
    // The window is cleared to zero on both sides, so here written positions look just like those
    // not yet written.
    cases.push_back({"Zeros", std::string(3000, '\0')});
    std::string pattern17 = "0123456789abcdefg";
    std::string repeats17;
    for (int i = 0; i < 80; ++i)
        repeats17 += pattern17;
    // The period equals the longest match: a position and the one 17 before it start with the same
    // 17 bytes, so Insert() meets full agreement and goes through Replace(). The 1360 bytes also
    // pass the window's end.
    cases.push_back({"Repeats17", repeats17});
    // The extra '0' in the middle shifts the second half by one, so across the seam equal bytes
    // lie 18 apart instead of 17.
    cases.push_back({"Repeats18", repeats17 + repeats17.substr(0, 1) + repeats17});
    cases.push_back({"Noise", MakeNoiseContent(rng, 3000)});
    cases.push_back({"Text", MakeTextContent(rng, 30000)});
    cases.push_back({"Runs", MakeRunContent(rng, 30000)});
    // Around the window's size, where positions wrap and 0 is met.
    for (std::size_t size : {1006u, 1007u, 1023u, 1024u, 1025u, 1040u, 1041u, 1042u, 2048u, 2065u}) {
        // Byte n of the input, counted from 0, goes to position (n + 1) & 1023: byte 1022 lands at
        // 1023, and byte 1023 at 0, which never enters the tree. Sizes 1007 and 1041 are the
        // window's 1024 less and plus the 17 bytes of look-ahead.
        cases.push_back({"Text" + std::to_string(size), MakeTextContent(rng, size)});
        cases.push_back({"Runs" + std::to_string(size), MakeRunContent(rng, size)});
    }
    // Literals only: every place in a word the last token can end at, so every padding.
    for (std::size_t size = 2; size <= 40; ++size)
        cases.push_back({"Noise" + std::to_string(size), MakeNoiseContent(rng, size)});
    return cases;
}

TEST(BigFileCompress, RoundTripsThroughTheDecoderInEveryForm) {
    for (const auto& c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<std::int64_t>(c.input.size());
        const std::string stream = OneShot(c.input);
        std::int64_t declared = -1;
        // Comparing inside ASSERT_TRUE keeps a mismatch from printing two strings of up to 30000
        // bytes.
        ASSERT_TRUE(Decode(stream, &declared) == c.input);
        EXPECT_EQ(declared, size);
        EXPECT_LE(static_cast<std::int64_t>(stream.size()), CBigFileDecoder::MaxCompressedSize(size));

        // Writing in pieces gives the one-shot form's bytes, whatever the pieces and the output's
        // capacity (17 bytes: the coded bytes go out four at a time).
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{5}, std::size_t{17}, std::size_t{1000}, c.input.size() + 1}) {
            for (int capacity : {17, 16384}) {
                std::int64_t ended = 0;
                std::string written =
                    WriteInPieces(CBigFileDecoder::kModeCompress, c.input, piece, capacity, &ended);
                ASSERT_TRUE(written == stream) << "pieces of " << piece << ", capacity " << capacity;
                EXPECT_EQ(ended, static_cast<std::int64_t>(stream.size()));
            }
        }

        std::int64_t ended = 0;
        // Pieces of 7 do not line up with the 16-byte buffer that capacity 17 gives. The size word
        // takes 4 bytes of it, so the second piece is split: 5 bytes fit, and 2 follow after a
        // flush.
        std::string stored = WriteInPieces(CBigFileDecoder::kModeStore, c.input, 7, 17, &ended);
        // For a stored stream End() returns the count of plain bytes, without the 4 of the size
        // word that the next check includes.
        EXPECT_EQ(ended, size);
        EXPECT_EQ(stored.size(), c.input.size() + 4);
        // The empty case has a size word of 0, which is not negative, so Begin takes it for a
        // compressed stream. Nothing is decoded, because Read returns at once for a count of 0.
        ASSERT_TRUE(Decode(stored, &declared) == c.input);
        EXPECT_EQ(declared, size);
    }
}

// Streams checked by hand: the size word, 9-bit literals and 15-bit references from each word's
// top, the word stored little-endian, and the padding after the last token.
TEST(BigFileCompress, WritesTheStreamLayout) {
    // No token is written, so all 32 bits of the word are free. That is more than 11, and one zero
    // word follows the size.
    EXPECT_EQ(ToBytes(OneShot("")), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    // 'A': 1 01000001, 23 bits left free.
    EXPECT_EQ(ToBytes(OneShot("A")), (Bytes{1, 0, 0, 0, 0x00, 0x00, 0x80, 0xA0}));
    // 'a' at position 1, then position 1 again for 5 bytes (0 0000000001 0011): 8 bits left, so
    // one zero word more.
    EXPECT_EQ(ToBytes(OneShot("aaaaaa")), (Bytes{6, 0, 0, 0, 0x00, 0x13, 0x80, 0xB0, 0, 0, 0, 0}));

    // Literals only: one word more when 11 bits or fewer are left after the last.
    for (int n = 0; n <= 40; ++n) {
        // The values 0, 3, 6 up to 117 are all different, so no match reaches two bytes and each
        // byte costs 9 bits.
        std::string distinct;
        for (int i = 0; i < n; ++i)
            distinct += static_cast<char>(i * 3);
        int usedBits = 9 * n;
        // With n = 7, 63 bits leave 1 free: one full word, the current one and the extra one, 16
        // bytes with the size word. With n = 32, 288 bits fill 9 words exactly, so free is 32 and
        // a tenth, empty word is still written.
        int free = 32 - usedBits % 32;
        std::size_t words = static_cast<std::size_t>(usedBits / 32) + 1 + (free <= 11 ? 1 : 0);
        std::string stream = OneShot(distinct);
        EXPECT_EQ(stream.size(), 4 + 4 * words) << n;
    }

    // Compressing: the leading word's place goes out with the first bytes, End() puts the size in
    // it through a seek to 0 and one 4-byte write, and returns the bytes output.
    {
        CBigFileDecoder codec;
        CMemoryOutput output;
        ASSERT_EQ(output.Attach(codec), 0);
        ASSERT_EQ(codec.Begin(CBigFileDecoder::kModeCompress), 0);
        ASSERT_EQ(codec.Write("A", 1), 0);
        EXPECT_TRUE(output.calls.empty()) << "nothing goes out before the buffer fills or End()";
        // Four bytes of size word and one word of tokens. Writing the size again after the seek is
        // not counted, as it bypasses StoreWord().
        EXPECT_EQ(codec.End(), 8);
        EXPECT_EQ(output.calls, (std::vector<std::string>{"write 8", "seek 0", "write 4"}));
        EXPECT_EQ(ToBytes(output.bytes), (Bytes{1, 0, 0, 0, 0x00, 0x00, 0x80, 0xA0}));
    }
    // Storing: the negated count as the leading word; End() returns the count.
    {
        CBigFileDecoder codec;
        CMemoryOutput output;
        ASSERT_EQ(output.Attach(codec), 0);
        ASSERT_EQ(codec.Begin(CBigFileDecoder::kModeStore), 0);
        ASSERT_EQ(codec.Write("hel", 3), 0);
        ASSERT_EQ(codec.Write("lo", 2), 0);
        // Both writes stay in the buffer until End(), so 4 + 5 bytes go out together. The size
        // word is -5, or 0xFFFFFFFB.
        EXPECT_EQ(codec.End(), 5);
        EXPECT_EQ(output.calls, (std::vector<std::string>{"write 9", "seek 0", "write 4"}));
        EXPECT_EQ(output.bytes, std::string("\xFB\xFF\xFF\xFF"
                                            "hello",
                                            9));
    }
    // A full buffer goes out whole, in words.
    {
        CBigFileDecoder codec;
        CMemoryOutput output;
        // Capacity 18 is rounded down to a buffer of 16 bytes. The 4-byte size word and 36
        // characters make 40 bytes, sent as 16, 16 and 8.
        ASSERT_EQ(output.Attach(codec, 18), 0);
        ASSERT_EQ(codec.Begin(CBigFileDecoder::kModeStore), 0);
        ASSERT_EQ(codec.Write("0123456789abcdefghijklmnopqrstuvwxyz", 36), 0);
        EXPECT_EQ(codec.End(), 36);
        EXPECT_EQ(output.calls,
                  (std::vector<std::string>{"write 16", "write 16", "write 8", "seek 0", "write 4"}));
    }
}

TEST(BigFileCompress, NeverWritesPastTheOutput) {
    std::mt19937 rng(17);
    for (const std::string& input : {MakeTextContent(rng, 300), MakeNoiseContent(rng, 61), std::string()}) {
        const std::string whole = OneShot(input);
        const auto count = static_cast<std::int64_t>(input.size());
        // One codec serves every capacity, so this also shows that a refused Compress leaves
        // nothing behind that changes a later result.
        CBigFileDecoder codec;
        ASSERT_EQ(codec.Init(CBigFileDecoder::kVersion), 0);
        // Each output on the heap at its exact size: the address checks see any byte past it.
        for (std::size_t capacity = 0; capacity <= whole.size(); ++capacity) {
            auto output = std::make_unique<std::uint8_t[]>(capacity);
            std::int64_t got =
                codec.Compress(input.data(), count, output.get(), static_cast<std::int64_t>(capacity));
            if (capacity < whole.size()) {
                EXPECT_EQ(got, CBigFileDecoder::kErrorCapacity) << capacity;
            } else {
                ASSERT_EQ(got, static_cast<std::int64_t>(whole.size()));
                EXPECT_EQ(std::memcmp(output.get(), whole.data(), whole.size()), 0);
            }
        }
    }
}

// The size word is a signed 32-bit value whose sign marks stored data, so the limit is 2147483647
// plain bytes for either mode.
TEST(BigFileCompress, RefusesSizesTheSizeWordCannotHold) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const char bytes[16] = {};
    std::uint8_t out[64];
    CBigFileDecoder codec;
    ASSERT_EQ(codec.Init(CBigFileDecoder::kVersion), 0);
    // Refused before a byte is read: the input pointer holds 16 bytes only.
    EXPECT_EQ(codec.Compress(bytes, kMax + 1, out, sizeof out), CBigFileDecoder::kErrorCapacity);
    EXPECT_EQ(codec.Compress(bytes, -1, out, sizeof out), CBigFileDecoder::kErrorCapacity);

    for (int mode : {CBigFileDecoder::kModeCompress, CBigFileDecoder::kModeStore}) {
        CMemoryOutput output;
        ASSERT_EQ(output.Attach(codec), 0);
        ASSERT_EQ(codec.Begin(mode), 0);
        ASSERT_EQ(codec.Write(bytes, 10), 0);
        // After 10 bytes there is room for kMax - 10, so this count is one too many. The check
        // comes before the buffer is read, which matters as `bytes` holds only 16.
        EXPECT_EQ(codec.Write(bytes, kMax - 9), CBigFileDecoder::kErrorCapacity) << mode;
        ASSERT_EQ(codec.Write(bytes, 6), 0) << "a refused write takes nothing";
        EXPECT_GE(codec.End(), 0);
        std::int64_t declared = 0;
        // The 10 and 6 accepted bytes decode to 16 zeros, with no trace of the refused call
        // between them.
        EXPECT_EQ(Decode(output.bytes, &declared), std::string(16, '\0'));
    }
}

// Walks the codec through its states in order: before Init, without callbacks, begun for writing,
// ended, and begun for reading. The same call returns different codes depending on the state.
TEST(BigFileCompress, ReportsItsCodes) {
    char byte = 'x';
    std::uint8_t out[16];
    {
        CBigFileDecoder codec;
        EXPECT_EQ(codec.Compress(&byte, 1, out, sizeof out), CBigFileDecoder::kErrorMemory) << "before Init";
        EXPECT_EQ(codec.Write(&byte, 1), CBigFileDecoder::kErrorBeginState);
        ASSERT_EQ(codec.Init(CBigFileDecoder::kVersion), 0);
        EXPECT_EQ(codec.Begin(CBigFileDecoder::kModeCompress), CBigFileDecoder::kErrorNoCallback);
        EXPECT_EQ(codec.Begin(CBigFileDecoder::kModeStore), CBigFileDecoder::kErrorNoCallback);
        CMemoryOutput output;
        // The boundary for the capacity: 16 is refused and 17 is accepted.
        EXPECT_EQ(codec.SetWriteCallbacks(CMemoryOutput::Write, CMemoryOutput::Seek, 16, &output),
                  CBigFileDecoder::kErrorCapacity);
        // A null seek callback passes here; Begin refuses it for writing, because End() must go
        // back to fill in the size word.
        EXPECT_EQ(codec.SetWriteCallbacks(CMemoryOutput::Write, nullptr, 17, &output), 0);
        EXPECT_EQ(codec.Begin(CBigFileDecoder::kModeCompress), CBigFileDecoder::kErrorNoCallback)
            << "no seek";
    }
    {
        CBigFileDecoder codec;
        CMemoryOutput output;
        ASSERT_EQ(output.Attach(codec), 0);
        ASSERT_EQ(codec.Begin(CBigFileDecoder::kModeCompress), 0);
        EXPECT_EQ(codec.Begin(CBigFileDecoder::kModeStore), CBigFileDecoder::kErrorBeginState)
            << "already begun";
        EXPECT_EQ(codec.Compress(&byte, 1, out, sizeof out), CBigFileDecoder::kErrorBeginState);
        EXPECT_EQ(codec.Read(&byte, 1), CBigFileDecoder::kErrorNotReading);
        EXPECT_EQ(codec.Seek(0, 0), CBigFileDecoder::kErrorNotReading);
        // An empty write returns before the size word's place is reserved, so End() reserves it
        // and still produces a full 8-byte stream.
        EXPECT_EQ(codec.Write(&byte, 0), 0);
        EXPECT_EQ(codec.End(), 8);
        EXPECT_EQ(codec.Write(&byte, 1), CBigFileDecoder::kErrorBeginState) << "ended";
        EXPECT_EQ(codec.Compress(&byte, 1, out, sizeof out), 8) << "ended, the one-shot form works";

        // A size word of -1 declares one stored byte, which is why Begin returns 1 below.
        CMemoryInput input(std::string("\xFF\xFF\xFF\xFF"
                                       "x",
                                       5));
        ASSERT_EQ(codec.SetCallbacks(CMemoryInput::Read, CMemoryInput::Seek, 17, &input), 0);
        ASSERT_EQ(codec.Begin(CBigFileDecoder::kModeRead), 1);
        EXPECT_EQ(codec.Write(&byte, 1), CBigFileDecoder::kErrorNotReading) << "begun for reading";
        EXPECT_TRUE(codec.IsStored());
        EXPECT_EQ(codec.End(), 0);
    }
}

TEST(BigFileCompress, FailsWhenAnOutputCallbackFails) {
    std::mt19937 rng(29);
    const std::string input = MakeNoiseContent(rng, 200);
    for (int mode : {CBigFileDecoder::kModeCompress, CBigFileDecoder::kModeStore}) {
        SCOPED_TRACE(mode);
        {
            // The buffer (16 bytes) fills during the write: its handing out fails.
            CBigFileDecoder codec;
            CMemoryOutput output;
            ASSERT_EQ(output.Attach(codec, 17), 0);
            output.writesBeforeFailure = 1;
            ASSERT_EQ(codec.Begin(mode), 0);
            EXPECT_EQ(codec.Write(input.data(), 200), CBigFileDecoder::kErrorInput);
            // The failure sticks: Write returns the error before touching the buffer, and so does
            // End(). Only a new Begin clears it, through PrepareWriting().
            EXPECT_EQ(codec.Write(input.data(), 1), CBigFileDecoder::kErrorInput) << "the output is broken";
            std::size_t calls = output.calls.size();
            EXPECT_EQ(codec.End(), CBigFileDecoder::kErrorInput);
            EXPECT_EQ(output.calls.size(), calls) << "nothing more goes out";
            ASSERT_EQ(codec.Begin(mode), 0) << "End() ended the codec";
            // Even with nothing written, End() has a size word and, when compressing, padding to
            // send, so the callback is reached and fails again.
            EXPECT_EQ(codec.End(), CBigFileDecoder::kErrorInput) << "the callback still fails";
        }
        {
            CBigFileDecoder codec;
            CMemoryOutput output;
            ASSERT_EQ(output.Attach(codec), 0);
            output.failSeek = true;
            ASSERT_EQ(codec.Begin(mode), 0);
            ASSERT_EQ(codec.Write(input.data(), 200), 0);
            EXPECT_EQ(codec.End(), CBigFileDecoder::kErrorInput);
            // The data went out, but after the failed seek the size word must not be written,
            // since it would land at the end of the output instead of at its start.
            EXPECT_EQ(output.calls.back(), "seek 0");
        }
    }
}

} // namespace
