/*
 * Checks the LZSS decoder against streams whose decoded bytes are known. Some are put together
 * token by token, to reach exact bit positions and window positions; others come from the encoder
 * helpers, fed with content from fixed random seeds so that a failure repeats. In most tests a
 * memory input is attached to a decoder, which gives the declared size, and then reads and seeks
 * are compared with the original content by value, by position and by the count of undelivered
 * bytes. The rest pin down the result codes, the behaviour at a damaged or early end, and the size
 * of the closing padding.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/archive/ArchiveTestSupport.h"
#include "media/archive/BigFileDecoder.h"
#include "tools/archive/LzssEncoder.h"

namespace {

// A failed expectation here does not stop the test: the buffer is returned as it stands, zeros
// where nothing was delivered, and the caller's comparison still runs.
std::string ReadAll(CBigFileDecoder& decoder, std::int64_t count) {
    std::string out(static_cast<std::size_t>(count), '\0');
    EXPECT_EQ(decoder.Read(out.data(), count), 0);
    return out;
}

// The declared size goes into the stream unchecked, so it may differ from the text's length; the
// end-of-stream test declares 10 for three literals.
std::string LiteralsThenEnd(const std::string& text, std::int32_t declared) {
    CLzssTokenWriter w;
    for (char c : text)
        w.Literal(static_cast<std::uint8_t>(c));
    w.End();
    return w.Finish(declared);
}

// The bytes are held as std::string because both the streams and the expected output may contain
// zero bytes; the name only labels a failure.
struct EdgeStream {
    const char* name;
    std::string stream;
    std::string expected;
};

std::vector<EdgeStream> EdgeStreams() {
    std::vector<EdgeStream> cases;
    cases.push_back({"StoredHello", LzssEncodeStored("hello"), "hello"});
    cases.push_back({"OneLiteral", LiteralsThenEnd("A", 1), "A"});
    {
        // 'a' lands at window position 1; P = 1, L = 3 copies five bytes over its own output.
        CLzssTokenWriter w;
        // One literal and a copy of five give the declared 6 bytes. Only position 1 is filled when
        // the copy starts, so each further byte has to be read after the copy itself wrote it.
        w.Literal('a');
        w.Reference(1, 5);
        w.End();
        cases.push_back({"OverlappingCopy", w.Finish(6), "aaaaaa"});
    }
    {
        // Fields that run from one word into the next: 3 literals use 27 bits, the reference
        // then spans the word boundary.
        CLzssTokenWriter w;
        w.Literal('x');
        w.Literal('y');
        w.Literal('z');
        // The 27 literal bits leave 5 in the first word, so 10 of the reference's 15 bits come
        // from the second. The copy is also longer than the three bytes behind it and repeats
        // them: 3 + 17 = 20.
        w.Reference(1, 17);
        w.End();
        std::string expected = "xyz";
        for (int i = 0; i < 17; ++i)
            expected += "xyz"[i % 3];
        cases.push_back({"ReferenceAcrossWords", w.Finish(20), expected});
    }
    {
        // A copy from positions no byte was written to reads zeros.
        CLzssTokenWriter w;
        // Nothing has been decoded yet, so this fails if the window is not cleared before decoding
        // starts.
        w.Reference(500, 4);
        w.Literal('q');
        w.End();
        cases.push_back({"UnwrittenWindow", w.Finish(5), std::string(4, '\0') + "q"});
    }
    cases.push_back({"EmptyCompressed", LzssEncode(""), ""});
    // Zero has no negative form, so the size word alone cannot mark an empty stream as stored;
    // both empty cases must simply decode to nothing.
    cases.push_back({"EmptyStored", LzssEncodeStored(""), ""});
    return cases;
}

TEST(BigFileDecoder, DecodesTheEdgeStreams) {
    for (const auto& c : EdgeStreams()) {
        SCOPED_TRACE(c.name);
        CBigFileDecoder decoder;
        CMemoryInput input(c.stream);
        ASSERT_EQ(input.Attach(decoder), static_cast<std::int64_t>(c.expected.size()));
        EXPECT_EQ(ReadAll(decoder, static_cast<std::int64_t>(c.expected.size())), c.expected);
        EXPECT_EQ(decoder.GetPosition(), static_cast<std::int64_t>(c.expected.size()));
    }
}

TEST(BigFileDecoder, ReadsInPiecesAsInOneRead) {
    std::mt19937 rng(7);
    std::string content = MakeRunContent(rng, 70000) + MakeTextContent(rng, 50000);
    for (const std::string& stream : {LzssEncode(content), LzssEncodeStored(content)}) {
        CBigFileDecoder decoder;
        CMemoryInput input(stream);
        ASSERT_EQ(input.Attach(decoder), static_cast<std::int64_t>(content.size()));
        std::string out;
        std::size_t step = 0;
        while (out.size() < content.size()) {
            // Piece sizes run 0, 37, 74 and so on, so the first read asks for nothing and must
            // still succeed. The step has to grow on every pass, or the loop would stay at size 0.
            std::size_t n = std::min<std::size_t>(content.size() - out.size(), (step++ * 37) % 20000);
            std::string piece(n, '\0');
            ASSERT_EQ(decoder.Read(piece.data(), static_cast<std::int64_t>(n)), 0);
            out += piece;
        }
        EXPECT_TRUE(out == content);
    }
}

TEST(BigFileDecoder, SplitsALongCopyAcrossReads) {
    CLzssTokenWriter w;
    for (char c : std::string("abcdefghijklmnopq"))
        w.Literal(static_cast<std::uint8_t>(c));
    // The literals fill window positions 1 to 17, and the copy repeats them all. A first read of
    // 20 ends 3 bytes into this copy, so the decoder must remember the other 14 for the next read.
    w.Reference(1, 17);
    w.End();
    std::string stream = w.Finish(34);

    CBigFileDecoder whole;
    CMemoryInput wholeInput(stream);
    ASSERT_EQ(wholeInput.Attach(whole), 34);
    std::string one(23, '\0');
    ASSERT_EQ(whole.Read(one.data(), 23), 0);

    CBigFileDecoder pieces;
    CMemoryInput piecesInput(stream);
    ASSERT_EQ(piecesInput.Attach(pieces), 34);
    std::string first(20, '\0');
    std::string second(3, '\0');
    ASSERT_EQ(pieces.Read(first.data(), 20), 0);
    ASSERT_EQ(pieces.Read(second.data(), 3), 0);
    EXPECT_EQ(first + second, one);
    // Bytes 17 to 22 come from the copy, which shows that the pieces are right and not merely
    // equal to each other.
    EXPECT_EQ(one.substr(17), "abcdef");
}

TEST(BigFileDecoder, SeeksForwardBackAndByEveryWhence) {
    std::mt19937 rng(11);
    std::string content = MakeTextContent(rng, 5000);
    CBigFileDecoder decoder;
    CMemoryInput input(LzssEncode(content));
    ASSERT_EQ(input.Attach(decoder), 5000);
    std::string piece(10, '\0');
    ASSERT_EQ(decoder.Read(piece.data(), 10), 0);

    EXPECT_EQ(decoder.Seek(0, 0), 0);
    ASSERT_EQ(decoder.Read(piece.data(), 10), 0);
    EXPECT_EQ(piece, content.substr(0, 10));

    EXPECT_EQ(decoder.Seek(123, 7), 10) << "an unknown whence moves nothing";
    // The position is still 10 after the refused whence: 10 + 1000 = 1010, then 1010 - 500 = 510.
    EXPECT_EQ(decoder.Seek(1000, 1), 1010);
    EXPECT_EQ(decoder.Seek(-500, 1), 510);
    ASSERT_EQ(decoder.Read(piece.data(), 10), 0);
    EXPECT_EQ(piece, content.substr(510, 10));
    // Whence 2 counts back from the end: 5000 - 10 = 4990, which leaves exactly the ten bytes read
    // next.
    EXPECT_EQ(decoder.Seek(10, 2), 4990);
    ASSERT_EQ(decoder.Read(piece.data(), 10), 0);
    EXPECT_EQ(piece, content.substr(4990, 10));
    EXPECT_EQ(decoder.Seek(-99999, 1), 0) << "a target before the start stops at the start";
}

TEST(BigFileDecoder, RoundTripsRandomContentWithRandomAccess) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        std::string content = MakeAnyContent(rng, 40000);
        // Every fifth round uses a stored stream. Five is odd, so stored rounds meet both values
        // of the input's second argument.
        bool stored = round % 5 == 4;
        CBigFileDecoder decoder;
        CMemoryInput input(stored ? LzssEncodeStored(content) : LzssEncode(content), round % 2 ? 16384 : 64);
        ASSERT_EQ(input.Attach(decoder), static_cast<std::int64_t>(content.size()));
        std::int64_t size = static_cast<std::int64_t>(content.size());
        // The size check also keeps the modulo below from dividing by zero when the content is
        // empty.
        for (int op = 0; op < 30 && size > 0; ++op) {
            std::int64_t at = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(size));
            ASSERT_EQ(decoder.Seek(at, 0), at);
            // Cut at the end of the content, so a full delivery is always possible and any nonzero
            // result is a failure.
            std::int64_t n = std::min<std::int64_t>(size - at, rng() % 3000);
            std::string piece(static_cast<std::size_t>(n), '\0');
            ASSERT_EQ(decoder.Read(piece.data(), n), 0);
            ASSERT_TRUE(piece == content.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n)))
                << "round " << round << " at " << at << " length " << n;
        }
    }
}

TEST(BigFileDecoder, CompressesRepetitiveContent) {
    std::mt19937 rng(3);
    std::string text = MakeTextContent(rng, 100000);
    EXPECT_LT(LzssEncode(text).size(), text.size() / 2);
    std::string runs(100000, 'z');
    // A copy turns 17 bytes into 15 bits, so 100000 equal bytes need about 11030 bytes at best.
    // The limit of 12500 is therefore met only if nearly every token is a copy of full length.
    EXPECT_LT(LzssEncode(runs).size(), runs.size() / 8);
}

TEST(BigFileDecoder, ReportsItsCodes) {
    CBigFileDecoder decoder;
    EXPECT_EQ(decoder.Init(9999), CBigFileDecoder::kErrorVersion);
    ASSERT_EQ(decoder.Init(CBigFileDecoder::kVersion), 0);
    char byte;
    // Before the first Begin, Read and Seek answer with different codes; after End both give
    // kErrorBeginState, as checked further down.
    EXPECT_EQ(decoder.Read(&byte, 1), CBigFileDecoder::kErrorNotReading) << "never begun";
    EXPECT_EQ(decoder.Seek(0, 0), CBigFileDecoder::kErrorBeginState) << "never begun";
    EXPECT_EQ(decoder.Begin(CBigFileDecoder::kModeRead), CBigFileDecoder::kErrorNoCallback);
    EXPECT_EQ(decoder.SetCallbacks(CMemoryInput::Read, CMemoryInput::Seek, 16, nullptr),
              CBigFileDecoder::kErrorCapacity);

    CMemoryInput input(LiteralsThenEnd("A", 1));
    // 17 is the smallest capacity accepted; the 16 above is refused.
    ASSERT_EQ(decoder.SetCallbacks(CMemoryInput::Read, CMemoryInput::Seek, 17, &input), 0);
    ASSERT_EQ(decoder.Begin(CBigFileDecoder::kModeRead), 1);
    EXPECT_EQ(decoder.Begin(CBigFileDecoder::kModeRead), CBigFileDecoder::kErrorBeginState)
        << "already begun";
    EXPECT_EQ(decoder.Read(&byte, 0), 0);
    EXPECT_EQ(decoder.End(), 0);
    EXPECT_EQ(decoder.Read(&byte, 1), CBigFileDecoder::kErrorBeginState);
    EXPECT_EQ(decoder.Seek(0, 0), CBigFileDecoder::kErrorBeginState);
    EXPECT_EQ(decoder.GetPosition(), CBigFileDecoder::kErrorBeginState);

    EXPECT_EQ(decoder.Begin(CBigFileDecoder::kModeCompress), CBigFileDecoder::kErrorNoCallback)
        << "no write callback";

    // The earlier decoding has consumed input, so it is rewound first. The refused compress mode
    // must leave the codec not begun, or the last Begin would report kErrorBeginState instead.
    input.Seek(0, &input);
    input.failNextRead = true;
    EXPECT_EQ(decoder.Begin(CBigFileDecoder::kModeRead), CBigFileDecoder::kErrorInput);
}

TEST(BigFileDecoder, FailsWhenTheReadCallbackFails) {
    std::mt19937 rng(5);
    std::string content = MakeNoiseContent(rng, 1000);
    CBigFileDecoder decoder;
    CMemoryInput input(LzssEncode(content));
    ASSERT_EQ(input.Attach(decoder), 1000);
    // Set after Attach, so that the failure falls in Read and not in Begin.
    input.failNextRead = true;
    std::string out(1000, '\0');
    EXPECT_EQ(decoder.Read(out.data(), 1000), CBigFileDecoder::kErrorInput);
}

// The end token, or the zeros that a truncated stream reads as, ends decoding: bytes still wanted
// are reported as not delivered, never made up from what follows the stream.
TEST(BigFileDecoder, StopsAtTheEndOfTheStream) {
    {
        std::string stream = LiteralsThenEnd("abc", 10);
        // The second stream loses its size word, so its tokens follow directly after the first
        // one's padding. A decoder that ran past the end token would deliver them, since 10 bytes
        // are declared and only 3 exist.
        stream += LiteralsThenEnd("garbage!", 8).substr(4);
        CBigFileDecoder decoder;
        CMemoryInput input(stream);
        ASSERT_EQ(input.Attach(decoder), 10);
        std::string out(10, '\0');
        EXPECT_EQ(decoder.Read(out.data(), 10), 7);
        EXPECT_EQ(out.substr(0, 3), "abc");
        EXPECT_EQ(decoder.GetPosition(), 3);
        EXPECT_EQ(decoder.Read(out.data(), 1), 1) << "nothing more after the end";
        EXPECT_EQ(decoder.Seek(0, 0), 0) << "a stream that begins again decodes again";
        EXPECT_EQ(decoder.Read(out.data(), 3), 0);
    }
    {
        std::mt19937 rng(9);
        std::string content = MakeNoiseContent(rng, 4000);
        std::string stream = LzssEncode(content);
        // The size word still promises 4000 bytes, but the tokens stop halfway.
        stream.resize(stream.size() / 2);
        CBigFileDecoder decoder;
        CMemoryInput input(stream);
        ASSERT_EQ(input.Attach(decoder), 4000);
        std::string out(4000, '\0');
        std::int64_t left = decoder.Read(out.data(), 4000);
        EXPECT_GT(left, 0);
        EXPECT_LT(left, 4000);
        // At no more than 9 bits a byte, the first 1000 bytes take at most 1125 bytes of tokens,
        // so they lie well before the cut when noise codes mostly as literals.
        EXPECT_EQ(out.substr(0, 1000), content.substr(0, 1000));
        EXPECT_EQ(decoder.Seek(3999, 0), CBigFileDecoder::kErrorStreamEnded);
    }
    {
        // A stored stream gives no more than its length.
        CBigFileDecoder decoder;
        CMemoryInput input(LzssEncodeStored("hello") + "world");
        ASSERT_EQ(input.Attach(decoder), 5);
        std::string out(8, '\0');
        EXPECT_EQ(decoder.Read(out.data(), 8), 3);
        EXPECT_EQ(out.substr(0, 5), "hello");
        EXPECT_EQ(decoder.Seek(6, 0), CBigFileDecoder::kErrorStreamEnded);
    }
}

TEST(BigFileDecoder, WritesTheClosingPadding) {
    // 11 free bits or fewer after the last token: one more zero word follows.
    for (int literals = 0; literals < 40; ++literals) {
        CLzssTokenWriter w;
        for (int i = 0; i < literals; ++i)
            w.Literal('k');
        // No end token is written: the padding's zero bits must serve as one, with flag 0 and
        // position 0.
        std::string stream = w.Finish(literals);
        int usedBits = literals * 9;
        int free = 32 - usedBits % 32;
        // Two literals use 18 bits and leave 14 free, so one word is enough. Three use 27 and
        // leave 5, so a second word follows and the stream has 12 bytes. A full last word, as
        // after 32 literals, counts as 32 free bits in a new word.
        std::size_t words = static_cast<std::size_t>(usedBits / 32) + 1 + (free <= 11 ? 1 : 0);
        EXPECT_EQ(stream.size(), 4 + 4 * words) << literals;
        CBigFileDecoder decoder;
        CMemoryInput input(stream);
        ASSERT_EQ(input.Attach(decoder), literals);
        // Room for one byte more than the stream holds, so that the read runs into the end and
        // must report exactly that byte as undelivered.
        std::string out(static_cast<std::size_t>(literals) + 1, '\0');
        EXPECT_EQ(decoder.Read(out.data(), literals + 1), 1) << "exactly the literals, then the end";
        EXPECT_EQ(out.substr(0, static_cast<std::size_t>(literals)),
                  std::string(static_cast<std::size_t>(literals), 'k'));
    }
}

} // namespace
