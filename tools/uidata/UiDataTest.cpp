#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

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
