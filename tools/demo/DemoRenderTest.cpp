// The demo's rendered places: faces laid out as cubepack joins them, what the eye sees in each
// direction, and every zone of the demo's levels lying on the thing it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tools/demo/DemoRender.h"
#include "tools/level/LevelPack.h"
#include "tools/level/LevelReader.h"

namespace {

CDemoVec Unit(CDemoVec v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

void ExpectSameDirection(CDemoVec a, CDemoVec b, const std::string& where) {
    a = Unit(a);
    b = Unit(b);
    EXPECT_NEAR(a.x, b.x, 1e-9) << where;
    EXPECT_NEAR(a.y, b.y, 1e-9) << where;
    EXPECT_NEAR(a.z, b.z, 1e-9) << where;
}

TEST(DemoRenderTest, FacesLookAlongTheirAxisAndMeetTheirNeighboursEdgeToEdge) {
    constexpr int size = 64;
    const double mid = size / 2.0 - 0.5;
    struct Axis {
        EDemoFace face;
        CDemoVec direction;
    } axes[] = {
        {EDemoFace::Front, {0, 0, 1}}, {EDemoFace::Right, {1, 0, 0}}, {EDemoFace::Back, {0, 0, -1}},
        {EDemoFace::Left, {-1, 0, 0}}, {EDemoFace::Top, {0, 1, 0}},   {EDemoFace::Bottom, {0, -1, 0}},
    };
    for (const Axis& a : axes)
        ExpectSameDirection(DemoFaceDirection(a.face, size, mid, mid), a.direction,
                            "middle of face " + std::to_string(static_cast<int>(a.face)));

    // The four sides follow one another turning right; the top's bottom edge and the bottom's top
    // edge meet the front. Each case: a point along one face's edge and the same point on its
    // neighbour's, as pixel coordinates (t runs along the edge).
    const double lo = -0.5, hi = size - 0.5;
    struct Seam {
        const char* name;
        EDemoFace a;
        double ax, ay, atx, aty;
        EDemoFace b;
        double bx, by, btx, bty;
    } seams[] = {
        {"front|right", EDemoFace::Front, hi, 0, 0, 1, EDemoFace::Right, lo, 0, 0, 1},
        {"right|back", EDemoFace::Right, hi, 0, 0, 1, EDemoFace::Back, lo, 0, 0, 1},
        {"back|left", EDemoFace::Back, hi, 0, 0, 1, EDemoFace::Left, lo, 0, 0, 1},
        {"left|front", EDemoFace::Left, hi, 0, 0, 1, EDemoFace::Front, lo, 0, 0, 1},
        {"top/front", EDemoFace::Top, 0, hi, 1, 0, EDemoFace::Front, 0, lo, 1, 0},
        {"front/bottom", EDemoFace::Front, 0, hi, 1, 0, EDemoFace::Bottom, 0, lo, 1, 0},
    };
    for (const Seam& s : seams)
        for (double t : {0.0, 17.0, 63.0})
            ExpectSameDirection(DemoFaceDirection(s.a, size, s.ax + s.atx * t, s.ay + s.aty * t),
                                DemoFaceDirection(s.b, size, s.bx + s.btx * t, s.by + s.bty * t),
                                std::string(s.name) + " at " + std::to_string(t));
}

TEST(DemoRenderTest, EachPlaceShowsItsThingsWhereTheyStand) {
    struct Case {
        const char* place;
        CDemoVec direction;
        const char* surface;
    } cases[] = {
        {"Hall", {0, 0, 1}, "door"},        // the door across the hall
        {"Hall", {0, -1, 0}, "tiles"},      // the floor
        {"Hall", {0, 1, 0.3}, "ceiling"},   // between two beams
        {"Hall", {1, 0.12, 0.2}, "sky"},    // through the east window, above the transom's line
        {"Hall", {5, 0.4, 1.5}, "wood"},    // the window's mullion
        {"Hall", {0, -0.1, -1}, "passage"}, // the archway behind
        {"Hall", {1.9, 0.32, 7.4}, "iron"}, // the torch's bracket
        {"Door", {0, 0, 1}, "door"},
        {"Top", {0, 0.06, 1}, "bronze"},         // the bell ahead
        {"Top", {0, 1, 0}, "sky"},               // nothing overhead
        {"Top", {0, -0.2, -1}, "dark"},          // the turret's doorway
        {"Top", {0, -1, 0}, "slabs"},            // the platform
        {"Lookout", {1, -0.8, 0}, "stone"},      // the parapet below
        {"Lookout", {1, -0.02, 0.35}, "ground"}, // the country over a crenel, below the horizon
        {"Lookout", {1, 0.2, 0}, "sky"},
        {"Room", {0, 0, 1}, "panel"}, // the horse's picture ahead
        {"Room", {0, 0, 1 / 0.7}, "panel"},
        {"Room", {1, 0, 0}, "ceiling"}, // between the east pictures
    };
    for (const Case& c : cases) {
        const auto place = FindDemoPlace(c.place);
        ASSERT_TRUE(place) << c.place;
        EXPECT_EQ(DemoSurface(*place, c.direction), c.surface)
            << c.place << " (" << c.direction.x << ", " << c.direction.y << ", " << c.direction.z << ")";
    }
    EXPECT_FALSE(FindDemoPlace("Cellar"));
}

TEST(DemoRenderTest, AFaceIsItsRaysWithTheCompassPlaqueInItsCorner) {
    const CDemoPlace hall = *FindDemoPlace("Hall");
    EXPECT_TRUE(RenderDemoFace(hall, EDemoFace::Front, 8).empty());
    constexpr int size = 160;
    const std::vector<std::uint8_t> front = RenderDemoFace(hall, EDemoFace::Front, size);
    const std::vector<std::uint8_t> right = RenderDemoFace(hall, EDemoFace::Right, size);
    ASSERT_EQ(front.size(), static_cast<std::size_t>(size * size * 3));
    // Away from the plaque, a pixel is near the ray through its middle (four rays a pixel smooth
    // only edges).
    const int x = 100, y = 110;
    const auto ray = DemoRay(hall, DemoFaceDirection(EDemoFace::Front, size, x, y));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(front[(y * size + x) * 3 + c], ray[static_cast<std::size_t>(c)], 12) << c;
    // The plaque: a light border, a dark ground, and its letter (the N's left stroke, E's top bar).
    const int margin = size / 64, cell = 1;
    auto grey = [&](const std::vector<std::uint8_t>& face, int px, int py) {
        return face[(static_cast<std::size_t>(py) * size + px) * 3];
    };
    EXPECT_EQ(grey(front, margin, margin), 220);
    EXPECT_EQ(grey(front, margin + cell, margin + 8 * cell), 40);
    EXPECT_EQ(grey(front, margin + 2 * cell, margin + 5 * cell), 240);
    EXPECT_EQ(grey(right, margin + 4 * cell, margin + 2 * cell), 240);
    EXPECT_EQ(grey(front, margin + 4 * cell, margin + 2 * cell), 40) << "N is open at the top";
}

TEST(DemoRenderTest, AViewIsItsRaysUprightWithEastOnItsRight) {
    const CDemoPlace hall = *FindDemoPlace("Hall");
    const double nan = std::nan("");
    struct Refused {
        const char* what;
        CDemoVec ahead;
        double fov;
        int width, height;
    } refused[] = {
        {"too narrow", {0, 0, 1}, 90, 8, 100},    {"too tall", {0, 0, 1}, 90, 100, 5000},
        {"no field", {0, 0, 1}, 0, 100, 100},     {"too wide a field", {0, 0, 1}, 170, 100, 100},
        {"straight up", {0, 1, 0}, 90, 100, 100}, {"not a number", {nan, 0, 1}, 90, 100, 100},
    };
    for (const Refused& r : refused)
        EXPECT_TRUE(RenderDemoView(hall, r.ahead, r.fov, r.width, r.height).empty()) << r.what;

    // North, 90 degrees across: the pixel (x, y) looks along (u, v, 1) with u from -1 to 1 left to
    // right and v from the top down, in the picture's proportions.
    constexpr int w = 401, h = 301;
    const std::vector<std::uint8_t> view = RenderDemoView(hall, {0, 0, 2}, 90.0, w, h);
    ASSERT_EQ(view.size(), static_cast<std::size_t>(w * h * 3));
    const double halfHeight = static_cast<double>(h) / w;
    auto direction = [&](int x, int y) {
        return CDemoVec{(x + 0.5) / w * 2.0 - 1.0, (1.0 - (y + 0.5) / h * 2.0) * halfHeight, 1.0};
    };
    // The torch's bracket, right of the door: its front face's middle, seen from the eye.
    const double dz = 5.86 - hall.eye.z;
    const int bracketX = static_cast<int>(std::lround((1.9 / dz + 1.0) / 2.0 * w - 0.5));
    const int bracketY = static_cast<int>(std::lround((1.0 - 0.325 / dz / halfHeight) / 2.0 * h - 0.5));
    ASSERT_EQ(DemoSurface(hall, direction(bracketX, bracketY)), "iron");
    const struct {
        const char* what;
        int x, y;
    } points[] = {
        {"above the door", w / 2, 100}, {"left", 20, h / 2},
        {"right", w - 21, h / 2},       {"top", w / 2, 10},
        {"bottom", w / 2, h - 11},      {"bracket", bracketX, bracketY},
    };
    for (const auto& p : points) {
        const auto ray = DemoRay(hall, direction(p.x, p.y));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(view[(static_cast<std::size_t>(p.y) * w + p.x) * 3 + c],
                        ray[static_cast<std::size_t>(c)], 12)
                << p.what << " " << c;
    }
}

// Every zone of the demo's levels, seen from its scene's eye through the middle of its corners,
// lies on what its name says.
// What each zone of the puzzle room starts or leads to (demo/scripts/Puzzles.scp), as its picture
// names it.
const std::map<std::string, std::string> kRoomLabels = {
    {"horse", "HORSE HARNESS"}, {"jets", "WATER JETS"},       {"wheels", "CODE WHEELS"},
    {"scroll", "SCROLL"},       {"credits", "CREDITS"},       {"pot", "MESSAGE POT"},
    {"picture", "PORTRAIT"},    {"cards", "CARD GAME"},       {"orangery", "ORANGERY"},
    {"tops", "SPINNING TOPS"},  {"clothes", "DRESSING"},      {"golf", "BALL GAME"},
    {"garden", "GARDEN WALK"},  {"succession", "SUCCESSION"}, {"bedroom", "KING'S BEDROOM"},
    {"paper", "TORN PAPERS"},   {"hall", "TO THE HALL"},
};

TEST(DemoRenderTest, EveryZoneOfTheDemosLevelsLiesOnItsThing) {
    const char* const expected[][3] = {
        {"Hall", "door", "door"},    {"Hall", "puzzles", "passage"}, {"Door", "door", "door"},
        {"Door", "back", "passage"}, {"Top", "bell", "bronze"},      {"Top", "lookout", "stone"},
        {"Top", "stairs", "dark"},   {"Lookout", "back", "stone"},
    };
    int zones = 0;
    for (const char* file : {"Hall", "Tower", "Puzzles"}) {
        std::ifstream in(std::string(BELV_DEMO_SOURCE) + "/levels/" + file + ".txt");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LevelFile level;
        std::string message;
        ASSERT_TRUE(ParseLevelDescription(text, &level, &message)) << file << ": " << message;
        for (const LevelDecor& decor : level.decors)
            for (const LevelScene& scene : decor.scenes) {
                const auto place = FindDemoPlace(scene.name);
                ASSERT_TRUE(place) << "no place for the scene " << scene.name;
                for (const LevelItem& item : scene.items) {
                    LevelZoneData zone;
                    if (item.typeName != "CZoneItem" || !DecodeZoneData(item.data, &zone))
                        continue;
                    ++zones;
                    CDemoVec centre;
                    for (int i = 0; i < 4; ++i) {
                        centre.x += zone.corners[static_cast<std::size_t>(i * 3)] / 4;
                        centre.y += zone.corners[static_cast<std::size_t>(i * 3 + 1)] / 4;
                        centre.z += zone.corners[static_cast<std::size_t>(i * 3 + 2)] / 4;
                    }
                    // The cube's y grows downwards, the renderer's upwards.
                    centre.y = -centre.y;
                    // The puzzle room's zones are its pictures.
                    std::string want = scene.name == "Room" ? "panel" : "";
                    for (const auto& e : expected)
                        if (scene.name == e[0] && zone.name == e[1])
                            want = e[2];
                    ASSERT_FALSE(want.empty()) << "no expectation for " << scene.name << "/" << zone.name;
                    EXPECT_EQ(DemoSurface(*place, centre), want) << scene.name << "/" << zone.name;
                    if (scene.name == "Room") {
                        // And its picture names the puzzle that the room's script starts from it.
                        const auto label = kRoomLabels.find(zone.name);
                        ASSERT_NE(label, kRoomLabels.end()) << zone.name;
                        EXPECT_EQ(DemoPanelLabel(*place, centre), label->second) << zone.name;
                    }
                }
            }
    }
    EXPECT_EQ(zones, 8 + 17);
}

// The name is written where the picture is, white on a dark outline, across its top: the horse's
// picture ahead covers the middle of the front face.
TEST(DemoRenderTest, ThePuzzleRoomsPicturesShowTheirNames) {
    const auto room = FindDemoPlace("Room");
    ASSERT_TRUE(room);
    constexpr int kSize = 256;
    const std::vector<std::uint8_t> face = RenderDemoFace(*room, EDemoFace::Front, kSize);
    ASSERT_EQ(face.size(), static_cast<std::size_t>(kSize) * kSize * 3);
    auto count = [&](int top, int bottom, std::uint8_t value) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < kSize; ++x) {
                const std::uint8_t* p = &face[(static_cast<std::size_t>(y) * kSize + x) * 3];
                n += p[0] == value && p[1] == value && p[2] == value ? 1 : 0;
            }
        return n;
    };
    // The picture spans rows 51 to 205 of 256; its name lies in the band below its top edge.
    EXPECT_GT(count(62, 95, 255), 100);
    EXPECT_GT(count(62, 95, 0), 100);
    EXPECT_EQ(count(100, 200, 255), 0);
}

