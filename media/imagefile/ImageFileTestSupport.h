// Shared by the image file tests: data files installed for the game's file manager, test
// pictures, and the decoding sequence every user of an image file runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"
#include "media/files/FilesTestSupport.h"

class CImageFile;

enum class EImagePlacement {
    Loose,
    // In archive 0.BF, stored or LZSS-compressed.
    Stored,
    Compressed,
};

// The game's file manager over a temporary folder holding `files`. Names in `writable` are listed
// loose so that they can be created; they appear upper-cased in the folder.
class CImageInstall {
public:
    CImageInstall(const std::map<std::string, std::string>& files, EImagePlacement placement,
                  const std::vector<std::string>& writable = {});

    // The path a loader is given for a data file.
    static std::string PathOf(const std::string& name) { return "D:\\Data\\" + name; }
    // The bytes of a file written through the file manager.
    std::string ReadWritten(const std::string& name) const;

    CTempDir dir;
    CFileManager files;
    CGameFilesScope scope;
};

// Red, green, blue rows, top row first, without padding.
struct CTestPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

struct CTestColour {
    std::uint8_t r, g, b;
};

// A picture of square blocks of flat colour, block (bx, by) of colours[(by x columns + bx) % n].
CTestPicture FlatBlocks(int width, int height, int block, const std::vector<CTestColour>& colours);
// A picture with detail everywhere (so that its compressed data is long), from `seed`.
CTestPicture Busy(int width, int height, unsigned seed);
// The one grey channel of a picture whose three channels are equal.
std::vector<std::uint8_t> GreyOf(const CTestPicture& picture);

// What a user of an image file gets from the sequence: construct, CheckVersion, OpenRead,
// ReadHeader(-1), AttachBuffers, rowPadding, SetRgbOrder, SetFlip, ReadPixels.
struct CDecoded {
    // The step that failed: "open", "header", "attach", "pixels"; empty on success.
    std::string failedAt;
    int error = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
    bool grey = false;
    std::uint64_t stride = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;

    const std::uint8_t* Pixel(int x, int y) const {
        return &pixels[static_cast<std::uint64_t>(y) * stride + static_cast<std::uint64_t>(x) * (bits / 8)];
    }
};

// Runs the sequence on `file` with the given flags. `extraPadding` is added to the padding that
// AttachBuffers computes, as a caller with a wider pitch does; the buffer ends right after the last
// row, so that a write past it is caught.
CDecoded DecodeWith(CImageFile& file, const std::string& path, bool blueFirst, bool flip,
                    int extraPadding = 0);

// Whether each channel of the pixel lies within `tolerance` of the colour, in the given order.
bool Near(const std::uint8_t* pixel, CTestColour colour, bool blueFirst, int tolerance);
