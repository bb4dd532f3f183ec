// The demo's map of the estate: its places' pictures in the boxes of the map page's buttons, apart
// from each other and named, and the paths of the grounds joining them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo/DemoMap.h"

namespace {

// The map page's boxes (640x480 grid) of the buttons that show the demo's places.
struct Box {
    const char* sprite;
    int x, y, width, height;
};
constexpr Box kBoxes[] = {
    {"ecur.spr", 455, 317, 130, 80}, {"comm.spr", 46, 196, 160, 70}, {"mail.spr", 66, 64, 290, 150}};

struct Screen {
    int width, height;
    int X(int v) const { return v * width / 640; }
    int Y(int v) const { return v * height / 480; }
};
constexpr Screen kScreens[] = {{800, 600}, {640, 480}};

bool Opaque(std::uint32_t pixel) {
    return (pixel >> 24) != 0;
}

TEST(DemoMapTest, EachPlaceFillsPartOfItsButtonsBoxApartFromTheOthersAndIsNamedOnIt) {
    ASSERT_EQ(DemoMapPlaces().size(), std::size(kBoxes));
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.width);
        // Which place covers each pixel of the screen.
        std::vector<int> owner(static_cast<std::size_t>(screen.width) * screen.height, -1);
        for (std::size_t i = 0; i < std::size(kBoxes); ++i) {
            const Box& box = kBoxes[i];
            const CDemoMapPlace& place = DemoMapPlaces()[i];
            SCOPED_TRACE(place.sprite);
            EXPECT_EQ(std::string(place.sprite), box.sprite);
            EXPECT_EQ(place.x, box.x);
            EXPECT_EQ(place.y, box.y);
            const std::vector<SpritePicture> frames = DemoMapPlaceFrames(place, screen.width, screen.height);
            ASSERT_EQ(frames.size(), 3u) << "normal, under the pointer, disabled";
            const SpritePicture& picture = frames[0];
            EXPECT_LE(picture.width, screen.X(box.width));
            EXPECT_LE(picture.height, screen.Y(box.height));
            // A point of the fill, inside the outline at the left of the middle row.
            const std::size_t fill = static_cast<std::size_t>(picture.height / 2) * picture.width + 4;
            EXPECT_EQ(picture.pixels[fill] & 0xFFFFFF, kDemoMapStone);
            EXPECT_EQ(frames[1].pixels[fill] & 0xFFFFFF, kDemoMapHover);
            EXPECT_EQ(Opaque(picture.pixels[0]), !place.round) << "a round place is clear at its corners";
            int white = 0;
            for (std::uint32_t pixel : picture.pixels)
                white += (pixel & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
            EXPECT_GT(white, 100) << "its name";
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    if (!Opaque(picture.pixels[static_cast<std::size_t>(y) * picture.width + x]))
                        continue;
                    int& o = owner[static_cast<std::size_t>(screen.Y(box.y) + y) * screen.width +
                                   screen.X(box.x) + x];
                    EXPECT_EQ(o, -1) << "places meet at " << x << "," << y;
                    o = static_cast<int>(i);
                }
        }
    }
}

TEST(DemoMapTest, ThePathsJoinTheHallToThePuzzleRoomAndToTheTower) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.width);
        const std::vector<std::uint32_t> map = DemoMapPixels(screen.width, screen.height);
        ASSERT_EQ(map.size(), static_cast<std::size_t>(screen.width) * screen.height);
        auto at = [&](int x, int y) {
            return map[static_cast<std::size_t>(screen.Y(y)) * screen.width + screen.X(x)] & 0xFFFFFF;
        };
        EXPECT_EQ(at(20, 440), kDemoMapGrass);
        // The archway: between the hall's bottom (y 184) and the puzzle room's top (y 196).
        EXPECT_EQ(at(126, 190), kDemoMapPath);
        // From the hall's right side (x 316) across, then down to the tower's top (y 317).
        EXPECT_EQ(at(320, 124), kDemoMapPath);
        EXPECT_EQ(at(520, 200), kDemoMapPath);
        EXPECT_EQ(at(520, 315), kDemoMapPath);
    }
    EXPECT_TRUE(DemoMapPixels(100, 100).empty());
    EXPECT_TRUE(DemoMapPixels(5000, 600).empty());
}

} // namespace
