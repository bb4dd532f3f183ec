/*
 * Builds small pictures in memory, compresses them with the JPEG writer, serves the bytes as a
 * loose file or archive entry and decodes them through CJpegImageFile. Pixels are compared within
 * a tolerance because JPEG is lossy, and sample points lie inside flat blocks, away from colour
 * edges. Damaged input must end in an error code at a named stage, header or pixels, and leave the
 * process running. The JpegSave tests go the other way: they save a picture held in memory, then
 * read the written file back with a second file object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/imagefile/ImageCodec.h"
#include "media/imagefile/ImageFileTestSupport.h"
#include "media/imagefile/JpegCodec.h"
#include "media/imagefile/JpegImageFile.h"
#include "tools/imagefile/JpegWriter.h"

namespace {

// In these colours red and blue differ by at least 30 (kGreen: 30 against 60), far more than the
// tolerance of 6, so swapped channels cannot pass as a match.
const CTestColour kRed{200, 30, 40};
const CTestColour kGreen{30, 180, 60};
const CTestColour kBlue{40, 50, 210};
const CTestColour kYellow{220, 210, 40};

// 32 x 32 in four 16 x 16 blocks: red, green on top; blue, yellow below.
CTestPicture Quadrants() {
    // Blocks of 16 line up with JPEG's 8 x 8 transform blocks, and with the 16 x 16 units used
    // when colour is halved both ways, so no transform mixes two colours.
    return FlatBlocks(32, 32, 16, {kRed, kGreen, kBlue, kYellow});
}

// High default quality keeps flat colours within the tolerances used below; tests that need scans
// or restart markers of another kind override the rest.
std::string Jpeg(const CTestPicture& p, int quality = 95, bool progressive = false, int restartRows = 0) {
    CJpegWriteOptions options;
    options.quality = quality;
    options.progressive = progressive;
    options.restartRows = restartRows;
    return EncodeJpeg(p.rgb.data(), p.width, p.height, 3, options);
}

// One channel gives a file with a single component, which the codec delivers as 8-bit grey instead
// of 24-bit colour.
std::string GreyJpeg(const CTestPicture& p, int quality = 95) {
    std::vector<std::uint8_t> grey = GreyOf(p);
    CJpegWriteOptions options;
    options.quality = quality;
    return EncodeJpeg(grey.data(), p.width, p.height, 1, options);
}

// Each call makes its own install and file object, so a failed decode cannot affect the next one.
// The result's failedAt is empty on success, otherwise the stage that failed.
CDecoded Decode(const std::string& bytes, bool blueFirst = true, bool flip = false, int extraPadding = 0,
                EImagePlacement placement = EImagePlacement::Loose) {
    CImageInstall install({{"pic.jpg", bytes}}, placement);
    CJpegImageFile file;
    return DecodeWith(file, CImageInstall::PathOf("pic.jpg"), blueFirst, flip, extraPadding);
}

// The offset of the first marker `code` (0xFF code) after the start of the file.
std::size_t MarkerAt(const std::string& bytes, unsigned char code) {
    // The search starts behind the two-byte start marker. Writing i + 1 < size() instead of i <
    // size() - 1 keeps an empty string from wrapping the unsigned size. The casts matter where
    // char is signed: 0xFF would compare as -1.
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == code)
            return i;
    // Callers assert against npos before they add offsets to the result.
    return std::string::npos;
}

TEST(JpegCodec, DecodesBlocksInEitherChannelOrderAndOrientation) {
    std::string bytes = Jpeg(Quadrants());
    struct Case {
        bool blueFirst;
        bool flip;
    };
    // The four combinations show that channel order and orientation are independent of each other.
    for (Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "blueFirst " << c.blueFirst << " flip " << c.flip);
        CDecoded d = Decode(bytes, c.blueFirst, c.flip);
        ASSERT_EQ(d.failedAt, "");
        EXPECT_EQ(d.width, 32);
        EXPECT_EQ(d.height, 32);
        EXPECT_EQ(d.bits, 24);
        EXPECT_FALSE(d.grey);
        // Rows 8 and 24 are inside the upper and lower blocks. Flipping sends picture row 8 to
        // memory row 32 - 1 - 8 = 23, in the same block as 24, so swapping the two sample rows is
        // enough.
        int top = c.flip ? 24 : 8;
        int bottom = c.flip ? 8 : 24;
        EXPECT_TRUE(Near(d.Pixel(8, top), kRed, c.blueFirst, 6));
        EXPECT_TRUE(Near(d.Pixel(24, top), kGreen, c.blueFirst, 6));
        EXPECT_TRUE(Near(d.Pixel(8, bottom), kBlue, c.blueFirst, 6));
        EXPECT_TRUE(Near(d.Pixel(24, bottom), kYellow, c.blueFirst, 6));
    }
}

TEST(JpegCodec, ReadsTheWholeEntryLooseOrInAnArchive) {
    // A progressive file spreads the picture over several scans, so the codec has to get the entry
    // to its end, whichever way it is stored.
    std::string bytes = Jpeg(Quadrants(), 95, true, 1);
    for (auto placement : {EImagePlacement::Loose, EImagePlacement::Stored, EImagePlacement::Compressed}) {
        SCOPED_TRACE(static_cast<int>(placement));
        CDecoded d = Decode(bytes, true, false, 0, placement);
        ASSERT_EQ(d.failedAt, "");
        // The bottom right block comes last in a scan, so it is the one that shows missing data.
        EXPECT_TRUE(Near(d.Pixel(24, 24), kYellow, true, 6));
    }
}

TEST(JpegCodec, RowsLandAtTheCallersPitchAndPaddingIsLeftAlone) {
    // Width 5: 15 bytes a row, padded to 16, and the caller's pitch adds 7 more.
    CTestPicture p = FlatBlocks(5, 4, 8, {kGreen});
    CDecoded d = Decode(Jpeg(p), true, false, 7);
    ASSERT_EQ(d.failedAt, "");
    ASSERT_EQ(d.stride, 23u);
    for (int y = 0; y < 4; ++y) {
        EXPECT_TRUE(Near(d.Pixel(0, y), kGreen, true, 6));
        EXPECT_TRUE(Near(d.Pixel(4, y), kGreen, true, 6));
        // The gaps between rows are checked; nothing is asserted about bytes after the last row.
        if (y == 3)
            continue;
        // Bytes 15 to 22 are the one alignment byte and the caller's seven. They must still hold
        // the filler 0xCD, which a decoder writing whole padded rows would overwrite.
        for (int i = 15; i < 23; ++i)
            EXPECT_EQ(d.pixels[y * 23 + i], 0xCD) << "row " << y << " byte " << i;
    }
}

TEST(JpegCodec, GreyPictureGivesOneBytePerPixelAndTheGreyRamp) {
    // Four 8 x 8 blocks, one per transform block: 30 and 90 on top, 160 and 240 below.
    CTestPicture p = FlatBlocks(16, 16, 8, {{30, 30, 30}, {90, 90, 90}, {160, 160, 160}, {240, 240, 240}});
    for (bool flip : {false, true}) {
        CDecoded d = Decode(GreyJpeg(p), true, flip);
        ASSERT_EQ(d.failedAt, "");
        EXPECT_EQ(d.bits, 8);
        EXPECT_TRUE(d.grey);
        // A palette entry is four bytes: the level three times, then 0. With this ramp a pixel
        // value is its own grey level.
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t expected[4] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                              static_cast<std::uint8_t>(i), 0};
            ASSERT_EQ(std::memcmp(&d.palette[i * 4], expected, 4), 0) << i;
        }
        // Row 4 of the picture lands on 16 - 1 - 4 = 11 when flipped, in the same block as row 12.
        // The last check below uses the mirrored row, 11 or 3, to reach the other pair of blocks.
        int top = flip ? 12 : 4;
        EXPECT_NEAR(*d.Pixel(4, top), 30, 4);
        EXPECT_NEAR(*d.Pixel(12, top), 90, 4);
        EXPECT_NEAR(*d.Pixel(4, 16 - 1 - top), 160, 4);
    }
}

TEST(JpegCodec, ProbeLooksAtTheFirstTwoBytesAndKeepsThePosition) {
    struct Case {
        std::string bytes;
        bool expected;
    };
    // The second case shares the first byte and differs in the second; the third is too short to
    // hold a marker. The explicit lengths fix the byte count of each literal.
    for (const Case& c : {Case{Jpeg(Quadrants()), true}, Case{std::string("\xFF\xD9rest", 6), false},
                          Case{std::string("\xFF", 1), false}}) {
        CImageInstall install({{"pic.jpg", c.bytes}}, EImagePlacement::Loose);
        CJpegImageFile file;
        file.CheckVersion(CImageFile::kVersion);
        ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.jpg").c_str()));
        EXPECT_EQ(file.GetCodec()->Probe(), c.expected);
        // The position is where it was: the whole file still reads as the picture.
        if (c.expected) {
            EXPECT_TRUE(file.ReadHeader(-1));
        }
    }
}

TEST(JpegCodec, DataEndingEarlyFailsDecodeAndTheProgramGoesOn) {
    // A detailed picture is needed so that the scan data is long enough for the cuts below.
    std::string bytes = Jpeg(Busy(128, 128, 7), 90);
    std::size_t scan = MarkerAt(bytes, 0xDA);
    ASSERT_NE(scan, std::string::npos);
    ASSERT_GT(bytes.size() - scan, 2000u);
    // The cuts fall early in the scan data, near its end, and just before the two-byte end marker.
    // They all lie behind the scan header, so the header reads well and the failure has to appear
    // while decoding pixels.
    for (std::size_t keep : {scan + 600, bytes.size() - 200, bytes.size() - 2}) {
        SCOPED_TRACE(keep);
        CDecoded d = Decode(bytes.substr(0, keep));
        EXPECT_EQ(d.failedAt, "pixels");
        EXPECT_EQ(d.error, kJpegErrorInternal);
    }
    // The codec is usable again afterwards.
    EXPECT_EQ(Decode(bytes).failedAt, "");
}

TEST(JpegCodec, DamagedHeadersAreRefusedWithTheirCodes) {
    std::string good = Jpeg(Quadrants());
    std::string huge = good;
    // 0xC0 is the baseline frame header. Behind the marker come two length bytes and one precision
    // byte, so height is at offset 5 and width at 7, high byte first; 0xEA60 is 60000.
    std::size_t frame = MarkerAt(huge, 0xC0);
    ASSERT_NE(frame, std::string::npos);
    // 60000 x 60000: within the library's limits, far beyond any picture memory.
    for (int i : {5, 7}) {
        huge[frame + i] = static_cast<char>(0xEA);
        huge[frame + i + 1] = static_cast<char>(0x60);
    }
    // An application segment that claims far more bytes than the file holds.
    std::string skip("\xFF\xD8\xFF\xE1\xFF\xF0", 6);
    // The segment length 0xFFF0 is 65520 and counts its own two bytes, so 65518 bytes are claimed
    // where 10 follow.
    skip += std::string(10, 'x');
    std::vector<std::uint8_t> cmyk(16 * 16 * 4, 100);
    struct Case {
        const char* what;
        std::string bytes;
        int error;
    };
    // The empty file has its own code because a size of 0 is refused before there is anything to
    // decompress; the others get as far as the library or the checks on its header.
    const Case cases[] = {
        {"empty file", "", kJpegErrorAllocate},
        {"not a JPEG", std::string(300, 'z'), kJpegErrorDecompress},
        {"cut inside the header", good.substr(0, 40), kJpegErrorDecompress},
        {"cut right after the start marker", good.substr(0, 2), kJpegErrorDecompress},
        {"skip past the end", skip, kJpegErrorDecompress},
        {"larger than memory allows", huge, kJpegErrorDecompress},
        {"four colour channels", EncodeJpeg(cmyk.data(), 16, 16, 4), kJpegErrorDecompress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDecoded d = Decode(c.bytes);
        // Refusal has to come at the header, before a caller sizes a pixel buffer from the
        // picture's dimensions.
        EXPECT_EQ(d.failedAt, "header");
        EXPECT_EQ(d.error, c.error);
    }
}

TEST(JpegCodec, ReadHeaderOfAGivenSizeReadsThatManyBytes) {
    std::string bytes = Jpeg(Quadrants());
    // Extra bytes behind the picture make the entry longer than the JPEG, as in a file that holds
    // several pictures.
    CImageInstall install({{"pic.jpg", bytes + "trailing bytes"}}, EImagePlacement::Stored);
    CJpegImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.jpg").c_str()));
    // The entry is only 14 bytes longer than the picture, so asking for 1000 more goes past its
    // end.
    EXPECT_FALSE(file.ReadHeader(static_cast<std::int64_t>(bytes.size()) + 1000));
    EXPECT_EQ(file.GetLastError(), kJpegErrorReadData) << "more than the entry holds is not allocated";
    // The file is opened again after each failure so that the next read starts from the beginning.
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.jpg").c_str()));
    EXPECT_FALSE(file.ReadHeader(0));
    EXPECT_EQ(file.GetLastError(), kJpegErrorAllocate);
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.jpg").c_str()));
    // The exact size succeeds, and the trailing bytes do not disturb it.
    ASSERT_TRUE(file.ReadHeader(static_cast<std::int64_t>(bytes.size())));
    EXPECT_EQ(file.width, 32);
}

TEST(JpegCodec, DecodeWithoutAHeaderOrTwiceFails) {
    CImageInstall install({{"pic.jpg", Jpeg(Quadrants())}}, EImagePlacement::Loose);
    CJpegImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.jpg").c_str()));
    std::vector<std::uint8_t> pixels(32 * 32 * 3);
    // The buffer is set by hand so that the missing header, not a missing buffer, is what makes
    // the call fail.
    file.pixels = pixels.data();
    EXPECT_FALSE(file.ReadPixels());
    EXPECT_EQ(file.GetLastError(), kJpegErrorInternal);
    ASSERT_TRUE(file.ReadHeader(-1));
    // No palette is passed because the picture is 24-bit. Rows of 32 * 3 = 96 bytes need no
    // padding, so the plain buffer fits.
    ASSERT_TRUE(file.AttachBuffers(pixels.data(), nullptr));
    EXPECT_TRUE(file.ReadPixels());
    EXPECT_FALSE(file.ReadPixels()) << "the decompressor is gone after a picture";
}

// ---- The writer.

class JpegSave : public testing::Test {
protected:
    // ro.jpg is there for the test that saves to a file opened for reading; OUT.JPG is what Save
    // writes and ReadBack decodes.
    JpegSave() : install({{"ro.jpg", Jpeg(Quadrants())}}, EImagePlacement::Stored, {"OUT.JPG"}) {}

    // Describes the picture as stored in `memory` and saves it to OUT.JPG; the file is closed after.
    bool Save(std::vector<std::uint8_t>& memory, int width, int height, int bits, int padding,
              bool grey = false) {
        CJpegImageFile file;
        file.CheckVersion(CImageFile::kVersion);
        if (!file.OpenWrite(CImageInstall::PathOf("OUT.JPG").c_str()))
            return false;
        file.width = width;
        file.height = height;
        file.bitsPerPixel = static_cast<std::uint8_t>(bits);
        // An empty vector stands for a picture without pixels and is passed as null.
        file.pixels = memory.empty() ? nullptr : memory.data();
        file.rowPadding = padding;
        file.grey = grey;
        file.quality = quality;
        file.SetRgbOrder(blueFirst);
        file.SetFlip(flip);
        bool saved = file.Save();
        // The code is fetched here because the file object is gone once the function returns. If
        // opening fails, lastError keeps its earlier value.
        lastError = file.GetLastError();
        return saved;
    }

    // Reads red first and top row first whatever flags the picture was saved with, so the expected
    // positions stay the same in each case.
    CDecoded ReadBack() {
        CJpegImageFile reader;
        return DecodeWith(reader, CImageInstall::PathOf("OUT.JPG"), false, false);
    }

    CImageInstall install;
    // Subtracted from 100 to give the library's quality; 0 leaves the library's default in place.
    std::uint8_t quality = 0;
    bool blueFirst = false;
    bool flip = false;
    int lastError = 0;
};

TEST_F(JpegSave, WritesColourRowsInTheGivenOrderAndOrientation) {
    CTestPicture p = Quadrants();
    for (bool blue : {false, true}) {
        for (bool flipped : {false, true}) {
            blueFirst = blue;
            flip = flipped;
            SCOPED_TRACE(testing::Message() << "blueFirst " << blueFirst << " flip " << flip);
            // Memory as a caller with these flags holds it, with 4 bytes of padding a row.
            std::vector<std::uint8_t> memory(static_cast<std::size_t>(32 * 100 - 4));
            // A row is 96 bytes plus 4 of padding. The buffer leaves out the padding after the
            // last row, so the encoder must not touch bytes there.
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    // With the flip flag, memory row 0 holds picture row 31.
                    const std::uint8_t* in = p.At(x, flip ? 31 - y : y);
                    std::uint8_t* out = &memory[static_cast<std::size_t>(y) * 100 + x * 3];
                    out[0] = blueFirst ? in[2] : in[0];
                    out[1] = in[1];
                    out[2] = blueFirst ? in[0] : in[2];
                }
            ASSERT_TRUE(Save(memory, 32, 32, 24, 4));
            CDecoded d = ReadBack();
            ASSERT_EQ(d.failedAt, "");
            EXPECT_EQ(d.bits, 24);
            EXPECT_TRUE(Near(d.Pixel(8, 8), kRed, false, 6));
            EXPECT_TRUE(Near(d.Pixel(24, 8), kGreen, false, 6));
            EXPECT_TRUE(Near(d.Pixel(8, 24), kBlue, false, 6));
        }
    }
}

TEST_F(JpegSave, GreyRowsStepByTheirOwnWidth) {
    // 21 grey pixels and 3 bytes of padding a row; the buffer ends with the last row.
    const int width = 21, height = 13, stride = 24;
    // 24 * 12 + 21 = 309 bytes. Stepping by three bytes a pixel, as for colour, would run off the
    // end.
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(stride * (height - 1) + width));
    // The level changes at row 8, on a transform block boundary, so both areas stay flat after
    // compression.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            memory[static_cast<std::size_t>(y * stride + x)] = y < 8 ? 40 : 200;
    ASSERT_TRUE(Save(memory, width, height, 8, 3, true));
    CDecoded d = ReadBack();
    ASSERT_EQ(d.failedAt, "");
    EXPECT_TRUE(d.grey);
    EXPECT_NEAR(*d.Pixel(10, 2), 40, 4);
    EXPECT_NEAR(*d.Pixel(10, 12), 200, 4);

    // Not grey but 8 bits: the levels go out as colour.
    ASSERT_TRUE(Save(memory, width, height, 8, 3, false));
    d = ReadBack();
    ASSERT_EQ(d.failedAt, "");
    // Without the grey flag each level is written to all three channels, so the file reads back as
    // 24-bit.
    EXPECT_EQ(d.bits, 24);
    EXPECT_TRUE(Near(d.Pixel(10, 12), {200, 200, 200}, false, 4));
}

TEST_F(JpegSave, QualitySettingIsTakenFromAHundred) {
    CTestPicture p = Busy(64, 64, 3);
    // Saves the same picture at one setting and gives the size of the file, which grows with
    // library quality.
    auto sizeAt = [&](int setting) {
        quality = static_cast<std::uint8_t>(setting);
        EXPECT_TRUE(Save(p.rgb, 64, 64, 24, 0));
        return install.ReadWritten("OUT.JPG").size();
    };
    std::size_t coarse = sizeAt(90);
    std::size_t unset = sizeAt(0);
    std::size_t fine = sizeAt(1);
    // The library qualities are 10, the default of 75, and 99. Handing 0 on as quality 100 would
    // break the second comparison.
    EXPECT_LT(coarse, unset) << "setting 90 is library quality 10";
    EXPECT_LT(unset, fine) << "setting 0 is not handed on: the library's default";
}

TEST_F(JpegSave, RefusesWhatItCannotWrite) {
    // Large enough for 8 x 8 pixels in each format tried, so refusal is due to the format and not
    // the memory.
    std::vector<std::uint8_t> memory(64 * 64 * 4, 1);
    std::vector<std::uint8_t> none;
    EXPECT_FALSE(Save(none, 8, 8, 24, 0));
    EXPECT_EQ(lastError, kJpegErrorInternal);
    EXPECT_FALSE(Save(memory, 8, 8, 16, 0));
    EXPECT_EQ(lastError, kJpegErrorColourFormat);
    EXPECT_FALSE(Save(memory, 8, 8, 32, 0));
    EXPECT_EQ(lastError, kJpegErrorColourFormat);

    // A file opened for reading takes no bytes.
    CJpegImageFile reader;
    // The picture itself is valid here; the failure comes from the compressed bytes that cannot be
    // written.
    reader.CheckVersion(CImageFile::kVersion);
    ASSERT_TRUE(reader.OpenRead(CImageInstall::PathOf("ro.jpg").c_str()));
    reader.width = 8;
    reader.height = 8;
    reader.bitsPerPixel = 24;
    reader.pixels = memory.data();
    EXPECT_FALSE(reader.Save());
    EXPECT_EQ(reader.GetLastError(), kJpegErrorInternal);

    CJpegImageFile closed;
    closed.CheckVersion(CImageFile::kVersion);
    EXPECT_FALSE(closed.Save()) << "no open file";
}

} // namespace
