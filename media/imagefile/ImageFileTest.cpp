/*
 * Checks the image file classes from outside, mostly through the TGA one: the version gate, what
 * AttachBuffers does to padding and palette, the reuse of one object for several files, and the
 * error texts. Tga builds small pictures in memory, and CImageInstall puts them in a temporary
 * folder behind the file manager, where OpenRead finds them by data path. The steps depend on each
 * other in the order CheckVersion, OpenRead, ReadHeader, AttachBuffers, ReadPixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/imagefile/CubeImageFile.h"
#include "media/imagefile/ImageFileTestSupport.h"
#include "media/imagefile/JpegImageFile.h"
#include "media/imagefile/TgaImageFile.h"
#include "tools/imagefile/TgaWriter.h"

namespace {

// An uncompressed true-colour or grey TGA of `width` x 2 pixels, every byte `value`.
std::string Tga(int bits, int width, char value = 1) {
    CTgaHeaderFields h;
    h.imageType = bits == 8 ? 3 : 2;
    h.depth = static_cast<std::uint8_t>(bits);
    h.width = static_cast<std::uint16_t>(width);
    h.height = 2;
    // The file's rows are packed without padding: 5 pixels of 24 bits give 5 * 2 * 24 / 8 = 30
    // bytes for both rows.
    return BuildTga(h, "", "", std::string(static_cast<std::size_t>(width * 2 * bits / 8), value));
}

// Each class opens the same TGA, the JPEG and cube ones included, so the open is expected to
// depend on the version flag and not on the file's format. The comparison is exact: one trailing
// space is refused, and null counts as a wrong text.
TEST(ImageFile, OnlyTheVersionTextV10000IsAccepted) {
    CImageInstall install({{"pic.tga", Tga(24, 2)}}, EImagePlacement::Loose);
    struct Case {
        const char* text;
        bool accepted;
    };
    for (Case c : {Case{"v1.00.00", true}, Case{"v1.00.01", false}, Case{"v1.00.00 ", false}, Case{"", false},
                   Case{nullptr, false}}) {
        SCOPED_TRACE(c.text ? c.text : "null");
        std::vector<std::unique_ptr<CImageFile>> files;
        files.push_back(std::make_unique<CJpegImageFile>());
        files.push_back(std::make_unique<CTgaImageFile>());
        files.push_back(std::make_unique<CCubeImageFile>());
        for (auto& file : files) {
            EXPECT_EQ(file->CheckVersion(c.text), c.accepted);
            EXPECT_EQ(file->OpenRead(CImageInstall::PathOf("pic.tga").c_str()), c.accepted);
        }
    }
}

TEST(ImageFile, ARejectedVersionFailsEveryStepWithoutACode) {
    CImageInstall install({{"pic.tga", Tga(24, 2)}}, EImagePlacement::Loose, {"OUT.TGA"});
    CTgaImageFile file;
    ASSERT_TRUE(file.CheckVersion(CImageFile::kVersion));
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.tga").c_str()));
    EXPECT_FALSE(file.CheckVersion("v2.00.00")) << "a later wrong text clears the flag";
    std::vector<std::uint8_t> pixels(64);
    EXPECT_FALSE(file.ReadHeader(-1));
    EXPECT_FALSE(file.AttachBuffers(pixels.data(), nullptr));
    EXPECT_FALSE(file.ReadPixels());
    EXPECT_FALSE(file.Save());
    EXPECT_FALSE(file.OpenWrite(CImageInstall::PathOf("OUT.TGA").c_str()));
    EXPECT_EQ(file.GetLastError(), 0);
}

TEST(ImageFile, AttachBuffersPadsRowsOfSmallDepthsToFourBytes) {
    struct Case {
        int bits;
        int width;
        int padding;
    };
    // A 24-bit row of 5 pixels is 15 bytes and gets 1 more to reach 16; an 8-bit row of 5 gets 3
    // to reach 8. The 16-bit row of 5 is 10 bytes, no multiple of four, and still gets none.
    const Case cases[] = {{24, 5, 1}, {24, 4, 0}, {8, 5, 3}, {8, 8, 0}, {16, 5, 0}, {32, 3, 0}};
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        CImageInstall install({{"pic.tga", Tga(c.bits, c.width)}}, EImagePlacement::Loose);
        CTgaImageFile file;
        file.CheckVersion(CImageFile::kVersion);
        ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.tga").c_str()));
        ASSERT_TRUE(file.ReadHeader(-1));
        std::uint64_t rowBytes = static_cast<std::uint64_t>(c.width * c.bits / 8);
        // For 5 pixels of 24 bits byteSize is 30 here and 32 after AttachBuffers, so a buffer
        // sized from the header alone is short by the padding.
        EXPECT_EQ(file.byteSize, 2 * rowBytes) << "the header's size has no padding";
        std::vector<std::uint8_t> pixels(64), palette(1024);
        ASSERT_TRUE(file.AttachBuffers(pixels.data(), palette.data()));
        EXPECT_EQ(file.rowPadding, c.padding);
        EXPECT_EQ(file.byteSize, 2 * (rowBytes + static_cast<std::uint64_t>(c.padding)));
    }
}

TEST(ImageFile, PaletteImagesNeedAPaletteWhichGetsTheGreyRamp) {
    CImageInstall install({{"pic.tga", Tga(8, 4)}, {"rgb.tga", Tga(24, 4)}}, EImagePlacement::Loose);
    CTgaImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    std::vector<std::uint8_t> pixels(64);
    EXPECT_FALSE(file.AttachBuffers(pixels.data(), nullptr)) << "no codec before a file is open";
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("pic.tga").c_str()));
    ASSERT_TRUE(file.ReadHeader(-1));
    EXPECT_FALSE(file.AttachBuffers(pixels.data(), nullptr));
    // The fill differs from the ramp, so an entry left unwritten shows up: entry 7 must become 7,
    // 7, 7, 0.
    std::vector<std::uint8_t> palette(1024, 0xEE);
    EXPECT_FALSE(file.AttachBuffers(nullptr, palette.data()));
    ASSERT_TRUE(file.AttachBuffers(pixels.data(), palette.data()));
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t expected[4] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                          static_cast<std::uint8_t>(i), 0};
        ASSERT_EQ(std::memcmp(&palette[static_cast<std::size_t>(i) * 4], expected, 4), 0) << i;
    }

    // Deeper images ignore the palette.
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("rgb.tga").c_str()));
    ASSERT_TRUE(file.ReadHeader(-1));
    EXPECT_TRUE(file.AttachBuffers(pixels.data(), nullptr));
}

// The two pictures differ in their byte value, so the first decoded byte tells which file was
// read. DecodeWith opens b.tga on an object that still has a.tga open. The failed open must then
// drop b.tga as well, or ReadHeader would go on with the old file.
TEST(ImageFile, OpenReadReplacesTheFileAndAFailedOpenLeavesNone) {
    CImageInstall install({{"a.tga", Tga(8, 1, 'a')}, {"b.tga", Tga(8, 1, 'b')}}, EImagePlacement::Loose);
    CTgaImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    ASSERT_TRUE(file.OpenRead(CImageInstall::PathOf("a.tga").c_str()));
    CDecoded d = DecodeWith(file, CImageInstall::PathOf("b.tga"), true, false);
    ASSERT_EQ(d.failedAt, "");
    EXPECT_EQ(d.pixels[0], 'b');

    EXPECT_FALSE(file.OpenRead(CImageInstall::PathOf("missing.tga").c_str()));
    EXPECT_EQ(file.GetFileHandle(), 0);
    EXPECT_FALSE(file.ReadHeader(-1)) << "no codec reads on from the file closed";
    EXPECT_EQ(file.GetLastError(), 0);
}

TEST(ImageFile, ErrorTextsByCodeAndTheDefault) {
    CJpegImageFile jpeg;
    CTgaImageFile tga;
    CCubeImageFile cube;
    struct Case {
        const CImageFile* file;
        int code;
        std::string text;
    };
    // Codes are looked up per class: -8105 is an internal error for JPEG and cube but unknown to
    // TGA, and -8110 has a text for cube but the default for JPEG. Literals are split after \xE9
    // where the next letter is a hex digit, since the escape would swallow the e or c.
    const Case cases[] = {
        {&jpeg, -8101, "Erreur de lecture !"},
        {&jpeg, -8102, "Erreur allocation buffer de lecture !"},
        {&jpeg, -8103, "Erreur Lecture des donn\xE9s impossible !"},
        {&jpeg, -8104,
         "Erreur decompression des donn\xE9"
         "es impossible !"},
        {&jpeg, -8105, "Erreur interne !"},
        {&jpeg, -8106, "Erreur Source de donn\xE9 inconnu !"},
        {&jpeg, -8107, "Erreur Format de couleur inconnu !"},
        {&jpeg, -8108, "Erreur pointeur de fichier null !"},
        {&jpeg, -8109, "Erreur flux invalide !"},
        {&jpeg, -8110, "Erreur inconu !"},
        {&jpeg, 0, "Erreur inconu !"},
        {&cube, -8105, "Erreur interne !"},
        {&cube, -8110,
         "Erreur d'\xE9"
         "criture !"},
        {&cube, -8301, "Erreur inconu !"},
        {&tga, -8301, "Erreur parametre !"},
        {&tga, -8302, "Erreur entete !"},
        {&tga, -8303, "Erreur creation image !"},
        {&tga, -8304, "Erreur palette invalide !"},
        {&tga, -8305, "Erreur couleur invalide !"},
        {&tga, -8306, "Erreur encodage inconnu !"},
        {&tga, -8307, "Erreur ecriture header !"},
        {&tga, -8105, "Erreur inconnu !"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        c.file->GetErrorText(c.code, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.text) << c.code;
    }
    // A short buffer gets what fits, terminated.
    char small[8];
    // The fill makes a missing terminator visible: of the 8 bytes, 7 hold text and the last one
    // the zero.
    std::memset(small, 'x', sizeof small);
    jpeg.GetErrorText(-8105, small, sizeof small);
    EXPECT_EQ(std::string(small), "Erreur ");
    jpeg.GetErrorText(-8105, nullptr, 0);
}

} // namespace
