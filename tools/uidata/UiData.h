// Generated data of the user interface: every file that the interface bar, the message box and the
// menu's pages open (backgrounds, sprites, sounds, placeholder scripts) and the pointer's arrow and
// hand, for tests and the demo. Sprite-only buttons carry their label in their pictures.
// Each page's background is one plain colour of its own, so that a frame read back tells the pages
// apart (the document base's and the card page's with a light band under their black captions, the
// option page's with its volume sliders' names and tracks, the save, document base, card and
// chronicle pages' with the tracks of their lists' scroll sliders); button
// sprites have a frame per state (normal, hover, disabled) in colours of their own; the map's places and the
// cinematic thumbnails are ellipses, so that their corners are transparent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct UiDataOptions {
    // The screen the data is made for: backgrounds are of its size and the sprites scaled to the
    // boxes of the 640x480 layout.
    int screenWidth = 800;
    int screenHeight = 600;
};

struct UiDataFile {
    // The path as the game names the file ("Data\Interface\Menu\MainPage.jpg"); the file manager
    // looks files up by the name after the last backslash.
    std::string path;
    std::string bytes;
};

// Colours (0x00RRGGBB) of the generated pictures and sprite frames.
namespace UiDataColours {
// Button frames: normal, hover, disabled.
constexpr std::uint32_t kButtonNormal = 0x3060C0;
constexpr std::uint32_t kButtonHover = 0xE0C040;
constexpr std::uint32_t kButtonDisabled = 0x808080;
// The message box's picture (light, under its black text) and its two buttons' first frames.
constexpr std::uint32_t kMessageBox = 0xE8DCC0;
constexpr std::uint32_t kMessageOk = 0x20A040;
constexpr std::uint32_t kMessageCancel = 0xA02020;
// The interface bar's picture.
constexpr std::uint32_t kBar = 0x604830;
// The light band across the document base's and the card page's backgrounds, under their black
// captions ("Tips 1", "TitleTxt").
constexpr std::uint32_t kTitleBand = 0xE8DCC0;
// The card page's picture "Vide.jpg".
constexpr std::uint32_t kEmptyCard = 0xF0F0E0;
// The option page's slider tracks and their ticks.
constexpr std::uint32_t kSliderTrack = 0xD8E8D0;
// The pointer's fill and outline.
constexpr std::uint32_t kCursorFill = 0xFFFFFF;
constexpr std::uint32_t kCursorOutline = 0x000000;
} // namespace UiDataColours

// The menu's round button "soleil.spr", also the thumb of the option page's sliders: its side in
// pixels, whatever the screen.
constexpr int kUiDataSliderThumb = 32;

// The width in units of the 640x480 grid of the documentary pages' arrows "FRight.spr" and
// "FLeft.spr", narrower than their boxes so that they stand apart from the way out between them.
constexpr int kUiDataArrowWidth = 50;

// The message box's buttons "Idok.spr" and "idCancel.spr": their width in pixels whatever the screen,
// as the box lays them out; wide enough for "Cancel" at twice the font's size, the scale at which both
// labels are drawn.
constexpr int kUiDataMessageButtonWidth = 76;

// A list's scroll slider of a menu page ("ScrollSave" of the save page, "SlidCard" of the document
// base, "SlidArticle" of the card page, "Slid" of the chronicle page), in the 640x480 grid, as the
// page's builder places it: the page's picture carries its track, where the thumb's middle runs,
// closed at both ends; nothing beyond its ends.
struct UiDataScrollTrack {
    const char* picture;
    int x, y, width, height;
};
const std::vector<UiDataScrollTrack>& UiDataScrollSliders();

// A volume slider of the option page, in the 640x480 grid, as the page's builder places it
// ("Musique" and "Dialog"), and what its picture shows for it: its name above it, and its track
// with its scale on the page's inner side.
struct UiDataSliderTrack {
    const char* label;
    int x, y, width, height;
    bool scaleOnTheRight;
};
const std::vector<UiDataSliderTrack>& UiDataOptionSliders();

// The band of the 640x480 grid that a background carries under its black caption.
struct UiDataBand {
    int x, y, width, height;
};
// The band of a menu background by its file name; a band of width 0 for a background without one.
UiDataBand UiDataTitleBand(const std::string& fileName);

// The colour (0x00RRGGBB) of a menu background by its file name ("MainPage.jpg", "Map.jpg",
// "FmvPage.jpg", ...); 0 for another name.
std::uint32_t UiDataBackgroundColour(const std::string& fileName);

// The pixels (0xAARRGGBB, top row first) of a menu background by its file name, for a screen of that
// size; empty for another name or a size BuildUiData refuses.
std::vector<std::uint32_t> UiDataBackgroundPixels(const std::string& fileName, int width, int height);

// Every file, in a fixed order. Empty when the screen size is below 320x240 or above 4096x4096.
std::vector<UiDataFile> BuildUiData(const UiDataOptions& options = {});

// The name after the last backslash.
std::string UiDataFileName(const std::string& path);

// Texts for the string ids that the menu's builders read (454 to 466), for a string table beside
// the data.
std::map<std::uint32_t, std::string> UiDataStrings();
