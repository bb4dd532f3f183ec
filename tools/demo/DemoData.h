// Generated pictures and sounds of the demo data: cube faces that show which way the view looks
// (a colour and a letter each) and a plain tone to encode as APC.
#pragma once

#include <cstdint>
#include <string>

#include "tools/apc/Wav.h"
#include "tools/sprite/SpriteWriter.h"

struct CFaceColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Whether BuildFaceTga can draw the letter (the compass letters N, E, S, W, U, D and a few more).
bool FaceLetterKnown(char letter);

// A square 24-bit TGA picture, top row first: the colour, with the letter drawn large in its middle
// in black on a light colour and in white on a dark one. Empty for a size below 16 or above 1024,
// or for a letter it cannot draw.
std::string BuildFaceTga(int size, CFaceColour colour, char letter);

// The colour a face of BuildFaceTga shows at (x, y): the letter's or the background's.
CFaceColour FacePixel(int size, CFaceColour colour, char letter, int x, int y);

// A mono 16-bit sine tone of `frequency` Hz lasting `ms` milliseconds at `rate` frames a second,
// at a quarter of full scale, faded in and out over its first and last 10 ms so that a loop does
// not click. Empty samples for a frequency or length of 0 or below.
WavPcm BuildTone(int frequency, int ms, std::uint32_t rate);

// The inventory's brass key, 24 pixels square: a blade with two teeth from the top-left corner to a
// ring, filled with kDemoKeyColour inside a black outline, transparent around. The bar shows it in
// its cell and the pointer is this picture while the key is held, so the blade's tip is the
// top-left pixel, the point the game places at the mouse.
inline constexpr std::uint32_t kDemoKeyColour = 0xC09030;
SpritePicture DemoKeyPicture();

// The key as the bar's cell shows it: a picture the size of the cell at 800x600 (kDemoKeyCell
// pixels square), clear but for the key, centred across and low in it (from kDemoKeyItemTop down).
// The bar lays the item's tooltip over the top of the cell: that band stays clear, so the tooltip
// never covers the key it names.
inline constexpr int kDemoKeyCell = 48;
inline constexpr int kDemoKeyItemTop = 22;
SpritePicture DemoKeyItemPicture();
