// Our writer of sprite (.spr) and animation (.spw) files in the layout of docs/sprite-format.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One frame or face picture: 0xAARRGGBB pixels row by row, top row first. Alpha 0 is transparent,
// any other alpha opaque. The hot spot is the point placed at the draw position, so the frame's
// drawing offset is (-hotX, -hotY); for a face picture it is the face pixel of the picture's corner,
// negated.
struct SpritePicture {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint32_t> pixels;
};

// An animation frame: the picture of each face (0 to 5) it paints, or none.
struct SpwFrame {
    std::array<std::optional<SpritePicture>, 6> faces;
};

enum class SpritePixels {
    Direct,       // 16-bit 5-5-5 pixels
    ShortPalette, // indices into 256 colours of 5-5-5 (the 512-byte block)
    LongPalette,  // indices into 256 colours of 8 bits per channel (the 1024-byte block)
};

struct SpriteWriteOptions {
    SpritePixels pixels = SpritePixels::Direct;
    // Sprites only: the signature "SPRTARN1" instead of "SPRTARN ".
    bool signature1 = false;
};

constexpr char kSprSignature[] = "SPRTARN ";
constexpr char kSprSignature1[] = "SPRTARN1";
constexpr char kSpwSignature[] = "SPWTARN ";

// A whole file. False, with the reason, when the frames do not fit the layout: a size or hot spot
// out of range, more than 65535 frames, more than 256 colours for a palette, or pixels that do not
// match the size.
bool WriteSpriteFile(const std::vector<SpritePicture>& frames, const SpriteWriteOptions& options,
                     std::vector<std::uint8_t>* out, std::string* error);
bool WriteAnimationFile(const std::vector<SpwFrame>& frames, const SpriteWriteOptions& options,
                        std::vector<std::uint8_t>* out, std::string* error);
