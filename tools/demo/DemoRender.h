// The demo's places rendered into cube faces: a hall (tiled floor, plastered walls with a wainscot,
// a door in its frame, windows with mullions, ceiling beams) and the top of a tower (a platform,
// a crenellated parapet, a bell under its frame, a stair turret), with a sky and a horizon beyond the
// openings. Every pixel is one ray against a few planes and boxes, four rays a pixel, so that a
// 1024-pixel face renders in a fraction of a second and its straight edges stay straight and smooth.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The faces in the order cubepack takes them: front (north, +z), right (east, +x), back (south),
// left (west), top (up, +y), bottom. x is east, y up, z north, in metres.
enum class EDemoFace { Front, Right, Back, Left, Top, Bottom };
constexpr int kDemoFaceCount = 6;

struct CDemoVec {
    double x = 0, y = 0, z = 0;
};

// A place: its geometry and where the camera stands in it.
struct CDemoPlace {
    std::string name;
    std::string geometry; // "hall", "tower" or "room"
    CDemoVec eye;
    // The hall with its door open: the doorway dark, the door turned on its left edge into the
    // stairwell behind it.
    bool doorOpen = false;
};

// The places the demo's levels show, by name: "Hall", "Door" (before the hall's door), "Top" (the
// tower's top), "Lookout" (at the tower's east parapet) and "Room" (the puzzle room). Nothing for
// another name.
std::optional<CDemoPlace> FindDemoPlace(const std::string& name);

// The names FindDemoPlace knows.
std::vector<std::string> DemoPlaceNames();

// The direction of the middle of pixel (x, y) of a face of `size` pixels, upright as cubepack wants
// its faces (not normalised).
CDemoVec DemoFaceDirection(EDemoFace face, int size, double x, double y);

// One face of `size` pixels (16 to 4096): red, green, blue rows, top row first. Its compass letter
// (N, E, S, W, U, D) stands on a small plaque in its top-left corner; the puzzle room's pictures carry
// their names. Empty for a size out of range.
std::vector<std::uint8_t> RenderDemoFace(const CDemoPlace& place, EDemoFace face, int size);

// The colour seen along one direction from the place's eye, without the plaque: red, green, blue.
std::array<std::uint8_t, 3> DemoRay(const CDemoPlace& place, CDemoVec direction);

// What the ray along `direction` from the place's eye meets first: "tiles", "plaster", "ceiling",
// "wood", "door", "iron", "stone", "slabs", "dark" (a doorway), "bronze" (the bell), "panel" (a
// picture of the puzzle room), "passage" (through the hall's archway), "sky" or "ground".
std::string DemoSurface(const CDemoPlace& place, CDemoVec direction);

// The name written on the puzzle room's picture that the ray along `direction` meets first (what its
// zone starts); empty when it meets no picture.
std::string DemoPanelLabel(const CDemoPlace& place, CDemoVec direction);

// The place seen from its eye through a `width` x `height` picture (each 16 to 4096): the view's
// middle along `ahead` (not vertical; need not be normalised), up toward +y, `fovDegrees` across its
// width (1 to 150). Red, green, blue rows, top row first, four rays a pixel, no plaque or labels.
// Empty for a size, field of view or direction out of range.
std::vector<std::uint8_t> RenderDemoView(const CDemoPlace& place, CDemoVec ahead, double fovDegrees,
                                         int width, int height);

// A rectangle of a face and its pixels (0xAARRGGBB row by row, alpha 0 where the face shows through).
struct CDemoFacePatch {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The hall's door opened, as a picture over the front face of `size` pixels seen from the place: the
// pixels that differ from the face rendered with the door shut (RenderDemoFace), opaque, in the
// smallest rectangle that holds them. Empty (width 0) when opening the door changes nothing there or
// for a size out of range.
CDemoFacePatch RenderDemoDoorOpen(const CDemoPlace& place, int size);

// A face animation for the hall's north face: `frames` pictures of a torch's flame, `width` x
// `height` pixels of 0xAARRGGBB, transparent around the flame.
std::vector<std::vector<std::uint32_t>> BuildFlameFrames(int frames, int width, int height);
