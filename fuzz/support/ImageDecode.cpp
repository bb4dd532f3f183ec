/*
 * Runs one image through header checks, buffer set-up and pixel reading, returning quietly as soon
 * as a step refuses the input.
 */
#include "fuzz/support/ImageDecode.h"

#include <vector>

#include "media/imagefile/ImageFile.h"

void FuzzDecodeImage(CImageFile& file, const std::string& path, bool blueFirst, bool flip,
                     std::uint64_t maxBytes) {
    file.CheckVersion(CImageFile::kVersion);
    if (!file.OpenRead(path.c_str()) || !file.ReadHeader(-1))
        return;
    if (!CImageFile::FitsMemory(file.width, file.height, file.bitsPerPixel))
        return;
    const std::uint64_t rowBytes = CImageFile::RowBytes(file.width, file.bitsPerPixel);
    const std::uint64_t stride =
        rowBytes + static_cast<std::uint64_t>(CImageFile::DefaultRowPadding(file.width, file.bitsPerPixel));
    // The last row has no padding after it: rows of 6 bytes padded by 2, three high, need 8 * 2 +
    // 6 = 22 bytes. The sum is 64-bit and is checked against the limit before anything is
    // allocated.
    const std::uint64_t bytes = stride * static_cast<std::uint64_t>(file.height - 1) + rowBytes;
    if (bytes > maxBytes)
        return;
    // Exactly the picture's size: a write past its last row is caught.
    std::vector<std::uint8_t> pixels(bytes);
    std::vector<std::uint8_t> palette(256 * 4);
    if (!file.AttachBuffers(pixels.data(), palette.data()))
        return;
    file.rowPadding = static_cast<std::int32_t>(stride - rowBytes);
    file.SetRgbOrder(blueFirst);
    file.SetFlip(flip);
    file.ReadPixels();
}
