/*
 * Checks the TGA decoder and writer against small files built in memory. The reading tests
 * describe a header, let BuildTga assemble the file and compare the decoded rows, palette or error
 * code with values worked out by hand. The writing tests fill a picture in memory, save it through
 * the fixture and compare the written file byte for byte with one from BuildTga. Decode and Save
 * each make a new CTgaImageFile per call, so no decoder state passes from one case to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/imagefile/ImageCodec.h"
#include "media/imagefile/ImageFileTestSupport.h"
#include "media/imagefile/TgaImageFile.h"
#include "tools/imagefile/TgaWriter.h"

namespace {

// Each int gives one byte, cut to its low 8 bits. Zeros are kept, because the bytes are appended
// one at a time and never pass through a C string.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// The default descriptor 0x20 says the file's first row is the top one. Expected rows can then be
// listed in file order; a test that passes 0 has to expect them reversed unless it also asks for a
// flip.
CTgaHeaderFields Header(int type, int depth, int width, int height, int descriptor = 0x20) {
    CTgaHeaderFields h;
    h.imageType = static_cast<std::uint8_t>(type);
    h.depth = static_cast<std::uint8_t>(depth);
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    h.descriptor = static_cast<std::uint8_t>(descriptor);
    return h;
}

// A 2 by 2 picture of 8-bit indexes. The caller supplies the map bytes itself, three for each
// entry, so 3 entries need 9 bytes.
CTgaHeaderFields Mapped(int type, int entries) {
    CTgaHeaderFields h = Header(type, 8, 2, 2);
    h.colourMapType = 1;
    h.mapLength = static_cast<std::uint16_t>(entries);
    return h;
}

// With blueFirst true the pixel bytes come out in file order. An empty failedAt in the result
// means success; otherwise it names the stage that refused the file, "header" or "pixels".
CDecoded Decode(const std::string& bytes, bool blueFirst = true, bool flip = false, int extraPadding = 0) {
    CImageInstall install({{"pic.tga", bytes}}, EImagePlacement::Loose);
    CTgaImageFile file;
    return DecodeWith(file, CImageInstall::PathOf("pic.tga"), blueFirst, flip, extraPadding);
}

// The rows of the decoded picture, top row first in memory, without their padding.
std::vector<std::string> Rows(const CDecoded& d) {
    std::vector<std::string> rows;
    // The row length comes from the depth the decoder reports, not the one in the file: a file of
    // depth 15 is reported as 16 and so has 2 bytes a pixel.
    std::size_t rowBytes = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.bits / 8);
    for (int y = 0; y < d.height; ++y)
        rows.emplace_back(reinterpret_cast<const char*>(d.pixels.data()) + y * d.stride, rowBytes);
    return rows;
}

// The bytes between the end of each row and the start of the next, which nothing may touch.
bool PaddingUntouched(const CDecoded& d) {
    std::size_t rowBytes = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.bits / 8);
    // The last row is left out because no row follows it, so a picture of one row has nothing to
    // compare and gives true.
    for (int y = 0; y + 1 < d.height; ++y)
        for (std::size_t i = rowBytes; i < d.stride; ++i)
            if (d.pixels[y * d.stride + i] != 0xCD)
                return false;
    return true;
}

// Covers types 1, 2 and 3 and their run-length forms 9, 10 and 11. In a packet's first byte the
// top bit means repeat and the low seven bits are the pixel count less one: 0x81, 2 gives the
// pixels 2 2, and 0x01, 0, 1 gives the raw pixels 0 1.
TEST(TgaCodec, DecodesEverySupportedType) {
    const std::string map = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Case {
        const char* what;
        std::string file;
        int bits;
        std::vector<std::string> rows;
    };
    // Both colour-mapped cases expect the indexes themselves as pixels; the map's colours go to
    // the palette, which the next test looks at.
    CTgaHeaderFields mapped = Mapped(1, 3);
    CTgaHeaderFields mappedRle = Mapped(9, 3);
    const Case cases[] = {
        {"colour-mapped", BuildTga(mapped, "", map, Bytes({0, 1, 2, 0})), 8, {Bytes({0, 1}), Bytes({2, 0})}},
        {"true colour 16",
         BuildTga(Header(2, 16, 2, 2), "", "", Bytes({1, 2, 3, 4, 5, 6, 7, 8})),
         16,
         {Bytes({1, 2, 3, 4}), Bytes({5, 6, 7, 8})}},
        {"depth 15 taken as 16",
         BuildTga(Header(2, 15, 1, 2), "", "", Bytes({1, 2, 3, 4})),
         16,
         {Bytes({1, 2}), Bytes({3, 4})}},
        {"true colour 24",
         BuildTga(Header(2, 24, 2, 1), "", "", Bytes({1, 2, 3, 4, 5, 6})),
         24,
         {Bytes({1, 2, 3, 4, 5, 6})}},
        {"true colour 32",
         BuildTga(Header(2, 32, 1, 2), "", "", Bytes({1, 2, 3, 4, 5, 6, 7, 8})),
         32,
         {Bytes({1, 2, 3, 4}), Bytes({5, 6, 7, 8})}},
        {"grey", BuildTga(Header(3, 8, 3, 1), "", "", Bytes({10, 20, 30})), 8, {Bytes({10, 20, 30})}},
        {"ID field skipped",
         BuildTga(Header(3, 8, 2, 1), "an id", "", Bytes({10, 20})),
         8,
         {Bytes({10, 20})}},
        {"run-length colour-mapped",
         BuildTga(mappedRle, "", map, Bytes({0x81, 2, 0x01, 0, 1})),
         8,
         {Bytes({2, 2}), Bytes({0, 1})}},
        {"run-length 16",
         BuildTga(Header(10, 16, 3, 2), "", "", Bytes({0x82, 1, 2, 0x02, 3, 4, 5, 6, 7, 8})),
         16,
         {Bytes({1, 2, 1, 2, 1, 2}), Bytes({3, 4, 5, 6, 7, 8})}},
        {"run-length 24",
         BuildTga(Header(10, 24, 2, 1), "", "", Bytes({0x81, 1, 2, 3})),
         24,
         {Bytes({1, 2, 3, 1, 2, 3})}},
        {"run-length grey",
         BuildTga(Header(11, 8, 2, 2), "", "", Bytes({0x83, 9})),
         8,
         {Bytes({9, 9}), Bytes({9, 9})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three bytes of extra pitch: every depth must honour the caller's padding.
        CDecoded d = Decode(c.file, true, false, 3);
        // A failed decode has no rows worth comparing, so this ends the whole test instead of
        // going on to the next case.
        ASSERT_EQ(d.failedAt, "");
        EXPECT_EQ(d.bits, c.bits);
        EXPECT_EQ(Rows(d), c.rows);
        EXPECT_TRUE(PaddingUntouched(d));
    }
}

// The palette has 4 bytes per entry and the file's map has 3, so map entry 1, the bytes 4 5 6,
// starts at palette[4]. Entry 2 lies past the two-entry map and keeps its ramp value, 2.
TEST(TgaCodec, ColourMapFillsThePaletteOfPaletteImagesOnly) {
    const std::string map = Bytes({1, 2, 3, 4, 5, 6});
    CDecoded d = Decode(BuildTga(Mapped(1, 2), "", map, Bytes({1, 0, 0, 1})));
    ASSERT_EQ(d.failedAt, "");
    EXPECT_EQ(d.palette[0], 1);
    EXPECT_EQ(d.palette[2], 3);
    EXPECT_EQ(d.palette[3], 0) << "the fourth byte keeps the ramp's";
    EXPECT_EQ(d.palette[4], 4);
    EXPECT_EQ(d.palette[8], 2) << "entries past the map keep the grey ramp";

    // A true-colour file may carry a colour map: it is skipped, and there is no palette to fill.
    CTgaHeaderFields h = Header(2, 24, 1, 1);
    // The two entries put 6 bytes between the header and the pixel. A decoder that did not step
    // over them would return 1 2 3 as the pixel instead of 7 8 9.
    h.colourMapType = 1;
    h.mapLength = 2;
    d = Decode(BuildTga(h, "", map, Bytes({7, 8, 9})));
    ASSERT_EQ(d.failedAt, "");
    EXPECT_EQ(Rows(d)[0], Bytes({7, 8, 9}));
    // The map's first byte is 1, so a map copied into the palette by mistake would show here as 1.
    EXPECT_EQ(d.palette[0], 0xEE);
}

// Descriptor bit 0x20 and the flip request cancel each other: rows stay in file order when exactly
// one of them is set, and are reversed when both or neither are.
TEST(TgaCodec, OrientationFollowsTheDescriptorAndTheFlipRequest) {
    // Three file rows A, B, C of one grey pixel.
    struct Case {
        int descriptor;
        bool flip;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {0x00, false, {"C", "B", "A"}},
        {0x20, false, {"A", "B", "C"}},
        {0x00, true, {"A", "B", "C"}},
        {0x20, true, {"C", "B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "descriptor " << c.descriptor << " flip " << c.flip);
        for (int type : {3, 11}) {
            // The run-length form is a single raw packet of three pixels, 0x02, which spans the
            // three rows. Each row must still land in its place while the packet goes on.
            std::string data = type == 3 ? std::string("ABC") : Bytes({0x02, 'A', 'B', 'C'});
            CDecoded d = Decode(BuildTga(Header(type, 8, 1, 3, c.descriptor), "", "", data), true, c.flip);
            ASSERT_EQ(d.failedAt, "");
            EXPECT_EQ(Rows(d), c.rows) << "type " << type;
        }
    }
}

// A packet may end in the middle of a row or run over several. With rows of two pixels, 0x82, 5
// fills the first row and half of the second, and the packet 0x00, 9 supplies the last pixel. The
// decoder therefore has to carry the rest of a packet over to the next row.
TEST(TgaCodec, RunLengthPacketsCarryOnAcrossRows) {
    struct Case {
        const char* what;
        std::string data;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"repeat packet 0x82", Bytes({0x82, 5, 0x00, 9}), {Bytes({5, 5}), Bytes({5, 9})}},
        {"raw packet 0x02", Bytes({0x02, 1, 2, 3, 0x80, 4}), {Bytes({1, 2}), Bytes({3, 4})}},
        {"one packet for all", Bytes({0x03, 1, 2, 3, 4}), {Bytes({1, 2}), Bytes({3, 4})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDecoded d = Decode(BuildTga(Header(11, 8, 2, 2), "", "", c.data));
        ASSERT_EQ(d.failedAt, "");
        EXPECT_EQ(Rows(d), c.rows);
    }
}

TEST(TgaCodec, ChannelOrderAppliesToUncompressedTrueColourOnly) {
    std::string pixel = Bytes({1, 2, 3});
    // The last argument asks for red first, so the stored 1 2 3 has to come back as 3 2 1.
    CDecoded raw = Decode(BuildTga(Header(2, 24, 1, 1), "", "", pixel), false);
    ASSERT_EQ(raw.failedAt, "");
    EXPECT_EQ(Rows(raw)[0], Bytes({3, 2, 1})) << "red first";
    // 0x80 is a repeat packet of one pixel, so this file holds the same pixel as the raw one and
    // differs just in its encoding.
    CDecoded packed = Decode(BuildTga(Header(10, 24, 1, 1), "", "", Bytes({0x80}) + pixel), false);
    ASSERT_EQ(packed.failedAt, "");
    EXPECT_EQ(Rows(packed)[0], pixel) << "run-length pixels stay blue first";
}

TEST(TgaCodec, RoundTripsOurRunLengthPacker) {
    std::string values;
    for (int i = 0; i < 300; ++i) {
        // The first 140 pixels are equal and the other 160 each differ from their neighbour. A
        // packet holds at most 128 pixels, so both stretches are too long for one packet and must
        // be split.
        int v = i < 140 ? 7 : i % 3;
        values += Bytes({v, v + 1, v + 2});
    }
    CDecoded d = Decode(BuildTga(Header(10, 24, 20, 15), "", "", TgaRunLength(values, 3)));
    ASSERT_EQ(d.failedAt, "");
    std::string all;
    // The rows join up into the packed input because the file is stored top row first and Rows
    // leaves padding out. 20 by 15 pixels are the 300 made above.
    for (const auto& row : Rows(d))
        all += row;
    EXPECT_EQ(all, values);
}

// Most of these files have no pixel data, so the error has to come from the header alone, before a
// pixel is read.
TEST(TgaCodec, RefusesBadHeadersWithTheirCodes) {
    // Each of these four headers breaks one rule: type 1 without a map type, a map type with no
    // entries, a map that does not start at index 0, and 16-bit indexes.
    CTgaHeaderFields notMapped = Header(1, 8, 2, 2);
    notMapped.mapLength = 2;
    CTgaHeaderFields mapTypeWithoutMap = Header(2, 24, 2, 2);
    mapTypeWithoutMap.colourMapType = 1;
    CTgaHeaderFields firstIndex = Mapped(1, 2);
    firstIndex.firstIndex = 1;
    CTgaHeaderFields mapped16 = Mapped(1, 2);
    mapped16.depth = 16;
    struct Case {
        const char* what;
        std::string file;
        int error;
    };
    // 300 entries of 3 bytes: the map is complete, so its length is what gets refused and not a
    // file that ends early.
    const std::string map300(900, 'm');
    const Case cases[] = {
        {"type 0", BuildTga(Header(0, 24, 2, 2), "", "", ""), kTgaErrorParameter},
        {"type 4", BuildTga(Header(4, 24, 2, 2), "", "", ""), kTgaErrorParameter},
        {"type 12", BuildTga(Header(12, 24, 2, 2), "", "", ""), kTgaErrorParameter},
        {"colour-mapped, 16 bits", BuildTga(mapped16, "", std::string(6, 'm'), ""), kTgaErrorParameter},
        {"colour-mapped, map type 0", BuildTga(notMapped, "", std::string(6, 'm'), ""), kTgaErrorParameter},
        {"grey, 16 bits", BuildTga(Header(3, 16, 2, 2), "", "", ""), kTgaErrorParameter},
        {"map type without a map", BuildTga(mapTypeWithoutMap, "", "", ""), kTgaErrorParameter},
        {"true colour, 8 bits", BuildTga(Header(2, 8, 2, 2), "", "", ""), kTgaErrorHeader},
        {"true colour, 40 bits", BuildTga(Header(2, 40, 2, 2), "", "", ""), kTgaErrorHeader},
        {"300 colour map entries", BuildTga(Mapped(9, 300), "", map300, ""), kTgaErrorPalette},
        {"first index 1", BuildTga(firstIndex, "", std::string(6, 'm'), ""), kTgaErrorPalette},
        {"larger than memory allows", BuildTga(Header(2, 32, 65535, 65535), "", "", ""), kTgaErrorHeader},
        {"no pixels", BuildTga(Header(2, 24, 0, 4), "", "", ""), kTgaErrorHeader},
        {"short header", std::string(10, '\0'), kTgaErrorHeader},
    };
    // The oversized case asks for 65535 x 65535 x 4 bytes, over 17 billion, which does not fit in
    // 32 bits. The short case has 10 of the header's 18 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDecoded d = Decode(c.file);
        EXPECT_EQ(d.failedAt, "header");
        EXPECT_EQ(d.error, c.error);
    }
    // Run-length data of 32 bits passes the header stage and is refused when the pixels are
    // decoded, so it is tested apart from the table.
    CDecoded d = Decode(BuildTga(Header(10, 32, 1, 1), "", "", Bytes({0x80, 1, 2, 3, 4})));
    EXPECT_EQ(d.failedAt, "pixels");
    EXPECT_EQ(d.error, kTgaErrorColour) << "run-length 32-bit data";
}

// Probe is narrower than the decoder: it turns down types 9 and 10, which the tests above decode.
// The last case is 17 bytes long, one short of a header.
TEST(TgaCodec, ProbeAcceptsOnlyUncompressedTypesItReads) {
    struct Case {
        std::string file;
        bool expected;
    };
    const Case cases[] = {
        {BuildTga(Mapped(1, 2), "", std::string(6, 'm'), Bytes({0, 1, 1, 0})), true},
        {BuildTga(Header(2, 16, 1, 1), "", "", Bytes({1, 2})), true},
        {BuildTga(Header(3, 8, 1, 1), "", "", Bytes({1})), true},
        {BuildTga(Header(3, 16, 1, 1), "", "", Bytes({1, 2})), false},
        {BuildTga(Mapped(9, 2), "", std::string(6, 'm'), Bytes({0x83, 0})), false},
        {BuildTga(Header(10, 24, 1, 1), "", "", Bytes({0x80, 1, 2, 3})), false},
        {std::string(17, '\x02'), false},
    };
    for (const Case& c : cases) {
        CImageInstall install({{"pic.tga", c.file}}, EImagePlacement::Loose);
        CTgaImageFile file;
        file.CheckVersion(CImageFile::kVersion);
        ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.tga").c_str()));
        EXPECT_EQ(file.GetCodec()->Probe(), c.expected);
        // Probing must not use up the header, or the ReadHeader that follows would start at the
        // wrong place. Refused files are not read any further.
        if (c.expected) {
            EXPECT_TRUE(file.ReadHeader(-1)) << "the position is kept";
        }
    }
}

// ---- The writer.

class TgaSave : public testing::Test {
protected:
    // The install starts with no pictures; OUT.TGA is the one name these tests write and read
    // back.
    TgaSave() : install({}, EImagePlacement::Loose, {"OUT.TGA"}) {}

    // Saves the described picture to OUT.TGA; the file is closed after.
    void Save(std::vector<std::uint8_t>& memory, int width, int height, int bits, int padding,
              std::uint8_t* palette = nullptr, bool grey = false) {
        CTgaImageFile file;
        file.CheckVersion(CImageFile::kVersion);
        EXPECT_TRUE(file.OpenWrite(CImageInstall::PathOf("OUT.TGA").c_str()));
        file.width = width;
        file.height = height;
        file.bitsPerPixel = static_cast<std::uint8_t>(bits);
        // The file object gets a pointer to the test's own buffer, which lets a test check
        // afterwards that saving did not change it.
        file.pixels = memory.data();
        file.palette = palette;
        file.rowPadding = padding;
        file.grey = grey;
        // Channel order and flip come from the fixture's members and not from parameters, so they
        // stay as set for later calls in the same test.
        file.SetRgbOrder(blueFirst);
        file.SetFlip(flip);
        // The result and error code are copied out here because the file object is gone when Save
        // returns.
        saved = file.Save();
        lastError = file.GetLastError();
    }

    std::string Written() const { return install.ReadWritten("OUT.TGA"); }

    CImageInstall install;
    bool blueFirst = false;
    bool flip = false;
    bool saved = false;
    int lastError = 0;
};

TEST_F(TgaSave, WritesTrueColourBottomRowFirstAndLeavesThePictureAlone) {
    // Two pixels a row, red first, 2 bytes of padding; rows top to bottom: (1 2 3)(4 5 6), (7 8 9)(10 11 12).
    std::vector<std::uint8_t> memory = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12};
    // With red first, the writer has to swap channels for the file. The copy shows that the swap
    // is not left behind in the caller's picture.
    std::vector<std::uint8_t> before = memory;
    Save(memory, 2, 2, 24, 2);
    ASSERT_TRUE(saved);
    EXPECT_EQ(memory, before);
    // The bottom row 7 8 9, 10 11 12 comes first with each pixel reversed, then the top row. The
    // two padding bytes are not written, so file rows are 6 bytes long.
    std::string expected =
        BuildTga(Header(2, 24, 2, 2, 0), "", "", Bytes({9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Written(), expected);

    // With both set, the bytes go out in memory order, top row first and without a swap, while the
    // header still has descriptor 0.
    blueFirst = true;
    flip = true;
    Save(memory, 2, 2, 24, 2);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Written(),
              BuildTga(Header(2, 24, 2, 2, 0), "", "", Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})));

    // What we write, we read: the file says its first row is the bottom one.
    CTgaImageFile reader;
    // Descriptor 0 with a flip request keeps file order, so the reader undoes the writer's flip
    // and returns the original rows.
    CDecoded d = DecodeWith(reader, CImageInstall::PathOf("OUT.TGA"), true, true);
    ASSERT_EQ(d.failedAt, "");
    EXPECT_EQ(Rows(d), (std::vector<std::string>{Bytes({1, 2, 3, 4, 5, 6}), Bytes({7, 8, 9, 10, 11, 12})}));
}

// An 8-bit picture with a palette is written with a 256-entry map, and that holds for the grey
// type 3 as well as for type 1.
TEST_F(TgaSave, PaletteImagesCarryTheirColourMap) {
    std::vector<std::uint8_t> palette(256 * 4);
    for (int i = 0; i < 256; ++i) {
        palette[i * 4] = static_cast<std::uint8_t>(i);
        palette[i * 4 + 1] = static_cast<std::uint8_t>(255 - i);
        palette[i * 4 + 2] = 7;
        palette[i * 4 + 3] = 99;
    }
    std::string map;
    // The file's map drops the fourth byte, 99, of each palette entry and keeps the other three in
    // order, even though blueFirst is false here.
    for (int i = 0; i < 256; ++i)
        map += Bytes({i, 255 - i, 7});
    std::vector<std::uint8_t> memory = {5, 6, 0, 0, 7, 8};
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey);
        Save(memory, 2, 2, 8, 2, palette.data(), grey);
        ASSERT_TRUE(saved);
        CTgaHeaderFields h = Header(grey ? 3 : 1, 8, 2, 2, 0);
        h.colourMapType = 1;
        h.mapLength = 256;
        EXPECT_EQ(Written(), BuildTga(h, "", map, Bytes({7, 8, 5, 6})));
    }
}

// 0 and 33 lie outside 1 to 32 bits and give the encoding error. 4 lies inside that range but has
// no pixel format to write, so it gives the colour error.
TEST_F(TgaSave, RefusesDepthsItCannotWrite) {
    std::vector<std::uint8_t> memory(64, 1);
    struct Case {
        int bits;
        int error;
    };
    for (Case c : {Case{0, kTgaErrorEncoding}, Case{33, kTgaErrorEncoding}, Case{4, kTgaErrorColour}}) {
        SCOPED_TRACE(c.bits);
        Save(memory, 2, 2, c.bits, 0);
        EXPECT_FALSE(saved);
        EXPECT_EQ(lastError, c.error);
    }
    // A supported depth still saves after the refusals: 2 x 2 pixels of 2 bytes are the 8 bytes
    // expected.
    Save(memory, 2, 2, 16, 0);
    EXPECT_TRUE(saved);
    EXPECT_EQ(Written(), BuildTga(Header(2, 16, 2, 2, 0), "", "", std::string(8, '\1')));
}

} // namespace
