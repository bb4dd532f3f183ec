/*
 * Runs the sprpack command in-process on TGA files written to a temporary directory, then queries
 * the packed result through the pxl library rather than comparing bytes, so the packer and the
 * reader must agree on the layout. The two packing tests follow an origin from the TGA header
 * through to the point where a pixel answers a collision query. The last test pins down the exit
 * codes and requires a message with each failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/spritelib/PxlLibrary.h"
#include "tools/sprite/SprPack.h"
#include "tools/sprite/Tga.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

SpritePicture Picture(int w, int h, std::uint32_t argb, int hotX = 0, int hotY = 0) {
    return SpritePicture{w, h, hotX, hotY, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, argb)};
}

// The pxl calls take the data that follows the 8 signature bytes. A file shorter than that would
// give an invalid range, so the tests assert that packing succeeded first.
Bytes DataOf(const std::string& path) {
    const std::string file = CTempDir::Read(path);
    return Bytes(file.begin() + 8, file.end());
}

TEST(SprPack, PacksSpriteFramesWithTheirOriginAsOffset) {
    CTempDir dir;
    // Hot spot (-10, -20) is stored as TGA origin (10, 20), read back as the same hot spot, and
    // reported by GET_SPROFF negated again, as (10, 20).
    SpritePicture a = Picture(3, 2, 0xFF00FF00, -10, -20);
    a.pixels[0] = 0xFFFF00FF; // the default key
    const std::string f0 = dir.Write("a.tga", Text(WriteTga(a, 24)));
    const std::string f1 = dir.Write("b.tga", Text(WriteTga(Picture(5, 1, 0xFFFFFFFF), 32)));
    std::string message;
    ASSERT_EQ(SprPackMain({"spr", "--signature1", dir / "out.spr", f0, f1}, &message), 0) << message;
    EXPECT_EQ(CTempDir::Read(dir / "out.spr").substr(0, 8), "SPRTARN1");

    Bytes data = DataOf(dir / "out.spr");
    EXPECT_EQ(pxl::GET_NBSPR(data.data()), 2);
    std::int32_t out[2];
    ASSERT_EQ(pxl::GET_SPROFF(data.data(), 0, out), 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);
    ASSERT_EQ(pxl::GET_SPRT(data.data(), 1, out), 1);
    EXPECT_EQ(out[0], 5);
    // With the offset at (10, 20), this point falls on pixel 0, which holds the key colour and is
    // therefore transparent. One step right is the opaque pixel 1.
    EXPECT_EQ(pxl::SPR_COLLISION(data.data(), SprPoint{10, 20}, kSprFixedPlace, kSprFixedPlace, 0), 0);
    EXPECT_EQ(pxl::SPR_COLLISION(data.data(), SprPoint{11, 20}, kSprFixedPlace, kSprFixedPlace, 0), 1);
}

TEST(SprPack, PacksAnimationFramesFaceByFace) {
    CTempDir dir;
    const std::string face = dir.Write("f.tga", Text(WriteTga(Picture(2, 2, 0xFF123456, -30, -40), 24)));
    const std::string other = dir.Write("g.tga", Text(WriteTga(Picture(1, 1, 0xFF654321), 24)));
    std::string message;
    ASSERT_EQ(SprPackMain({"spw", "--palette", "long", "--key", "none", dir / "out.spw",
                           "-,-," + face + ",-,-,-", other + ",-,-,-,-," + face},
                          &message),
              0)
        << message;
    EXPECT_EQ(CTempDir::Read(dir / "out.spw").substr(0, 8), "SPWTARN ");
    Bytes data = DataOf(dir / "out.spw");
    EXPECT_EQ(pxl::GET_NBSPR(data.data()), 2);
    // Frame 0 paints only face 2, where the 2 by 2 picture covers x 30 to 31 and y 40 to 41, so
    // (31, 41) is its last pixel. Face 1 is '-' and cannot be hit.
    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{31, 41}, 0, 2), 1);
    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{31, 41}, 0, 1), 0);
    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{0, 0}, 1, 0), 1);
    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{30, 40}, 1, 5), 1);
}

TEST(SprPack, ReportsUsageAndInputErrors) {
    CTempDir dir;
    const std::string good = dir.Write("a.tga", Text(WriteTga(Picture(1, 1, 0xFFFFFFFF), 24)));
    const std::string bad = dir.Write("bad.tga", "not a picture at all");
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{}, 2},
        {{"gif", dir / "o", good}, 2},
        {{"spr", dir / "o.spr"}, 2},
        {{"spr", "--palette", "medium", dir / "o.spr", good}, 2},
        {{"spr", "--key", "12345G", dir / "o.spr", good}, 2},
        {{"spw", "--signature1", dir / "o.spw", good + ",-,-,-,-,-"}, 2},
        {{"spw", dir / "o.spw", good + ",-,-"}, 2},
        {{"spr", dir / "o.spr", dir / "missing.tga"}, 1},
        {{"spr", dir / "o.spr", bad}, 1},
        {{"spr", dir / "no-such-folder/o.spr", good}, 1},
    };
    // Code 2 goes with arguments that are wrong in themselves, such as three faces instead of six.
    // Code 1 goes with well-formed commands whose files cannot be read or written.
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(SprPackMain(c.args, &message), c.code)
            << (c.args.empty() ? "" : c.args[0]) << " " << message;
        EXPECT_FALSE(message.empty());
    }
}

} // namespace
