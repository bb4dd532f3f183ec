// The map of the estate that the menu's "Visit" opens in the demo: a picture of the grounds with the
// paths between the demo's three places (the hall, the puzzle room behind its archway, and the
// tower up the stairs beyond its door), and a picture of each place for the map page's button that
// shows it, named on it. The map page lays its buttons out in the 640x480 grid; the pictures are
// made for a screen of a given size.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sprite/SpriteWriter.h"

struct CDemoMapPlace {
    const char* sprite; // the file of the map page's button that shows the place ("mail.spr")
    const char* label;  // the name drawn on it
    // The button's box corner, and the size of the picture from that corner, in the 640x480 grid
    // (within the box).
    int x, y, width, height;
    bool round; // an ellipse filling the picture (the tower), else a rectangle
};

// The demo's places, in the order the map page builds their buttons.
const std::vector<CDemoMapPlace>& DemoMapPlaces();

// Colours (0x00RRGGBB): the grounds, the paths, a place's fill (under the pointer: kDemoMapHover)
// and its outline.
inline constexpr std::uint32_t kDemoMapGrass = 0x5C8A4C;
inline constexpr std::uint32_t kDemoMapPath = 0xC8B88A;
inline constexpr std::uint32_t kDemoMapStone = 0xD8CCB0;
inline constexpr std::uint32_t kDemoMapHover = 0xE0C040;
inline constexpr std::uint32_t kDemoMapDisabled = 0x909090;
inline constexpr std::uint32_t kDemoMapOutline = 0x402C18;

// The map's picture for a screen of that size: 0xAARRGGBB pixels, top row first. Empty for a size
// below 320x240 or above 4096x4096.
std::vector<std::uint32_t> DemoMapPixels(int screenWidth, int screenHeight);

// A place's button frames for a screen of that size: normal, under the pointer, disabled; clear
// around a round place.
std::vector<SpritePicture> DemoMapPlaceFrames(const CDemoMapPlace& place, int screenWidth, int screenHeight);
