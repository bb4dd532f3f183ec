// Our JPEG writer for fixtures and demo data: pictures compressed in memory with the JPEG library,
// apart from the image file library's own writer.
#pragma once

#include <cstdint>
#include <string>

struct CJpegWriteOptions {
    int quality = 90;
    bool progressive = false;
    // A restart marker every this many MCU rows; 0: none.
    int restartRows = 0;
};

// `pixels` holds `height` rows of width x components bytes, top row first: 1 component is grey,
// 3 are red, green, blue, 4 are cyan, magenta, yellow, black. Returns the JPEG file's bytes; empty
// when the library refuses.
std::string EncodeJpeg(const std::uint8_t* pixels, int width, int height, int components,
                       const CJpegWriteOptions& options = {});
