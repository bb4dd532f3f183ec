// A small reader and writer of uncompressed true-colour TGA pictures, for the sprite writer's input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sprite/SpriteWriter.h"

// Magenta, the transparent colour of 24-bit frames unless another is chosen.
constexpr std::uint32_t kTgaDefaultKey = 0xFF00FF;

// Reads an uncompressed 24- or 32-bit TGA (image type 2) into a picture. 32-bit pixels with alpha
// below 128 are transparent; 24-bit pixels of the colour key (0xRRGGBB), if one is given, are.
// Transparent pixels become 0, opaque ones 0xFFRRGGBB. The header's x and y origin become the
// picture's drawing offset (hot spot = -origin). False, with the reason, for anything else.
bool ReadTga(const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> colourKey,
             SpritePicture* out, std::string* error);

// Writes a picture as an uncompressed TGA of 24 or 32 bits, rows bottom first, with the origin
// (-hotX, -hotY) cut to 0 .. 65535. Transparent pixels get alpha 0 (32 bits) or their own colour.
std::vector<std::uint8_t> WriteTga(const SpritePicture& picture, int bitsPerPixel);
