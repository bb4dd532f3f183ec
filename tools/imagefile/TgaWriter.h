// Our TGA writer for fixtures: any header, the ID field, a colour map and pixel data as given, and
// a run-length packer.
#pragma once

#include <cstdint>
#include <string>

struct CTgaHeaderFields {
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 2;
    std::uint16_t firstIndex = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntrySize = 24;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 24;
    // Bit 5 (0x20): the first row in the file is the top row.
    std::uint8_t descriptor = 0x20;
};

// The 18-byte header (its ID length is the ID's), the ID, the colour map and the pixel data.
std::string BuildTga(const CTgaHeaderFields& header, const std::string& id, const std::string& colourMap,
                     const std::string& pixelData);

// Packs values of `bytesPerPixel` bytes into run-length packets: two or more equal values in a row
// make a repeat packet, others go into raw packets; a packet holds at most 128 values.
std::string TgaRunLength(const std::string& values, int bytesPerPixel);
