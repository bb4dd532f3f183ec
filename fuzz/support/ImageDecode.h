// The decoding sequence every user of an image file runs, as the game's image items do.
#pragma once

#include <cstdint>
#include <string>

class CImageFile;

// CheckVersion, OpenRead, ReadHeader(-1), buffers of the size the header gives (when it is no more
// than `maxBytes`), AttachBuffers, the row padding, SetRgbOrder, SetFlip, ReadPixels.
void FuzzDecodeImage(CImageFile& file, const std::string& path, bool blueFirst, bool flip,
                     std::uint64_t maxBytes);
