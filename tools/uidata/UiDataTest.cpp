#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "tools/uidata/UiData.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(UiData, MakesEveryNamedFileOnce) {
    for (const UiDataOptions options : {UiDataOptions{800, 600}, UiDataOptions{640, 480}}) {
        SCOPED_TRACE(options.screenWidth);
        const std::vector<UiDataFile> files = BuildUiData(options);
        std::set<std::string> names;
        for (const UiDataFile& file : files) {
            SCOPED_TRACE(file.path);
            EXPECT_FALSE(file.bytes.empty());
            EXPECT_EQ(file.path.rfind("Data\\", 0), 0u);
            // The file manager finds files by name without regard to case: no two may meet.
            EXPECT_TRUE(names.insert(Lower(UiDataFileName(file.path))).second);
        }
        for (const char* name : {"mainpage.jpg",  "optionpage.jpg",    "basepage.jpg",   "savepage.jpg",
                                 "cardpage.jpg",  "chroniquepage.jpg", "fmvpage.jpg",    "map.jpg",
                                 "vide.jpg",      "mainpage.scp",      "puzzlepage.scp", "mappage.scp",
                                 "imagepage.scp", "menu_music.apc",    "soleil.spr",     "ll.spr",
                                 "fup.spr",       "fdown.spr",         "fright.spr",     "fleft.spr",
                                 "m5.spr",        "abc.spr",           "fmv_cine14.spr", "fmv_c2s42b.spr",
                                 "guer.spr",      "gravm.spr",         "exit.spr",       "doc.spr",
                                 "barre.tga",     "clic.apc",          "iexit.spr",      "iperso.spr",
                                 "interface.scp", "msg_bk.jpg",        "idok.spr",       "idcancel.spr",
                                 "arrow.spr",     "hand.spr"})
            EXPECT_TRUE(names.count(name)) << name;
        // The pointer's sprites where the demo's main script loads them from.
        for (const char* path : {"Data\\Interface\\Cursor\\Arrow.spr", "Data\\Interface\\Cursor\\Hand.spr"})
            EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const UiDataFile& f) {
                return f.path == path;
            })) << path;
    }
}

// The width and height of a baseline JPEG picture, from its frame header; (0, 0) without one.
std::pair<int, int> JpegSize(const std::string& bytes) {
    for (std::size_t i = 2; i + 8 < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) != 0xFF)
            return {0, 0};
        const unsigned char marker = static_cast<unsigned char>(bytes[i + 1]);
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
        if (marker == 0xC0)
            return {byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6)};
        i += 2 + static_cast<std::size_t>(byte(i + 2) << 8 | byte(i + 3));
    }
    return {0, 0};
}

// The message box lays its text and buttons out in fixed pixels over its picture: the text box
// (323 x 113 at 800 x 600, 243 x 82 at 640 x 480) 6 pixels in and 3 down, "Ok" 55 pixels in and
// "Cancel" 90 pixels in from the right edge, both 42 (35) pixels above the bottom edge. The picture
// carries the text in its middle and both buttons below the text, inside it.
TEST(UiData, TheMessageBoxsPictureCarriesItsTextInTheMiddleAndItsButtonsBelow) {
    const struct {
        UiDataOptions options;
        int textWidth, textHeight, buttonsUp;
    } layouts[] = {{{800, 600}, 323, 113, 42}, {{640, 480}, 243, 82, 35}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.options.screenWidth);
        std::pair<int, int> box;
        for (const UiDataFile& file : BuildUiData(layout.options))
            if (UiDataFileName(file.path) == "Msg_BK.jpg")
                box = JpegSize(file.bytes);
        ASSERT_GT(box.first, 0);
        // The text box's middle is the picture's.
        EXPECT_LE(std::abs(2 * 6 + layout.textWidth - box.first), 2) << box.first;
        // The buttons, 24 units tall, stand below the text and inside the picture.
        const int buttonHeight = 24 * layout.options.screenHeight / 480;
        const int buttonWidth = kUiDataMessageButtonWidth;
        const int buttonsTop = box.second - layout.buttonsUp;
        EXPECT_GE(buttonsTop, 3 + layout.textHeight);
        EXPECT_LE(buttonsTop + buttonHeight, box.second);
        EXPECT_LT(55 + buttonWidth, box.first - 90) << "the buttons do not meet";
        EXPECT_LE(box.first - 90 + buttonWidth, box.first) << "Cancel inside the picture";
    }
}

