/*
 * Checks the sprite exports against small pictures spelled as letters. The sprite writer encodes
 * the letters into file bytes, the eight-byte signature is cut off, and an export draws the rest
 * into a 16-bit surface that is read back as letters and compared with a simple reference. The
 * display format is state inside the library: the fixture sets 5-5-5 before a test and frees it
 * afterwards, and a test that needs another format initialises again. Damaged data is made by
 * patching single fields of good data, or by laying out a buffer by hand, and must be refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/spritelib/PxlData.h"
#include "media/spritelib/PxlLibrary.h"
#include "tools/sprite/SpriteWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Must differ from the value of every letter in both formats, or a drawn pixel would read back as
// untouched.
constexpr std::uint16_t kBackground = 0x1234;
// After the mode come a shift and a count of dropped bits for red, green and blue, the same
// numbers Display works with.
constexpr SprChannelFormat kFormat555{kSprMode555, 10, 3, 5, 3, 0, 3};
constexpr SprChannelFormat kFormat565{kSprMode565, 11, 3, 5, 2, 0, 3};

// Picture letters: '.' transparent; the others opaque colours, black included.
std::uint32_t LetterColour(char c) {
    // Only the alpha byte tells black (0xFF000000) from transparent (0), so a picture can prove
    // that black is drawn. A letter not listed here becomes transparent as well.
    switch (c) {
    case 'R':
        return 0xFFFF0000;
    case 'G':
        return 0xFF00FF00;
    case 'B':
        return 0xFF0000FF;
    case 'W':
        return 0xFFFFFFFF;
    case 'K':
        return 0xFF000000;
    case 'Y':
        return 0xFFFFFF00;
    default:
        return 0;
    }
}

// Works out the expected pixel apart from the library, so that a wrong conversion there is not
// repeated here. 'Y' has red and green 255 and blue 0: 31 << 10 | 31 << 5 = 0x7FE0 in 5-5-5, and
// 31 << 11 | 63 << 5 = 0xFFE0 in 5-6-5.
std::uint16_t Display(char c, bool is565) {
    const std::uint32_t argb = LetterColour(c);
    const unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (is565)
        return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    return static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// The width comes from the first row alone, so all rows must be equally long. No rows give a 0 x 0
// picture.
SpritePicture Picture(const std::vector<std::string>& rows, int hotX = 0, int hotY = 0) {
    SpritePicture p;
    p.height = static_cast<int>(rows.size());
    p.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    p.hotX = hotX;
    p.hotY = hotY;
    for (const std::string& row : rows)
        for (char c : row)
            p.pixels.push_back(LetterColour(c));
    return p;
}

// The data the loaders leave in the caller's buffer: the file without its signature, in a buffer
// of exactly its length, so that the sanitizer sees any read past it.
Bytes DataOf(const Bytes& file) {
    // Needs at least eight bytes. Offsets patched by the tests count from here: flags at 0, frame
    // count at 2, stated length at 4.
    return Bytes(file.begin() + 8, file.end());
}

// Palette data comes back as the writer left it; a test that needs display colours in the palette
// converts it before drawing.
Bytes SpriteData(const std::vector<SpritePicture>& frames, SpritePixels pixels = SpritePixels::Direct) {
    Bytes file;
    std::string error;
    SpriteWriteOptions options;
    options.pixels = pixels;
    EXPECT_TRUE(WriteSpriteFile(frames, options, &file, &error)) << error;
    return DataOf(file);
}

Bytes AnimationData(const std::vector<SpwFrame>& frames, SpritePixels pixels = SpritePixels::Direct) {
    Bytes file;
    std::string error;
    SpriteWriteOptions options;
    options.pixels = pixels;
    EXPECT_TRUE(WriteAnimationFile(frames, options, &file, &error)) << error;
    return DataOf(file);
}

// A 16-bit memory surface with a clip rectangle inside it, so that writes outside the clip show.
struct Surface {
    int width;
    int height;
    // Counted in pixels, not bytes: row y starts at pixels[y * pitch].
    int pitch;
    std::vector<std::uint16_t> pixels;
    SprTarget clip;

    // The extra columns lie right of the clip, so a run drawn too far shows up there instead of
    // passing for the start of the next row.
    Surface(int w, int h, int extraPitch = 3) : width(w), height(h), pitch(w + extraPitch) {
        // The pixels are allocated before the clip takes their address. Resizing them later would
        // leave the clip pointing at freed memory, and a copied Surface would still draw into the
        // original's pixels.
        pixels.assign(static_cast<std::size_t>(pitch) * h, kBackground);
        clip = SprTarget{pixels.data(), pitch, 0, h, 0, w};
    }

    // The surface as letters: '.' untouched, '?' a value that is no letter's colour.
    std::vector<std::string> Render(bool is565 = false) const {
        std::vector<std::string> out;
        for (int y = 0; y < height; ++y) {
            std::string row;
            // Runs over the pitch, not the width, so a surface 8 wide with 3 extra columns gives
            // rows of 11 letters.
            for (int x = 0; x < pitch; ++x) {
                const std::uint16_t v = pixels[static_cast<std::size_t>(y) * pitch + x];
                // Starts as '?' so that a pixel converted wrongly or twice cannot pass for a
                // letter.
                char c = v == kBackground ? '.' : '?';
                for (char l : std::string("RGBWKY"))
                    if (v == Display(l, is565))
                        c = l;
                row += c;
            }
            out.push_back(row);
        }
        return out;
    }
};

// What a correct draw of the picture at (x, y) gives, pixel by pixel.
std::vector<std::string> Reference(const Surface& s, const std::vector<std::string>& picture, int hotX,
                                   int hotY, long long x, long long y) {
    // Has the shape Render gives, extra columns included, so the two can be compared directly.
    std::vector<std::string> out(s.height, std::string(s.pitch, '.'));
    for (int py = 0; py < static_cast<int>(picture.size()); ++py) {
        for (int px = 0; px < static_cast<int>(picture[py].size()); ++px) {
            // 64-bit sums stay exact for any 32-bit position and hot spot.
            const long long tx = x - hotX + px, ty = y - hotY + py;
            // Bottom and right are exclusive. The test also keeps the indexing below in range, as
            // long as the clip itself lies inside the surface.
            if (picture[py][px] == '.' || ty < s.clip.top || ty >= s.clip.bottom || tx < s.clip.left ||
                tx >= s.clip.right)
                continue;
            out[ty][tx] = picture[py][px];
        }
    }
    return out;
}

// The rows cover different run shapes: one pixel after a gap, three pixels with a gap on both
// sides, and a full row with black in the middle.
const std::vector<std::string> kArrow = {
    "..R..",
    ".RGR.",
    "RKBKR",
    "..W..",
};

class PxlLibrary : public ::testing::Test {
protected:
    // Direct pixels are written as 5-5-5, so in this format they can be drawn without a
    // conversion.
    void SetUp() override { ASSERT_EQ(pxl::SprDll_Init("PentiumII", &kFormat555, 0), 0); }
    // Some tests free the library themselves, so this may be the second free in a row.
    void TearDown() override { pxl::SprDll_Free(); }
};

TEST_F(PxlLibrary, DrawsOpaquePixelsWithTheHotSpotAtThePosition) {
    Bytes data = SpriteData({Picture(kArrow, 2, 1)});
    Surface s(8, 6);
    // Hot spot (2, 1) placed at (3, 2) puts the picture's corner at (1, 1), so the top R, in
    // column 2 of the picture, lands at x = 3.
    ASSERT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 3, 2, 0), 1);
    const std::vector<std::string> expected = {
        "...........", //
        "...R.......", //
        "..RGR......", //
        ".RKBKR.....", //
        "...W.......", //
        "...........",
    };
    EXPECT_EQ(s.Render(), expected);
}

TEST_F(PxlLibrary, ClipsToTheTargetAtEveryEdgeAndCorner) {
    // A clip rectangle inside the surface: nothing may be written around it. Direct pixels and both
    // palettes, whose runs are cut at the clip as whole runs are drawn.
    for (const SpritePixels pixels :
         {SpritePixels::Direct, SpritePixels::ShortPalette, SpritePixels::LongPalette}) {
        Bytes data = SpriteData({Picture(kArrow, 1, 2)}, pixels);
        // The short palette is drawn as written, because the display is 5-5-5; the long one has to
        // be turned into display pixels first.
        if (pixels == SpritePixels::LongPalette) {
            ASSERT_EQ(pxl::SPR_CONVPAL16(data.data()), 1);
        }
        // The ranges start and end with the picture wholly outside the clip. With hot spot (1, 2),
        // y = -6 covers rows -8 to -5 and y = 9 rows 7 to 10; x = -6 covers columns -7 to -3 and x
        // = 11 columns 10 to 14.
        for (int y = -6; y <= 9; ++y) {
            for (int x = -6; x <= 11; ++x) {
                Surface s(10, 7);
                s.clip.top = 1;
                s.clip.bottom = 6;
                s.clip.left = 2;
                s.clip.right = 8;
                // A picture clipped away completely still counts as drawn, so 1 is expected at
                // each position.
                ASSERT_EQ(pxl::AFF_SPR(data.data(), &s.clip, x, y, 0), 1) << x << "," << y;
                ASSERT_EQ(s.Render(), Reference(s, kArrow, 1, 2, x, y))
                    << "pixels " << static_cast<int>(pixels) << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(PxlLibrary, FarPositionsDrawNothingAndNeverOverflow) {
    // The stored offset becomes (30000, -30000), so x = INT32_MAX and y = INT32_MIN + 1 would both
    // leave the 32-bit range once it is added. A wrapped sum could bring the picture back onto the
    // surface.
    Bytes data = SpriteData({Picture(kArrow, -30000, 30000)});
    for (auto [x, y] : std::vector<std::pair<int, int>>{{INT32_MIN + 1, 0},
                                                        {INT32_MAX, 0},
                                                        {0, INT32_MAX},
                                                        {0, INT32_MIN + 1},
                                                        {INT32_MAX, INT32_MIN + 1}}) {
        Surface s(6, 5);
        EXPECT_EQ(pxl::AFF_SPR(data.data(), &s.clip, x, y, 0), 1);
        EXPECT_EQ(s.Render(), Surface(6, 5).Render());
    }
}

TEST_F(PxlLibrary, FixedPlaceUsesTheStoredOffsetAlonePerAxis) {
    // Stored offset (4, 1): the hot spot is (-4, -1).
    Bytes data = SpriteData({Picture({"RG", "BW"}, -4, -1)});
    Surface fixed(8, 5), both(8, 5), mixed(8, 5);
    // With both axes fixed the corner is the stored offset itself, (4, 1), as if the position were
    // (0, 0).
    ASSERT_EQ(pxl::AFF_SPR(data.data(), &fixed.clip, kSprFixedPlace, kSprFixedPlace, 0), 1);
    EXPECT_EQ(fixed.Render(), Reference(fixed, {"RG", "BW"}, -4, -1, 0, 0));
    // Any other position adds to the offset.
    ASSERT_EQ(pxl::AFF_SPR(data.data(), &both.clip, -3, 2, 0), 1);
    EXPECT_EQ(both.Render(), Reference(both, {"RG", "BW"}, -4, -1, -3, 2));
    // Each axis is decided on its own: x stays at 4 from the offset alone, while y becomes 1 + 2 =
    // 3.
    ASSERT_EQ(pxl::AFF_SPR(data.data(), &mixed.clip, kSprFixedPlace, 2, 0), 1);
    EXPECT_EQ(mixed.Render(), Reference(mixed, {"RG", "BW"}, -4, -1, 0, 2));
}

TEST_F(PxlLibrary, OffsetsSizesAndFrameCountPerFrame) {
    // The last frame is empty on purpose: its size is 0, 0 with a result of 1, so only the result
    // tells an empty frame from a failure.
    Bytes data = SpriteData({Picture(kArrow, 2, 1), Picture({"RGB"}, -7, 3), Picture({}, 0, 0)});
    EXPECT_EQ(pxl::GET_NBSPR(data.data()), 3);
    std::int32_t out[2] = {-1, -1};
    ASSERT_EQ(pxl::GET_SPRT(data.data(), 0, out), 1);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 4);
    ASSERT_EQ(pxl::GET_SPRT(data.data(), 1, out), 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 1);
    ASSERT_EQ(pxl::GET_SPRT(data.data(), 2, out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(pxl::GET_SPRT(data.data(), 3, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(pxl::GET_SPRT(data.data(), -1, out), 0);

    // The offset is the negated hot spot: (-7, 3) reads back as (7, -3).
    ASSERT_EQ(pxl::GET_SPROFF(data.data(), 1, out), 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], -3);
    // The interface's sprite items reset every offset to 0, 0; the other frames keep theirs.
    ASSERT_EQ(pxl::MOD_SPROFF(data.data(), 0, 0, 0), 1);
    ASSERT_EQ(pxl::GET_SPROFF(data.data(), 0, out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    Surface s(6, 5);
    // With the offset reset, the picture's corner falls exactly on the position, which is why the
    // reference takes hot spot 0, 0.
    ASSERT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 0), 1);
    EXPECT_EQ(s.Render(), Reference(s, kArrow, 0, 0, 0, 0));
    ASSERT_EQ(pxl::GET_SPROFF(data.data(), 1, out), 1);
    EXPECT_EQ(out[0], 7);
    // An offset the layout cannot hold is refused and changes nothing.
    EXPECT_EQ(pxl::MOD_SPROFF(data.data(), 40000, 0, 1), 0);
    // One below the smallest signed 16-bit value. The other axis is fine, so a single bad axis
    // must refuse the whole change.
    EXPECT_EQ(pxl::MOD_SPROFF(data.data(), 0, -32769, 1), 0);
    EXPECT_EQ(pxl::MOD_SPROFF(data.data(), 1, 1, 3), 0);
    // Read again after the three refusals, to show that frame 1 still has its offset on both axes.
    ASSERT_EQ(pxl::GET_SPROFF(data.data(), 1, out), 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], -3);
}

TEST_F(PxlLibrary, CollisionIsOnOpaquePixelsOfThePlacedFrame) {
    Bytes data = SpriteData({Picture(kArrow, 2, 1)});
    // Placed at (10, 20): the picture covers x 8..12, y 19..22.
    struct Case {
        int px, py;
        int expected;
    } cases[] = {
        {10, 19, 1}, // the top R
        {8, 19, 0},  // transparent corner inside the rectangle
        {9, 21, 1},  // black is opaque
        {12, 21, 1}, // right edge
        {13, 21, 0}, // just outside
        {10, 22, 1}, // bottom W
        {10, 23, 0}, {7, 21, 0}, {10, 18, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pxl::SPR_COLLISION(data.data(), SprPoint{c.px, c.py}, 10, 20, 0), c.expected)
            << c.px << "," << c.py;
    // Fixed place tests as it draws; collisions do not depend on the display.
    EXPECT_EQ(pxl::SPR_COLLISION(data.data(), SprPoint{0, -1}, kSprFixedPlace, kSprFixedPlace, 0), 1);
    pxl::SprDll_Free();
    EXPECT_EQ(pxl::SPR_COLLISION(data.data(), SprPoint{10, 19}, 10, 20, 0), 1);
    // Frame 1 does not exist in this data, although the same point hits in frame 0.
    EXPECT_EQ(pxl::SPR_COLLISION(data.data(), SprPoint{10, 19}, 10, 20, 1), 0);
    EXPECT_EQ(pxl::SPR_COLLISION(nullptr, SprPoint{10, 19}, 10, 20, 0), 0);
}

TEST_F(PxlLibrary, AnimationFacesArePaintedAndHitAtTheirPlace) {
    SpwFrame f0, f1;
    // Hot spot (-3, -2) puts this picture's corner at (3, 2) of the face.
    f0.faces[1] = Picture({"RG", ".B"}, -3, -2);
    f0.faces[4] = Picture({"W"}, 0, 0);
    f1.faces[5] = Picture({"KKK"}, -1, -1);
    Bytes data = AnimationData({f0, f1});
    EXPECT_EQ(pxl::GET_NBSPR(data.data()), 2);

    Surface face1(6, 5);
    ASSERT_EQ(pxl::AFF_SPW(data.data(), &face1.clip, 0, 1), 1);
    EXPECT_EQ(face1.Render(), Reference(face1, {"RG", ".B"}, -3, -2, 0, 0));
    // A face the frame does not touch: nothing drawn, nothing failed.
    Surface face0(6, 5);
    EXPECT_EQ(pxl::AFF_SPW(data.data(), &face0.clip, 0, 0), 1);
    EXPECT_EQ(face0.Render(), Surface(6, 5).Render());
    // Faces run from 0 to 5 and this data has frames 0 and 1, so face 6 and, below, frame 2 are
    // each one past the end. That is a failure, unlike a face the frame leaves empty.
    EXPECT_EQ(pxl::AFF_SPW(data.data(), &face0.clip, 0, 6), 0);
    EXPECT_EQ(pxl::AFF_SPW(data.data(), &face0.clip, 2, 1), 0);

    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{3, 2}, 0, 1), 1);
    // (3, 3) is the transparent pixel below the R; the B beside it at (4, 3) is a hit.
    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{3, 3}, 0, 1), 0);
    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{4, 3}, 0, 1), 1);
    // Drawing an untouched face succeeds, but there is nothing on it to hit.
    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{3, 2}, 0, 0), 0);
    EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{3, 1}, 1, 5), 1);

    // Size of an animation frame: its first face picture.
    std::int32_t out[2];
    // Faces 0 to 4 of frame 1 are empty, so the size is that of the picture on face 5.
    ASSERT_EQ(pxl::GET_SPRT(data.data(), 1, out), 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 1);
    // Sprite calls refuse animation data and the other way round.
    EXPECT_EQ(pxl::AFF_SPR(data.data(), &face0.clip, 0, 0, 0), 0);
    EXPECT_EQ(pxl::MOD_SPROFF(data.data(), 0, 0, 0), 0);
    Bytes sprite = SpriteData({Picture({"R"})});
    EXPECT_EQ(pxl::AFF_SPW(sprite.data(), &face0.clip, 0, 0), 0);
    EXPECT_EQ(pxl::SPW_COLLISION(sprite.data(), SprPoint{0, 0}, 0, 0), 0);
}

TEST_F(PxlLibrary, ConvertsPixelsAndPalettesForTheDisplay) {
    struct Case {
        SpritePixels pixels;
        bool is565;
    } cases[] = {
        {SpritePixels::Direct, false},       {SpritePixels::Direct, true},
        {SpritePixels::ShortPalette, false}, {SpritePixels::ShortPalette, true},
        {SpritePixels::LongPalette, false},  {SpritePixels::LongPalette, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pxl::SprDll_Init("i386", c.is565 ? &kFormat565 : &kFormat555, 0), 0);
        Bytes data = SpriteData({Picture(kArrow), Picture({"YW"})}, c.pixels);
        // As the loaders do: the data in 5-6-5 mode only, then the palette blocks.
        const std::uint32_t flags = data[0];
        if ((flags & kPxlDirect) && c.is565) {
            EXPECT_EQ(pxl::CONV_SPR32_64(data.data()), 1);
        }
        if (flags & kPxlShortPalette) {
            EXPECT_EQ(pxl::SPR_CONVPAL32(data.data()), 1);
        }
        if (flags & kPxlLongPalette) {
            EXPECT_EQ(pxl::SPR_CONVPAL16(data.data()), 1);
        }
        Surface s(6, 5);
        ASSERT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 0), 1);
        // Lands on row 4, just below the arrow's four rows, so the two frames do not overlap. The
        // reference covers only the arrow, and the row is filled in by hand below.
        ASSERT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 1, 4, 1), 1);
        std::vector<std::string> expected = Reference(s, kArrow, 0, 0, 0, 0);
        expected[4] = ".YW......";
        EXPECT_EQ(s.Render(c.is565), expected) << static_cast<int>(c.pixels) << " 565:" << c.is565;
    }
}

TEST_F(PxlLibrary, ConvertsPixelsThatRowsShareOnlyOnce) {
    // Converting twice only shows in 5-6-5. Red 0x7C00 becomes 0xF800; read as 5-5-5 again, its
    // red would be 30 instead of 31 and give 0xF000, which renders as '?'.
    ASSERT_EQ(pxl::SprDll_Init("i386", &kFormat565, 0), 0);
    Bytes data = SpriteData({Picture({"RGB", "WWW"})});
    // Point row 1 at row 0's runs, as a compact writer might.
    CPxlData view(data.data());
    // A frame entry counts from the start of the frame table. Its low byte is enough here, because
    // the entry is only 4.
    const std::uint32_t picture = view.FrameTable() + data[view.FrameTable()];
    // The row table follows the 8-byte picture header with four bytes for each row, counted from
    // the picture's start, so a copied entry makes row 1 read row 0's runs.
    std::copy_n(data.begin() + picture + 8, 4, data.begin() + picture + 12);
    ASSERT_EQ(pxl::CONV_SPR32_64(data.data()), 1);
    // No extra columns, so the rendered rows are exactly three letters long.
    Surface s(3, 2, 0);
    ASSERT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 0), 1);
    EXPECT_EQ(s.Render(true), (std::vector<std::string>{"RGB", "RGB"}));
}

TEST_F(PxlLibrary, RefusesWithoutADisplayOrAUsableTarget) {
    Bytes data = SpriteData({Picture(kArrow)});
    Surface s(6, 5);
    // Each target breaks one condition and is otherwise usable. With a pitch of 4, for instance, a
    // right edge of 6 would run into the next row.
    struct Case {
        const char* what;
        SprTarget target;
    } cases[] = {
        {"no pixels", SprTarget{nullptr, s.pitch, 0, 5, 0, 6}},
        {"right past the pitch", SprTarget{s.pixels.data(), 4, 0, 5, 0, 6}},
        {"negative left", SprTarget{s.pixels.data(), s.pitch, 0, 5, -1, 6}},
        {"negative top", SprTarget{s.pixels.data(), s.pitch, -1, 5, 0, 6}},
        {"inverted", SprTarget{s.pixels.data(), s.pitch, 4, 2, 0, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pxl::AFF_SPR(data.data(), &c.target, 0, 0, 0), 0) << c.what;
    EXPECT_EQ(pxl::AFF_SPR(data.data(), nullptr, 0, 0, 0), 0);
    EXPECT_EQ(pxl::AFF_SPR(nullptr, &s.clip, 0, 0, 0), 0);
    EXPECT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 1), 0);

    const SprChannelFormat deep{kSprModeDeep, 16, 0, 8, 0, 0, 0};
    // Initialising for the deep mode succeeds; it is the draw and the palette conversion that
    // refuse it.
    ASSERT_EQ(pxl::SprDll_Init("i386", &deep, 0), 0);
    EXPECT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 0), 0);
    EXPECT_EQ(pxl::SPR_CONVPAL32(data.data()), 0);
    pxl::SprDll_Free();
    EXPECT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 0), 0);
    // One surface served all the refused draws, so this shows that none of them wrote a pixel
    // before failing.
    EXPECT_EQ(s.Render(), Surface(6, 5).Render());
    EXPECT_EQ(pxl::SprDll_Init("i386", nullptr, 0), 6);
    const SprChannelFormat unknown{3, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pxl::SprDll_Init("i386", &unknown, 0), 6);
}

// Writes the lowest byte first, one byte at a time, so neither alignment nor the host's byte order
// matters. The caller must leave room for all four bytes.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

TEST_F(PxlLibrary, DataThatDoesNotHoldTogetherIsRefusedWithoutReadingPastIt) {
    // One 3 x 2 direct picture: flags, length, table at 8 -> picture at 12, row table at 20, rows at 28.
    const Bytes good = SpriteData({Picture({"RGB", "W.K"})});
    // The entry counts from the table at 8, so 4 puts the picture at 12. Every offset patched
    // below follows from this.
    ASSERT_EQ(good[8], 4) << "the layout this test patches";
    // The 8-byte picture header ends at 20, and two row entries of four bytes end at 28. A row
    // starts with its run count, then each run has a skip, a pixel count and its pixels, 16 bits
    // each. Setting the skip at 30 to 1 therefore makes the run 1 + 3 = 4 wide in a picture 3
    // wide.
    const std::size_t picture = 12, rows = 20, row0Bytes = 28;
    // Each case breaks one thing; the probe is a point on an opaque pixel of the broken part.
    const SprPoint row0{1, 0}, row1{2, 1};
    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
        // True where the header and frame table still hold, so the frame is counted and the damage
        // is found only when the picture is read.
        bool keepsFrameCount;
        SprPoint probe;
    } cases[] = {
        {"stated length below the header", [](Bytes& d) { Put32(d, 4, 7); }, false, row0},
        {"stated length cuts the frame table", [](Bytes& d) { Put32(d, 4, 10); }, false, row0},
        {"frame count beyond the table", [](Bytes& d) { Put16(d, 2, 500); }, false, row0},
        {"palette blocks past the data",
         [](Bytes& d) { d[0] = static_cast<std::uint8_t>(d[0] | kPxlLongPalette); }, false, row0},
        {"frame entry past the end", [](Bytes& d) { Put32(d, 8, static_cast<std::uint32_t>(d.size())); },
         true, row0},
        {"negative frame entry", [](Bytes& d) { Put32(d, 8, static_cast<std::uint32_t>(-100)); }, true, row0},
        {"height past the row table", [&](Bytes& d) { Put16(d, picture + 2, 60000); }, true, row0},
        {"row offset past the end", [&](Bytes& d) { Put32(d, rows, 0x7FFFFFF0); }, true, row0},
        {"run count past the end", [&](Bytes& d) { Put16(d, row0Bytes, 900); }, true, row0},
        {"run past the width", [&](Bytes& d) { Put16(d, row0Bytes + 2, 1); }, true, row0},
        {"cut in the last row", [](Bytes& d) { Put32(d, 4, static_cast<std::uint32_t>(d.size() - 1)); }, true,
         row1},
    };
    for (const Case& c : cases) {
        Bytes data = good;
        c.patch(data);
        Surface s(6, 4);
        std::int32_t out[2];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pxl::GET_NBSPR(data.data()), c.keepsFrameCount ? 1 : 0);
        EXPECT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 0), 0);
        EXPECT_EQ(pxl::SPR_COLLISION(data.data(), c.probe, 0, 0, 0), 0);
        // The conversion is tried in 5-6-5, the mode in which it is needed; 5-5-5 is set again
        // below so that the next case draws as this one did.
        ASSERT_EQ(pxl::SprDll_Init("i386", &kFormat565, 0), 0);
        EXPECT_EQ(pxl::CONV_SPR32_64(data.data()), 0);
        ASSERT_EQ(pxl::SprDll_Init("i386", &kFormat555, 0), 0);
        // Not checked for the other cases, since several of them leave the picture's width and
        // height readable.
        if (!c.keepsFrameCount) {
            EXPECT_EQ(pxl::GET_SPRT(data.data(), 0, out), 0);
        }
    }
    // Palette indices without a palette cannot be drawn.
    Bytes data = good;
    data[0] = static_cast<std::uint8_t>(data[0] & ~kPxlDirect);
    Surface s(6, 4);
    EXPECT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 0), 0);
}

// The data header, the palettes and the tables are checked before anything is read through them:
// a picture or pixels lying over them would let an offset change or a conversion rewrite them
// (the stated length among them) after the check.
TEST_F(PxlLibrary, PicturesAndPixelsOverTheHeadersOrTablesAreRefused) {
    const Bytes direct = SpriteData({Picture({"RGB", "W.K"})});
    const Bytes paletted = SpriteData({Picture({"RGB", "W.K"})}, SpritePixels::ShortPalette);
    ASSERT_EQ(paletted[0] & kPxlShortPalette, kPxlShortPalette);
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        // The frame entry counts from the table at 8 (520 after the short palette).
        {"picture on the data header", direct},
        {"picture in the palette", paletted},
    };
    // 8 - 8 = 0 puts the picture on the data header; below, 520 - 512 = 8 puts it at the start of
    // the palette.
    Put32(cases[0].data, 8, static_cast<std::uint32_t>(-8));
    Put32(cases[1].data, 520, static_cast<std::uint32_t>(-512));
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes before = c.data;
        Surface s(6, 4);
        // A picture keeps its hot spot in bytes 4 to 7, which for a picture at 0 is the stated
        // length. Negated, this offset would store 0x7FFF twice and make the length 0x7FFF7FFF, so
        // later checks would accept reads far past the buffer.
        EXPECT_EQ(pxl::MOD_SPROFF(c.data.data(), -0x7FFF, -0x7FFF, 0), 0);
        EXPECT_EQ(c.data, before);
        EXPECT_EQ(pxl::AFF_SPR(c.data.data(), &s.clip, 0, 0, 0), 0);
        EXPECT_EQ(pxl::SPR_COLLISION(c.data.data(), SprPoint{0, 0}, 0, 0, 0), 0);
    }

    // Two direct pictures: B (frame 0) at 16, A (frame 1) at 28 with its row table at 36. B's row
    // starts at 30, inside A's header, so that its one run's two pixels are A's row table.
    Bytes data(48, 0);
    Put32(data, 0, kPxlDirect | (2u << kPxlFrameCountShift));
    Put32(data, 4, 48);
    Put32(data, 8, 16 - 8);
    Put32(data, 12, 28 - 8);
    Put16(data, 16, 2); // B: 2 x 1, hot spot 0, 0
    Put16(data, 18, 1);
    // B's row table follows its header at 24, and its entry counts from B at 16. The run count at
    // 30 is A's height, the skip at 32 and pixel count at 34 are A's hot spot, and the two pixels
    // at 36 to 39 are A's row table.
    Put32(data, 24, 30 - 16);
    Put16(data, 28, 1); // A: 1 x 1, hot spot 0, 2 (read as B's run: 1 run, skip 0, 2 pixels)
    Put16(data, 30, 1);
    Put16(data, 34, 2);
    Put32(data, 36, 40 - 28);
    Put16(data, 40, 1); // A's row: one run of one pixel
    Put16(data, 44, 1);
    Put16(data, 46, 0x7C00);
    ASSERT_EQ(pxl::GET_NBSPR(data.data()), 2);
    Surface s(4, 4);
    // Drawing only reads, so the overlap does no harm and the frame is accepted; only a conversion
    // would write through it.
    ASSERT_EQ(pxl::AFF_SPR(data.data(), &s.clip, 0, 0, 0), 1) << "the fixture itself reads";
    ASSERT_EQ(pxl::SprDll_Init("i386", &kFormat565, 0), 0);
    const Bytes before = data;
    EXPECT_EQ(pxl::CONV_SPR32_64(data.data()), 0) << "pixels over a row table";
    // The refusal has to come before the first write: even A's own pixel, which overlaps nothing,
    // stays unconverted.
    EXPECT_EQ(data, before);
}

TEST_F(PxlLibrary, AnimationOffsetsAreCheckedToo) {
    SpwFrame f;
    f.faces[2] = Picture({"R"});
    const Bytes good = AnimationData({f});
    // Table at 8 -> frame record at 12 (six entries), face 2's picture after it.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"frame record past the end", 8, 0x1000},
        {"frame record cut by the end", 8, static_cast<std::uint32_t>(good.size() - 8 - 20)},
        {"face entry past the end", 12 + 8, 0x1000},
        {"negative face entry", 12 + 8, static_cast<std::uint32_t>(-40)},
        {"frame record on the header and the table", 8, static_cast<std::uint32_t>(-8)},
    };
    for (const Case& c : cases) {
        Bytes data = good;
        Put32(data, c.at, c.value);
        Surface s(4, 4);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pxl::AFF_SPW(data.data(), &s.clip, 0, 2), 0);
        EXPECT_EQ(pxl::SPW_COLLISION(data.data(), SprPoint{0, 0}, 0, 2), 0);
        std::int32_t out[2];
        // Face 2 holds the frame's only picture, so the size is looked up through the same broken
        // offsets.
        EXPECT_EQ(pxl::GET_SPRT(data.data(), 0, out), 0);
    }
}

// Needs no fixture, because the procedures are only looked at and not called.
TEST(PxlExports, TableHoldsTheTwentyFourNamesInBindingOrder) {
    const HostLibraryExports exports = PxlExports();
    ASSERT_EQ(exports.size(), static_cast<std::size_t>(kSprExportCount));
    // The first name, the last one and one found through its binding index are compared, so an
    // entry added or dropped between them shows as a shift.
    EXPECT_EQ(exports.front().name, "SprDll_Init");
    EXPECT_EQ(exports[kGetNbSpr].name, "GET_NBSPR");
    EXPECT_EQ(exports.back().name, "SPW_COLLISION");
    for (const HostLibraryExport& e : exports)
        EXPECT_NE(e.proc, nullptr) << e.name;
}

} // namespace