// Open, the doorway shows the dark stair and the door turned into it on its left edge: seen from
// both of the hall's scenes, as a picture over the front face that covers the doorway and leaves the
// rest of the face to the cube.
TEST(DemoRenderTest, TheOpenDoorShowsTheDarkStairAndTheDoorTurnedIntoIt) {
    for (const char* name : {"Hall", "Door"}) {
        SCOPED_TRACE(name);
        CDemoPlace place = *FindDemoPlace(name);
        // The doorway's middle, a point of the door's right half, and the leaf turned to the left.
        const CDemoVec doorway{0 - place.eye.x, -0.3 - place.eye.y, 5.94 - place.eye.z};
        const CDemoVec rightHalf{0.6 - place.eye.x, 0.2 - place.eye.y, 5.94 - place.eye.z};
        const double angle = 75.0 * 3.14159265358979 / 180.0;
        const CDemoVec leaf{-1.0 + std::cos(angle) - place.eye.x, 0 - place.eye.y,
                            6.0 + std::sin(angle) - place.eye.z};
        EXPECT_EQ(DemoSurface(place, doorway), "door");
        EXPECT_EQ(DemoSurface(place, rightHalf), "door");
        place.doorOpen = true;
        EXPECT_EQ(DemoSurface(place, doorway), "passage");
        EXPECT_EQ(DemoSurface(place, rightHalf), "passage");
        EXPECT_EQ(DemoSurface(place, leaf), "door");
        place.doorOpen = false;

        constexpr int kSize = 128;
        const CDemoFacePatch patch = RenderDemoDoorOpen(place, kSize);
        ASSERT_GT(patch.width, 0);
        ASSERT_EQ(patch.pixels.size(), static_cast<std::size_t>(patch.width) * patch.height);
        EXPECT_GE(patch.left, 0);
        EXPECT_GE(patch.top, 0);
        EXPECT_LE(patch.left + patch.width, kSize);
        EXPECT_LE(patch.top + patch.height, kSize);
        // The doorway's middle lies in the picture, dark and opaque; the face's middle row far left
        // and its top (the ceiling) stay the cube's.
        const int dx = static_cast<int>((doorway.x / doorway.z + 1.0) / 2.0 * kSize);
        const int dy = static_cast<int>((-doorway.y / doorway.z + 1.0) / 2.0 * kSize);
        ASSERT_TRUE(dx >= patch.left && dx < patch.left + patch.width && dy >= patch.top &&
                    dy < patch.top + patch.height);
        const std::uint32_t middle =
            patch.pixels[static_cast<std::size_t>(dy - patch.top) * patch.width + (dx - patch.left)];
        EXPECT_EQ(middle >> 24, 0xFFu);
        EXPECT_LT(((middle >> 16) & 0xFF) + ((middle >> 8) & 0xFF) + (middle & 0xFF), 150u);
        EXPECT_GT(patch.left, 4);
        EXPECT_GT(patch.top, 4);
        // Where the picture covers a pixel, it is the open door's face exactly.
        CDemoPlace open = place;
        open.doorOpen = true;
        const std::vector<std::uint8_t> face = RenderDemoFace(open, EDemoFace::Front, kSize);
        int covered = 0;
        for (int y = 0; y < patch.height; ++y)
            for (int x = 0; x < patch.width; ++x) {
                const std::uint32_t p = patch.pixels[static_cast<std::size_t>(y) * patch.width + x];
                if ((p >> 24) == 0)
                    continue;
                ++covered;
                const std::uint8_t* f =
                    &face[(static_cast<std::size_t>(patch.top + y) * kSize + patch.left + x) * 3];
                ASSERT_EQ(p & 0xFFFFFF, static_cast<std::uint32_t>(f[0]) << 16 | f[1] << 8 | f[2]);
            }
        EXPECT_GT(covered, patch.width * patch.height / 3);
    }
    EXPECT_EQ(RenderDemoDoorOpen(*FindDemoPlace("Top"), 64).width, 0) << "the tower has no such door";
}

TEST(DemoRenderTest, TheFlameFlickersInsideItsPicture) {
    const auto frames = BuildFlameFrames(12, 28, 48);
    ASSERT_EQ(frames.size(), 12u);
    for (const auto& f : frames) {
        ASSERT_EQ(f.size(), 28u * 48u);
        // Transparent at the corners, opaque and warm in the middle near the base.
        EXPECT_EQ(f[0] >> 24, 0u);
        EXPECT_EQ(f[28 * 48 - 1] >> 24, 0u);
        const std::uint32_t core = f[40 * 28 + 14];
        EXPECT_EQ(core >> 24, 0xFFu);
        EXPECT_GT((core >> 16) & 0xFF, core & 0xFF);
    }
    EXPECT_NE(frames[0], frames[3]) << "the flame moves";
}

} // namespace
