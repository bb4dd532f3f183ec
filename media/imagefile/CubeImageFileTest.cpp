/*
 * Builds six-face cube files, reads them back through CCubeImageFile and checks pixels, error
 * codes and the face index. A reading test changes a CCubeFileWriter, turns it into bytes with
 * Build and passes them to ReadCubeBytes, which installs them and lets ReadCube open the file and
 * read every face. Face buffers start out filled with 0xCD, so a refused face can be told from one
 * that was partly written. The CubeWrite fixture goes the other way: it describes a picture, runs
 * BeginWrite, WriteFace and EndWrite in that order, and then looks at the file they made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/imagefile/CubeImageFile.h"
#include "media/imagefile/ImageFileTestSupport.h"
#include "media/imagefile/JpegImageFile.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"

namespace {

// The six colours differ clearly, so a face read twice or out of order fails the comparison. All
// but {200, 60, 200} also have unequal red and blue, which shows up a swapped channel order.
const std::vector<CTestColour> kFaceColours = {
    {200, 30, 40}, {30, 180, 60}, {40, 50, 210}, {220, 210, 40}, {200, 60, 200}, {60, 200, 200},
};
// Equal channels, so the dark half compares the same in either channel order.
const CTestColour kDark{10, 10, 10};

// A face whose top half has the face's colour and whose bottom half is dark.
std::string FaceJpeg(int side, CTestColour colour, int quality = 95) {
    // Blocks of half the side make a two by two grid, coloured row by row: the first two entries
    // fill the top half, the last two the bottom.
    CTestPicture p = FlatBlocks(side, side, side / 2, {colour, colour, kDark, kDark});
    CJpegWriteOptions options;
    options.quality = quality;
    return EncodeJpeg(p.rgb.data(), side, side, 3, options);
}

// Returns the writer, not its bytes, so that a test can spoil a single field or face of an
// otherwise good cube before Build.
CCubeFileWriter Cube(int side) {
    CCubeFileWriter writer;
    writer.width = static_cast<std::uint16_t>(side);
    writer.height = static_cast<std::uint16_t>(side);
    for (int i = 0; i < 6; ++i)
        writer.SetFace(i, FaceJpeg(side, kFaceColours[static_cast<std::size_t>(i)]));
    return writer;
}

// ReadCube does not clear the error code between faces, so the tests look at it only for a face
// whose ok is false.
struct CFaceResult {
    bool ok = false;
    int error = 0;
    std::vector<std::uint8_t> pixels;
};

// The list of faces stays empty when the open fails, so indexing it needs a successful open.
struct CCubeResult {
    bool opened = false;
    int openError = 0;
    int width = 0;
    int height = 0;
    std::vector<CFaceResult> faces;
};

// Opens the cube as the panorama does and reads the six faces in file order into buffers of the
// header's size (plus the caller's padding), filled with 0xCD beforehand.
CCubeResult ReadCube(CCubeImageFile& file, const std::string& path, bool blueFirst = true, bool flip = false,
                     int padding = 0) {
    CCubeResult out;
    // The version must be accepted first; without it the open is refused.
    file.CheckVersion(CImageFile::kVersion);
    out.opened = file.OpenRead(path.c_str());
    out.openError = file.GetLastError();
    if (!out.opened)
        return out;
    out.width = file.width;
    out.height = file.height;
    file.SetRgbOrder(blueFirst);
    file.SetFlip(flip);
    file.rowPadding = padding;
    // The stride must use the same padding as the file, or the decoder would step past the rows
    // allotted here. With side 32 and padding 8 a row takes 32 x 3 + 8 = 104 bytes.
    std::size_t stride = static_cast<std::size_t>(file.width) * 3 + static_cast<std::size_t>(padding);
    // A failed face does not end the loop, so tests can check that the faces after it still read.
    for (int i = 0; i < 6; ++i) {
        CFaceResult face;
        face.pixels.assign(stride * static_cast<std::size_t>(file.height), 0xCD);
        face.ok = file.ReadFace(face.pixels.data());
        face.error = file.GetLastError();
        out.faces.push_back(std::move(face));
    }
    return out;
}

CCubeResult ReadCubeBytes(const std::string& bytes, EImagePlacement placement = EImagePlacement::Loose,
                          bool blueFirst = true, bool flip = false, int padding = 0) {
    // Declared before the file, so the file is destroyed first and closes its handle while the
    // install still exists. The result holds its own pixel vectors and outlives both.
    CImageInstall install({{"scene.jp6", bytes}}, placement);
    CCubeImageFile file;
    return ReadCube(file, CImageInstall::PathOf("scene.jp6"), blueFirst, flip, padding);
}

bool Untouched(const CFaceResult& face) {
    for (std::uint8_t b : face.pixels)
        if (b != 0xCD)
            return false;
    return true;
}

TEST(CubeImageFile, ReadsSixFacesInFileOrder) {
    struct Case {
        const char* what;
        int side;
        EImagePlacement placement;
        bool blueFirst;
        bool flip;
        int padding;
    };
    const Case cases[] = {
        {"256 loose", 256, EImagePlacement::Loose, true, false, 0},
        {"stored, flipped, padded", 32, EImagePlacement::Stored, true, true, 8},
        {"compressed, red first", 32, EImagePlacement::Compressed, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCubeResult cube = ReadCubeBytes(Cube(c.side).Build(), c.placement, c.blueFirst, c.flip, c.padding);
        ASSERT_TRUE(cube.opened);
        EXPECT_EQ(cube.width, c.side);
        EXPECT_EQ(cube.height, c.side);
        std::size_t stride = static_cast<std::size_t>(c.side) * 3 + static_cast<std::size_t>(c.padding);
        // The memory row expected to show the coloured half. Unflipped with side 256 the rows are
        // 4 and 251; flipped with side 32 they are 28 and 3, because the first row in memory is
        // then the picture's bottom row. Both keep clear of the colour edge in the middle, where
        // JPEG blurs.
        int top = c.flip ? c.side - 4 : 4;
        int bottom = c.side - 1 - top;
        for (int i = 0; i < 6; ++i) {
            const CFaceResult& face = cube.faces[static_cast<std::size_t>(i)];
            ASSERT_TRUE(face.ok) << "face " << i << " error " << face.error;
            // Byte 12 is the fifth pixel of the row, at 3 bytes each.
            const std::uint8_t* upper = &face.pixels[static_cast<std::size_t>(top) * stride + 12];
            const std::uint8_t* lower = &face.pixels[static_cast<std::size_t>(bottom) * stride + 12];
            EXPECT_TRUE(Near(upper, kFaceColours[static_cast<std::size_t>(i)], c.blueFirst, 6))
                << "face " << i;
            EXPECT_TRUE(Near(lower, kDark, c.blueFirst, 6)) << "face " << i;
            if (c.padding > 0) {
                // The last byte of row 0 lies in the padding (byte 103 of a 104-byte row) and must
                // keep its fill value.
                EXPECT_EQ(face.pixels[stride - 1], 0xCD) << "padding after row 0 of face " << i;
            }
        }
    }
}

// The panorama decodes each face a band of rows at a time into a small buffer: every band holds the
// rows a whole decode gives, in order, the last one short; a sink that stops fails the face, and bands
// are refused with the flip flag (the rows would come bottom first).
TEST(CubeImageFile, BandsHoldTheRowsOfAWholeDecode) {
    // 40 rows are no multiple of 16, which gives a short last band, and fewer than 64, which gives
    // a single band smaller than its buffer.
    constexpr int kSide = 40;
    CCubeFileWriter writer;
    writer.width = kSide;
    writer.height = kSide;
    for (int i = 0; i < 6; ++i) {
        CTestPicture p = Busy(kSide, kSide, static_cast<unsigned>(i + 1));
        writer.SetFace(i, EncodeJpeg(p.rgb.data(), kSide, kSide, 3, CJpegWriteOptions{}));
    }
    CImageInstall install({{"scene.jp6", writer.Build()}}, EImagePlacement::Loose);
    CCubeImageFile whole;
    // The reference comes from a separate file object with no sink set, so it takes the path that
    // decodes a whole face at once.
    const CCubeResult expected = ReadCube(whole, CImageInstall::PathOf("scene.jp6"));
    ASSERT_TRUE(expected.opened);
    constexpr std::size_t kStride = kSide * 3;

    struct Collector {
        std::vector<std::uint8_t> rows;
        std::vector<std::uint32_t> bands;
        const std::uint8_t* buffer = nullptr;
        int stopAt = -1;
        // Static because BandSink is a plain function pointer; the collector arrives through the
        // context. The rows must be copied out here, since the next band overwrites the same
        // buffer.
        static bool Take(void* context, std::uint32_t firstRow, std::uint32_t rowCount) {
            auto* c = static_cast<Collector*>(context);
            // A stopAt of 1 accepts the first band and refuses the second; -1 never matches a
            // count and so accepts every band.
            if (static_cast<int>(c->bands.size()) == c->stopAt)
                return false;
            // Bands must follow each other without gap or overlap: in bands of 16, the third
            // starts at row 32, when 32 x 120 = 3840 bytes have been collected.
            EXPECT_EQ(firstRow * kStride, c->rows.size());
            c->bands.push_back(rowCount);
            c->rows.insert(c->rows.end(), c->buffer, c->buffer + rowCount * kStride);
            return true;
        }
    };
    struct Case {
        std::uint32_t bandRows;
        std::vector<std::uint32_t> bands;
    };
    const Case cases[] = {{16, {16, 16, 8}}, {1, std::vector<std::uint32_t>(kSide, 1)}, {64, {40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bandRows);
        CCubeImageFile file;
        file.CheckVersion(CImageFile::kVersion);
        ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("scene.jp6").c_str()));
        // The same order as ReadCube's default, because the rows are compared byte for byte with
        // its result.
        file.SetRgbOrder(true);
        // Room for one band only: 16 rows take 1920 bytes, while a whole face takes 4800.
        std::vector<std::uint8_t> band(c.bandRows * kStride, 0xCD);
        Collector collector;
        collector.buffer = band.data();
        file.bandRows = c.bandRows;
        file.bandSink = &Collector::Take;
        file.bandContext = &collector;
        for (int i = 0; i < 6; ++i) {
            // Row numbers start again at 0 with each face, so the collected rows must too.
            collector.rows.clear();
            collector.bands.clear();
            ASSERT_TRUE(file.ReadFace(band.data())) << "face " << i;
            EXPECT_EQ(collector.bands, c.bands);
            EXPECT_EQ(collector.rows, expected.faces[static_cast<std::size_t>(i)].pixels) << "face " << i;
        }
    }

    CCubeImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("scene.jp6").c_str()));
    std::vector<std::uint8_t> band(16 * kStride);
    Collector collector;
    collector.buffer = band.data();
    collector.stopAt = 1;
    file.bandRows = 16;
    file.bandSink = &Collector::Take;
    file.bandContext = &collector;
    EXPECT_FALSE(file.ReadFace(band.data()));
    // Only the first band was kept; the refusal of the second made the face fail.
    EXPECT_EQ(collector.bands.size(), 1u);
    EXPECT_LT(file.GetLastError(), 0);
    file.SetFlip(true);
    collector.bands.clear();
    // The sink would now accept everything, so an empty list shows that the flip flag stopped the
    // read before any band was delivered.
    collector.stopAt = -1;
    EXPECT_FALSE(file.ReadFace(band.data()));
    EXPECT_TRUE(collector.bands.empty());
}

TEST(CubeImageFile, EachFaceReadsItsSliceOfTheFile) {
    // Offsets 40, 1040, ..., 5040 and a length of 6000: five faces of 1000 bytes and one of 960.
    CCubeFileWriter writer;
    writer.width = 16;
    writer.height = 16;
    std::size_t lastFaceSize = 0;
    for (int i = 0; i < 6; ++i) {
        std::string face = FaceJpeg(16, kFaceColours[static_cast<std::size_t>(i)]);
        lastFaceSize = face.size();
        std::size_t slice = i < 5 ? 1000 : 960;
        // The stream must be shorter than its slice, or the resize below would cut it instead of
        // filling it up.
        ASSERT_LT(face.size(), slice);
        // Bytes after the end-of-image marker belong to the slice and are never decoded.
        face.resize(slice, '\xAB');
        writer.SetFace(i, face);
    }
    ASSERT_EQ(writer.Offsets(), (std::array<std::uint32_t, 6>{40, 1040, 2040, 3040, 4040, 5040}));
    std::string bytes = writer.Build();
    ASSERT_EQ(bytes.size(), 6000u);
    CCubeResult cube = ReadCubeBytes(bytes);
    ASSERT_TRUE(cube.opened);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(cube.faces[static_cast<std::size_t>(i)].ok) << "face " << i;

    // A last face cut short fails to decode; the others do not notice.
    cube = ReadCubeBytes(bytes.substr(0, 5040 + lastFaceSize - 10));
    EXPECT_TRUE(cube.faces[4].ok);
    EXPECT_FALSE(cube.faces[5].ok);
    // The last face has no following offset, so its slice ends with the file and shrinks with it.
    // All its bytes can be read, and the failure comes from the decoder, not as
    // kJpegErrorReadData.
    EXPECT_EQ(cube.faces[5].error, kJpegErrorInternal);
}

TEST(CubeImageFile, ASeventhFaceIsRefusedAndTheBufferLeftAlone) {
    CImageInstall install({{"scene.jp6", Cube(16).Build()}}, EImagePlacement::Loose);
    CCubeImageFile file;
    CCubeResult cube = ReadCube(file, CImageInstall::PathOf("scene.jp6"));
    ASSERT_TRUE(cube.opened);
    CFaceResult seventh;
    seventh.pixels.assign(16 * 16 * 3, 0xCD);
    EXPECT_FALSE(file.ReadFace(seventh.pixels.data()));
    // Asking for a face too many returns false but stores no code, which tells the end of the cube
    // from a failed read.
    EXPECT_EQ(file.GetLastError(), 0);
    EXPECT_TRUE(Untouched(seventh));

    // Opening again starts at the first face.
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("scene.jp6").c_str()));
    EXPECT_TRUE(file.ReadFace(seventh.pixels.data()));
    // The index went back to 0 on opening and moved on by the one face just read.
    EXPECT_EQ(file.GetFaceIndex(), 1);
}

TEST(CubeImageFile, RefusesBadHeaders) {
    struct Case {
        const char* what;
        std::string bytes;
        int error;
    };
    // Each case starts from a fresh good cube, so what the lambda changes is the only reason for
    // the refusal.
    auto with = [](auto change) {
        CCubeFileWriter w = Cube(16);
        change(w);
        return w.Build();
    };
    // Wrong values in a complete header give kJpegErrorSource. The last case ends after 30 of the
    // 40 header bytes and gives kJpegErrorNullFile instead.
    const Case cases[] = {
        {"version 0x00010001", with([](CCubeFileWriter& w) { w.version = 0x00010001; }), kJpegErrorSource},
        {"signature JP5", with([](CCubeFileWriter& w) { w.signature[2] = '5'; }), kJpegErrorSource},
        {"16 bits per pixel", with([](CCubeFileWriter& w) { w.bitsPerPixel = 16; }), kJpegErrorSource},
        {"five faces", with([](CCubeFileWriter& w) { w.faceCount = 5; }), kJpegErrorSource},
        {"no width", with([](CCubeFileWriter& w) { w.width = 0; }), kJpegErrorSource},
        {"larger than memory allows", with([](CCubeFileWriter& w) {
             // The largest value a 16-bit field holds. Such a face would need 65535 x 65535 x 3 =
             // 12884508675 bytes, more than a 32-bit count can express.
             w.width = 65535;
             w.height = 65535;
         }),
         kJpegErrorSource},
        {"short header", Cube(16).Build().substr(0, 30), kJpegErrorNullFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCubeResult cube = ReadCubeBytes(c.bytes);
        EXPECT_FALSE(cube.opened);
        EXPECT_EQ(cube.openError, c.error);
    }
    // Only the first three signature bytes count.
    CCubeResult cube = ReadCubeBytes(with([](CCubeFileWriter& w) { w.signature[3] = 'x'; }));
    EXPECT_TRUE(cube.opened);
}

TEST(CubeImageFile, FacesThatDoNotMatchTheHeaderAreRefusedBeforeDecoding) {
    CCubeFileWriter writer = Cube(16);
    // One channel of 8 bits, against the 24 bits per pixel in the header.
    std::vector<std::uint8_t> grey(16 * 16, 128);
    writer.SetFace(1, EncodeJpeg(grey.data(), 16, 16, 1));
    // One face larger and one smaller than the 16 x 16 of the header. The larger would overrun the
    // caller's buffer, which is sized from the header.
    writer.SetFace(2, FaceJpeg(32, kFaceColours[2]));
    writer.SetFace(3, FaceJpeg(8, kFaceColours[3]));
    CCubeResult cube = ReadCubeBytes(writer.Build());
    ASSERT_TRUE(cube.opened);
    EXPECT_TRUE(cube.faces[0].ok);
    struct Case {
        int face;
        int error;
    };
    for (Case c : {Case{1, kJpegErrorColourFormat}, Case{2, kJpegErrorSource}, Case{3, kJpegErrorSource}}) {
        SCOPED_TRACE(c.face);
        const CFaceResult& face = cube.faces[static_cast<std::size_t>(c.face)];
        EXPECT_FALSE(face.ok);
        EXPECT_EQ(face.error, c.error);
        // No byte changed, so the mismatch was found before the first row was written.
        EXPECT_TRUE(Untouched(face));
    }
    EXPECT_TRUE(cube.faces[4].ok) << "the faces after a bad one still read";
    EXPECT_TRUE(cube.faces[5].ok);
}

TEST(CubeImageFile, DamagedOffsetsGiveReadCodes) {
    CCubeFileWriter base = Cube(16);
    const auto at = base.Offsets();
    std::string whole = base.Build();
    struct Case {
        const char* what;
        std::array<std::uint32_t, 6> offsets;
        std::size_t length;
        int face;
        int error;
    };
    // Copies the good offsets and changes one, which damages the slice that starts there and the
    // one that ends there.
    auto moved = [&](int index, std::uint32_t value) {
        auto o = at;
        o[static_cast<std::size_t>(index)] = value;
        return o;
    };
    // A slice runs from its own offset to the next one, or to the end of the file for the last
    // face. An end before the start gives kJpegErrorAllocate: face 0 from 40 to 20, or face 5
    // starting at 0x7FFFFFFF. A slice that starts inside the file but runs past its end gives
    // kJpegErrorReadData.
    const Case cases[] = {
        {"next face before this one", moved(1, 20), whole.size(), 0, kJpegErrorAllocate},
        {"next face far past the end", moved(1, 0xFFFFFFF0u), whole.size(), 0, kJpegErrorReadData},
        {"file ends inside face 3", at, at[3] + 100, 3, kJpegErrorReadData},
        {"last face past the end", moved(5, 0x7FFFFFFFu), whole.size(), 5, kJpegErrorAllocate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCubeFileWriter w = base;
        w.offsets = c.offsets;
        CCubeResult cube = ReadCubeBytes(w.Build().substr(0, c.length));
        // Opening succeeds even with damaged offsets; they matter only once the face is read.
        ASSERT_TRUE(cube.opened);
        const CFaceResult& face = cube.faces[static_cast<std::size_t>(c.face)];
        EXPECT_FALSE(face.ok);
        EXPECT_EQ(face.error, c.error);
        EXPECT_TRUE(Untouched(face));
    }
}

TEST(CubeImageFile, CloseNeedsAnOpenFileAndEndsReading) {
    CImageInstall install({{"scene.jp6", Cube(16).Build()}}, EImagePlacement::Loose);
    CCubeImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.GetLastError(), kJpegErrorNullFile);
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("scene.jp6").c_str()));
    std::vector<std::uint8_t> pixels(16 * 16 * 3);
    ASSERT_TRUE(file.ReadFace(pixels.data()));
    // Clears the code left by the failed Close above, so that the one checked at the end must come
    // from the read after closing.
    file.SetLastError(0);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetFaceIndex(), 0);
    EXPECT_FALSE(file.ReadFace(pixels.data()));
    EXPECT_EQ(file.GetLastError(), kJpegErrorNullFile);

    CCubeImageFile unchecked;
    unchecked.CheckVersion("v1.00.01");
    EXPECT_FALSE(unchecked.OpenRead(CImageInstall::PathOf("scene.jp6").c_str()));
    // A refused version stores no code; the false result is the only sign.
    EXPECT_EQ(unchecked.GetLastError(), 0);
}

// ---- The writer.

class CubeWrite : public testing::Test {
protected:
    CubeWrite() : install({}, EImagePlacement::Loose, {"OUT.JP6"}) {
        file.CheckVersion(CImageFile::kVersion);
    }

    // The file keeps a bare pointer into the vector. Whoever assigns to the vector afterwards must
    // set the pixels again, since its memory may have moved.
    void Describe(int side, int bits, std::vector<std::uint8_t>& memory) {
        file.width = side;
        file.height = side;
        file.bitsPerPixel = static_cast<std::uint8_t>(bits);
        file.pixels = memory.data();
        file.rowPadding = 0;
    }

    // Declared before the file, so it is destroyed after it.
    CImageInstall install;
    CCubeImageFile file;
};

TEST_F(CubeWrite, BeginWriteWantsA512By512ColourPicture) {
    // Large enough for both pictures described below, 640 x 480 included.
    std::vector<std::uint8_t> memory(640 * 512 * 3);
    Describe(512, 16, memory);
    EXPECT_FALSE(file.BeginWrite(CImageInstall::PathOf("OUT.JP6").c_str()));
    EXPECT_EQ(file.GetLastError(), kJpegErrorColourFormat);
    // The depth is right from here on, which leaves the size as the reason for the second refusal.
    Describe(512, 24, memory);
    file.width = 640;
    file.height = 480;
    EXPECT_FALSE(file.BeginWrite(CImageInstall::PathOf("OUT.JP6").c_str()));
    EXPECT_EQ(file.GetLastError(), kJpegErrorSource);
}

TEST_F(CubeWrite, WritesSixFacesThatReadBack) {
    // Still empty when BeginWrite runs: the description is enough for it, and the pixels are
    // needed from WriteFace on.
    std::vector<std::uint8_t> memory;
    Describe(512, 24, memory);
    // The writer compresses with 100 minus this, so 90.
    file.quality = 10;
    ASSERT_TRUE(file.BeginWrite(CImageInstall::PathOf("OUT.JP6").c_str()));
    for (int i = 0; i < 6; ++i) {
        CTestPicture p = FlatBlocks(512, 512, 256, {kFaceColours[static_cast<std::size_t>(i)]});
        memory = p.rgb;
        // The assignment may have moved the vector's memory, so the pointer is taken anew for each
        // face.
        file.pixels = memory.data();
        ASSERT_TRUE(file.WriteFace()) << i;
    }
    EXPECT_FALSE(file.WriteFace()) << "six faces at most";
    ASSERT_TRUE(file.EndWrite());

    std::string bytes = install.ReadWritten("OUT.JP6");
    ASSERT_GT(bytes.size(), 40u);
    // In order: signature, version 0x00010000, width 512, height 512, 24 bits, 6 faces and the
    // reserved field, with the low byte first. The length of 16 is given because the text contains
    // zero bytes.
    EXPECT_EQ(bytes.substr(0, 16), std::string("JP6\0\0\0\1\0\0\2\0\2\x18\x06\0\0", 16));
    auto header = CCubeImageFile::Header::Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    EXPECT_EQ(header.offsets[0], 40u);
    for (int i = 1; i < 6; ++i)
        EXPECT_GT(header.offsets[static_cast<std::size_t>(i)],
                  header.offsets[static_cast<std::size_t>(i) - 1]);

    CCubeImageFile reader;
    // Read with red first, the order in which the test pictures were handed to the writer.
    CCubeResult cube = ReadCube(reader, CImageInstall::PathOf("OUT.JP6"), false);
    ASSERT_TRUE(cube.opened);
    for (int i = 0; i < 6; ++i) {
        const CFaceResult& face = cube.faces[static_cast<std::size_t>(i)];
        ASSERT_TRUE(face.ok) << i;
        EXPECT_TRUE(
            Near(&face.pixels[(300 * 512 + 300) * 3], kFaceColours[static_cast<std::size_t>(i)], false, 6));
    }
}

TEST_F(CubeWrite, EndWriteReportsAnIncompleteCube) {
    std::vector<std::uint8_t> memory(512 * 512 * 3, 90);
    Describe(512, 24, memory);
    ASSERT_TRUE(file.BeginWrite(CImageInstall::PathOf("OUT.JP6").c_str()));
    ASSERT_TRUE(file.WriteFace());
    // False because five faces are missing, yet the file is closed, as the next call shows.
    EXPECT_FALSE(file.EndWrite());
    EXPECT_FALSE(file.EndWrite()) << "the file is closed";
    EXPECT_EQ(file.GetLastError(), kJpegErrorNullFile);
    std::string bytes = install.ReadWritten("OUT.JP6");
    auto header = CCubeImageFile::Header::Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    // The header is written even for an incomplete cube: the one face present has its offset, and
    // those never written stay 0.
    EXPECT_EQ(header.offsets[0], 40u);
    EXPECT_EQ(header.offsets[1], 0u);
}

} // namespace