// Each list's scroll slider reads as one in its page's picture: a track where the thumb's middle runs,
// closed by a bar at both ends, and the page's colour beside it and beyond its ends, where no arrow
// stands (no item would take its click). The main page has none.
TEST(UiData, TheListsScrollSlidersHaveATrackInTheirPagesPicture) {
    for (const UiDataOptions options : {UiDataOptions{800, 600}, UiDataOptions{640, 480}}) {
        const int w = options.screenWidth, h = options.screenHeight;
        SCOPED_TRACE(w);
        ASSERT_EQ(UiDataScrollSliders().size(), 4u);
        for (const UiDataScrollTrack& slider : UiDataScrollSliders()) {
            SCOPED_TRACE(slider.picture);
            const std::vector<std::uint32_t> pixels = UiDataBackgroundPixels(slider.picture, w, h);
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w) * h);
            const std::vector<std::uint32_t> mainPage = UiDataBackgroundPixels("MainPage.jpg", w, h);
            auto at = [&](const std::vector<std::uint32_t>& p, int x, int y) {
                return p[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF;
            };
            const std::uint32_t track = UiDataColours::kSliderTrack;
            const std::uint32_t page = UiDataBackgroundColour(slider.picture);
            const int centre = slider.x * w / 640 + slider.width * w / 640 / 2;
            const int top = slider.y * h / 480 + kUiDataSliderThumb / 2;
            const int bottom = top + slider.height * h / 480;
            const int clear = kUiDataSliderThumb / 2 + 1;
            const struct {
                int x, y;
                std::uint32_t colour;
            } points[] = {
                {centre, top, track},        {centre, (top + bottom) / 2, track},
                {centre, bottom, track},     {centre - 8, top, track},
                {centre + 8, bottom, track}, {centre - 8, (top + bottom) / 2, page},
            };
            for (const auto& point : points) {
                EXPECT_EQ(at(pixels, point.x, point.y), point.colour) << point.x << "," << point.y;
                EXPECT_EQ(at(mainPage, point.x, point.y), UiDataBackgroundColour("MainPage.jpg"));
            }
            // Beyond each end bar, past the thumb at that end and further, the page's colour only.
            int marked = 0;
            for (int beyond = 2; beyond <= clear + 24; ++beyond)
                for (int x = centre - 10; x <= centre + 10; ++x)
                    marked +=
                        (at(pixels, x, top - beyond) != page) + (at(pixels, x, bottom + beyond) != page);
            EXPECT_EQ(marked, 0) << "something drawn beyond the track's ends";
        }
    }
    EXPECT_TRUE(UiDataBackgroundPixels("Other.jpg", 800, 600).empty());
}

TEST(UiData, TellsTheBackgroundsApart) {
    std::set<std::uint32_t> colours;
    for (const char* name : {"MainPage.jpg", "OptionPage.jpg", "BasePage.jpg", "SavePage.jpg", "CardPage.jpg",
                             "ChroniquePage.jpg", "FmvPage.jpg", "Map.jpg"})
        EXPECT_TRUE(colours.insert(UiDataBackgroundColour(name)).second) << name;
    EXPECT_EQ(colours.count(0), 0u);
    EXPECT_EQ(UiDataBackgroundColour("Other.jpg"), 0u);
}

TEST(UiData, RefusesScreensItCannotScaleTo) {
    EXPECT_TRUE(BuildUiData({100, 100}).empty());
    EXPECT_TRUE(BuildUiData({5000, 600}).empty());
    EXPECT_EQ(UiDataFileName("Data\\Interface\\Map\\Map.jpg"), "Map.jpg");
    EXPECT_EQ(UiDataFileName("Plain"), "Plain");
}

} // namespace
