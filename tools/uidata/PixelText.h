// Labels drawn into generated pictures with a small built-in font of 5x7 capitals, digits and a few
// signs, each font pixel drawn as a block of scale x by scale y pixels, with a one-pixel outline so
// that the label reads on light and dark pictures alike. Lower-case letters are drawn as capitals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 0xAARRGGBB pixels row by row, top row first (the layout of SpritePicture and PuzzlePicture).
struct PixelCanvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t>* pixels = nullptr;
};

struct PixelTextStyle {
    std::uint32_t colour = 0xFFFFFFFF;
    // Drawn around the strokes; none when its alpha is 0.
    std::uint32_t outline = 0xFF000000;
    int scaleX = 1;
    int scaleY = 1;
};

constexpr int kPixelGlyphWidth = 5;
constexpr int kPixelGlyphHeight = 7;

// Whether the font has the character (in either case); the space counts.
bool PixelTextKnown(char c);

// The character's kPixelGlyphHeight rows, top first, bit 4 the left column; null when unknown.
const std::uint8_t* PixelGlyphRows(char c);

// The size of the text's strokes (without the outline): one glyph's width of space between
// characters is scale x.
int PixelTextWidth(const std::string& text, int scaleX);
int PixelTextHeight(int scaleY);

// Draws the text with the top-left corner of its strokes at (x, y), clipped to the canvas; an
// unknown character is drawn as a blank.
void DrawPixelText(const PixelCanvas& canvas, const std::string& text, int x, int y,
                   const PixelTextStyle& style);

// Where DrawPixelTextInBox draws a text: the top-left corner of its strokes and its scale; `fits`
// false when even scale 1 does not fit.
struct PixelTextPlacement {
    bool fits = false;
    int x = 0;
    int y = 0;
    int scaleX = 0;
    int scaleY = 0;
};
PixelTextPlacement PlacePixelTextInBox(const std::string& text, int left, int top, int width, int height,
                                       int margin, const PixelTextStyle& style);

// Draws the text centred in the box at the largest scale that fits (the same both ways; at scale 1
// twice as tall as wide when that fits), whose strokes and outline fit in it with `margin` pixels to
// spare on each side. False, drawing nothing, when even scale 1 does not fit.
bool DrawPixelTextInBox(const PixelCanvas& canvas, const std::string& text, int left, int top, int width,
                        int height, int margin, PixelTextStyle style);
