/*
 * Tests the read and close hooks in two ways: called directly, with counts and bytes compared, and
 * handed to the sprite library, which loads files through them and draws into 16-bit surfaces in
 * memory. The fixture writes a small install into a temporary directory and keeps the generated
 * bytes as the expected contents. The library's binding and use count are global and outlast a
 * single test, so teardown has to clear both.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/DirectDraw.h"
#include "host/Library.h"
#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"
#include "media/sprite/SpriteBinding.h"
#include "media/sprite/SpriteFiles.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"
#include "tools/sprite/SpriteWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The iterator pair keeps zero bytes, which a C string constructor would stop at, so whole binary
// files pass through unchanged.
std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The open hook the game's users hand over with these two.
int OpenHook(const char* name, CFileManager* files) {
    int handle = 0;
    return files->Open(&handle, name, "rb") ? handle : 0;
}

DDPIXELFORMAT Format(DWORD flags, DWORD bits, DWORD r, DWORD g, DWORD b) {
    // Zero-filled first, so the alpha mask stays 0 even when the flags include DDPF_ALPHAPIXELS.
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = flags;
    f.dwRGBBitCount = bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    return f;
}

// An install on the hard disk: 0.BF holds a compressed sprite and a stored animation, and a loose
// sprite lies beside it.
class SpriteFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Three pixels wide and two high, with the offset (1, 0) that drawing subtracts from its
        // position. It is written twice, hence the picture count of 2 expected below.
        SpritePicture arrow{3, 2, 1, 0, {0xFFFF0000, 0, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00}};
        ASSERT_TRUE(WriteSpriteFile({arrow, arrow}, SpriteWriteOptions{}, &sprite, &error));
        SpwFrame frame;
        // Only face 2 gets a picture here, so the drawing and collision calls ask for face 2 of
        // frame 0.
        frame.faces[2] = SpritePicture{1, 1, -5, -6, {0xFFFFFFFF}};
        ASSERT_TRUE(WriteAnimationFile({frame}, SpriteWriteOptions{SpritePixels::ShortPalette, false},
                                       &animation, &error));

        CBigFileWriter archive;
        // The archive, the install list and the paths opened by the tests differ in directory and
        // letter case; they share only the bare file name.
        archive.AddFile("data\\CURSEUR.SPR", Text(sprite), CBigFileWriter::EPacking::Compress);
        archive.AddFile("data\\JET.SPW", Text(animation), CBigFileWriter::EPacking::Store);
        dir.Write("0.BF", archive.Build());
        dir.Write("Loose.spr", Text(sprite));
        CInstallListWriter list;
        list.AddBigFile(CInstallListWriter::kHardDisk);
        // The 0 refers to the big file added just above, while kLoose marks the sprite that lies
        // outside it.
        list.AddFile("Curseur.spr", 0);
        list.AddFile("Jet.spw", 0);
        list.AddFile("Loose.spr", CInstallListWriter::kLoose);
        dir.Write("Install.ins", list.Build());
        ASSERT_TRUE(files.LoadInstallList((dir.Path() + "\\Install.ins").c_str()));
        files.SetCdRequestCallback([](int, void*) {}, nullptr);
        files.SetCdPath(dir.Path().c_str());
        files.SetRootPath(dir.Path().c_str());
    }

    void TearDown() override {
        // Spr_FreeDll leaves the use count alone, so the count is run down here first; one test
        // ends with four uses. The call after the loop covers tests that bind through Spr_Init and
        // take no use at all.
        while (Spr_GetUseCount() > 0)
            Spr_Release();
        Spr_FreeDll();
    }

    int Open(const char* name) {
        const int handle = OpenHook(name, &files);
        // A failed open is reported but does not stop the test, which goes on with handle 0.
        EXPECT_NE(handle, 0) << name;
        return handle;
    }

    // Declared before the file manager, so the manager is destroyed first, while the directory
    // still exists.
    CTempDir dir;
    CFileManager files;
    Bytes sprite;
    Bytes animation;
};

TEST_F(SpriteFiles, ReadsPartsAndTheRestOfArchiveEntriesAndPlainFiles) {
    for (const char* name : {"C:\\Menu\\Curseur.spr", "Menu\\Loose.spr"}) {
        SCOPED_TRACE(name);
        const int h = Open(name);
        char signature[8];
        // Moves the position to 8, where the size 0 read below has to pick up.
        ASSERT_EQ(SpriteFileRead(h, signature, 8, 8, &files), 8);
        // The array has no terminating zero, so the length is given.
        EXPECT_EQ(std::string(signature, 8), "SPRTARN ");
        // The rest, into a buffer of exactly its size.
        Bytes rest(sprite.size() - 8);
        ASSERT_EQ(SpriteFileRead(h, rest.data(), 0, static_cast<int>(rest.size()), &files),
                  static_cast<int>(rest.size()));
        EXPECT_EQ(rest, Bytes(sprite.begin() + 8, sprite.end()));
        // The position now equals the length, which counts as nothing left even though the buffer
        // has room.
        EXPECT_EQ(SpriteFileRead(h, rest.data(), 0, static_cast<int>(rest.size()), &files), 0)
            << "nothing left";
        EXPECT_EQ(SpriteFileClose(h, &files), 0);
        EXPECT_EQ(SpriteFileRead(h, rest.data(), 4, 4, &files), 0) << "closed";
    }
}

TEST_F(SpriteFiles, NeverReadsPastTheCapacity) {
    const int h = Open("C:\\Menu\\Curseur.spr");
    // The rest does not fit: nothing is read, and the position stays.
    Bytes small(sprite.size() - 1);
    EXPECT_EQ(SpriteFileRead(h, small.data(), 0, static_cast<int>(small.size()), &files), 0);
    // A part larger than the capacity is cut to it.
    Bytes four(4);
    // The count becomes min(100, 4) = 4. Getting the first four bytes also proves that the refused
    // read above did not move the position.
    EXPECT_EQ(SpriteFileRead(h, four.data(), 100, 4, &files), 4);
    EXPECT_EQ(Text(four), "SPRT");
    EXPECT_EQ(SpriteFileRead(h, nullptr, 0, 100, &files), 0);
    EXPECT_EQ(SpriteFileRead(h, four.data(), 4, 4, nullptr), 0);
    // A negative size has to be stopped early: min(-1, 4) is -1, which would turn into a huge
    // count once cast to size_t.
    EXPECT_EQ(SpriteFileRead(h, four.data(), -1, 4, &files), 0);
    EXPECT_EQ(SpriteFileRead(9999, four.data(), 4, 4, &files), 0);
    // Without a manager nothing is closed, so the handle still needs the real close that follows.
    EXPECT_EQ(SpriteFileClose(h, nullptr), -1);
    SpriteFileClose(h, &files);
}

TEST_F(SpriteFiles, ChannelFormatComesFromTheDisplaysPixelFormat) {
    // Our library takes the format and the binding keeps it; a refused format loads nothing.
    struct Case {
        DDPIXELFORMAT format;
        int code;
    } cases[] = {
        {Format(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F), kSprOk},
        {Format(DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F), kSprOk},
        {Format(DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF), kSprOk},
        {Format(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F), kSprBadFormat},
        {Format(DDPF_PALETTEINDEXED8, 8, 0, 0, 0), kSprBadFormat},
    };
    for (const Case& c : cases) {
        // Drops the binding of the previous case, so that each result comes from its own format.
        Spr_FreeDll();
        EXPECT_EQ(Spr_Init(kSprVersion, &c.format, 0), c.code);
        // Skips the 8-byte signature at the start of the file. The count is 2 while the library is
        // bound and 0 after a refused format.
        EXPECT_EQ(Spr_GetNb(sprite.data() + 8), c.code == kSprOk ? 2 : 0);
    }
    const DDPIXELFORMAT good = Format(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F);
    Spr_FreeDll();
    // The format is a good one, so only the version can be the reason for the refusal.
    EXPECT_EQ(Spr_Init(11701, &good, 0), kSprBadVersion);
    EXPECT_EQ(Spr_Init(kSprVersion, nullptr, 0), kSprBadFormat);
    EXPECT_EQ(Spr_GetNb(sprite.data() + 8), 0);
}

TEST_F(SpriteFiles, TwoUsersShareOneLibrary) {
    const DDPIXELFORMAT display = Format(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F);
    // The interface's sprites and a face animation, each loading through the archives.
    ASSERT_EQ(Spr_AddRef(kSprVersion, &display, 0, OpenHook, SpriteFileRead, SpriteFileClose, &files),
              kSprOk);
    Bytes spriteData(sprite.size());
    ASSERT_EQ(Spr_LoadFile("C:\\Menu\\Curseur.spr", spriteData.data(), spriteData.size()), kSprOk);
    ASSERT_EQ(Spr_AddRef(kSprVersion, &display, 0, OpenHook, SpriteFileRead, SpriteFileClose, &files),
              kSprOk);
    Bytes animationData(animation.size());
    ASSERT_EQ(Spw_LoadFile("C:\\Decor\\Jet.spw", animationData.data(), animationData.size()), kSprOk);
    EXPECT_EQ(Spr_GetUseCount(), 2);

    // The interface lets its sprites go: the animation still draws.
    EXPECT_EQ(Spr_Release(), 1);
    std::vector<std::uint16_t> face(8 * 8, 0);
    const SprTarget target{face.data(), 8, 0, 8, 0, 8};
    EXPECT_EQ(Spw_Aff(animationData.data(), &target, 0, 2), kSprOk);
    // The offset (-5, -6) is subtracted from the origin, so the single pixel lands at column 5,
    // row 6, which is index 6 * 8 + 5 = 53.
    EXPECT_EQ(face[6 * 8 + 5], 0xFFFF) << "white in 5-6-5, from the short palette";
    EXPECT_EQ(Spw_Collision(animationData.data(), SprPoint{5, 6}, 0, 2), 1);

    // The last use frees the library; wrappers then fail instead of calling into it.
    EXPECT_EQ(Spr_Release(), 0);
    EXPECT_EQ(Spw_Aff(animationData.data(), &target, 0, 2), kSprDrawFailed);
    EXPECT_EQ(Spr_Collision(spriteData.data(), SprPoint{0, 0}, 1, 0, 0), 0);
    EXPECT_EQ(Spr_Release(), 0) << "nothing left to give back";
}

TEST_F(SpriteFiles, AUseTakenWhileUnboundInitialisesAgain) {
    const DDPIXELFORMAT display = Format(DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F);
    const DDPIXELFORMAT refused = Format(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F);
    EXPECT_EQ(Spr_AddRef(kSprVersion, &refused, 0, OpenHook, SpriteFileRead, SpriteFileClose, &files),
              kSprBadFormat);
    EXPECT_EQ(Spr_GetUseCount(), 1) << "paired with its release all the same";
    // The display format is accepted elsewhere in this test, so the missing close hook alone
    // causes this result. The failed call still adds a use, bringing the count to 2.
    EXPECT_EQ(Spr_AddRef(kSprVersion, &display, 0, OpenHook, SpriteFileRead, nullptr, &files), kSprBadFormat);
    EXPECT_EQ(Spr_AddRef(kSprVersion, &display, 0, OpenHook, SpriteFileRead, SpriteFileClose, &files),
              kSprOk);
    // Someone frees the library behind the count's back: the next use binds it again.
    Spr_FreeDll();
    EXPECT_EQ(Spr_AddRef(kSprVersion, &display, 0, OpenHook, SpriteFileRead, SpriteFileClose, &files),
              kSprOk);
    Bytes data(sprite.size());
    ASSERT_EQ(Spr_LoadFile("D:\\Loose.spr", data.data(), data.size()), kSprOk);
    std::vector<std::uint16_t> surface(4 * 2, 0);
    // After the row length in pixels come the vertical bounds 0 to 2, then the horizontal bounds 0
    // to 4.
    const SprTarget target{surface.data(), 4, 0, 2, 0, 4};
    EXPECT_EQ(Spr_Aff(data.data(), &target, 1, 0, 1), kSprOk);
    // Drawn at (1, 0), the offset (1, 0) cancels out and the picture starts in the top left
    // corner. In 5-5-5, full red is 31 << 10 = 0x7C00, green 31 << 5 = 0x03E0 and blue 31 =
    // 0x001F. The transparent pixel and the fourth column keep their 0.
    EXPECT_EQ(surface, (std::vector<std::uint16_t>{0x7C00, 0, 0x001F, 0, 0x03E0, 0x03E0, 0x03E0, 0}));
    // Four calls to Spr_AddRef, two of them refused, and none given back: freeing the library in
    // between did not reset the count.
    EXPECT_EQ(Spr_GetUseCount(), 4);
}

} // namespace
