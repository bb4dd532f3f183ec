/*
 * Sets up data files behind the file manager, makes test pictures, and runs the image file
 * sequence with its results gathered in one structure. The CImageInstall constructor writes the
 * files and an install list, then points the file manager at them. A test passes a path from
 * PathOf to DecodeWith and can compare the returned pixels with a picture's colours through Near.
 */
#include "media/imagefile/ImageFileTestSupport.h"

#include <cctype>
#include <cstdlib>
#include <random>

#include "media/imagefile/ImageFile.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"

CImageInstall::CImageInstall(const std::map<std::string, std::string>& data, EImagePlacement placement,
                             const std::vector<std::string>& writable)
    : scope(&files) {
    CInstallListWriter list;
    if (placement == EImagePlacement::Loose) {
        for (const auto& [name, bytes] : data) {
            list.AddFile(name, CInstallListWriter::kLoose);
            dir.Write(name, bytes);
        }
    } else {
        // One archive takes all the files, and this number ties each list entry to it. The list
        // keeps the name as given while the archive upper-cases it, so pic.tga is stored as
        // data\PIC.TGA.
        int number = list.AddBigFile(CInstallListWriter::kHardDisk);
        CBigFileWriter archive;
        auto packing = placement == EImagePlacement::Stored ? CBigFileWriter::EPacking::Store
                                                            : CBigFileWriter::EPacking::Compress;
        for (const auto& [name, bytes] : data) {
            list.AddFile(name, number);
            std::string upper = name;
            for (auto& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            archive.AddFile("data\\" + upper, bytes, packing);
        }
        dir.Write("0.BF", archive.Build());
    }
    // These are listed but not written: nothing is on disk until a test creates them.
    for (const auto& name : writable)
        list.AddFile(name, CInstallListWriter::kLoose);
    files.LoadInstallList(dir.Write("Install.ins", list.Build()).c_str());
    files.SetCdRequestCallback([](int, void*) {}, nullptr);
    files.SetRootPath(dir.Path().c_str());
    files.SetCdPath(dir.Path().c_str());
}

std::string CImageInstall::ReadWritten(const std::string& name) const {
    std::string upper = name;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return CTempDir::Read(dir / upper);
}

CTestPicture FlatBlocks(int width, int height, int block, const std::vector<CTestColour>& colours) {
    CTestPicture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    // Rounded up, so that a partial block at the right edge counts as a column. With width 20 and
    // block 8 there are 3 columns; pixel (17, 9) lies in block (2, 1) and gets index 1 * 3 + 2 =
    // 5. `colours` must not be empty, as the index is taken modulo its size.
    int columns = (width + block - 1) / block;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const CTestColour& c =
                colours[static_cast<std::size_t>((y / block) * columns + x / block) % colours.size()];
            std::uint8_t* out = &p.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }
    return p;
}

CTestPicture Busy(int width, int height, unsigned seed) {
    CTestPicture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    // The C++ standard fixes this generator's sequence, so a seed gives the same picture
    // everywhere. Noise can wrap a channel: at width 64, x = 63 gives 251, and 23 of noise makes
    // 274, stored as 18.
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = &p.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Smooth gradients with some noise: like a rendered scene, not like static.
            out[0] = static_cast<std::uint8_t>((x * 255 / width + rng() % 24) & 0xFF);
            out[1] = static_cast<std::uint8_t>((y * 255 / height + rng() % 24) & 0xFF);
            out[2] = static_cast<std::uint8_t>(((x ^ y) * 4 + rng() % 24) & 0xFF);
        }
    }
    return p;
}

std::vector<std::uint8_t> GreyOf(const CTestPicture& picture) {
    std::vector<std::uint8_t> grey(picture.rgb.size() / 3);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = picture.rgb[i * 3];
    return grey;
}

CDecoded DecodeWith(CImageFile& file, const std::string& path, bool blueFirst, bool flip, int extraPadding) {
    CDecoded out;
    // The result is not looked at: a refused version makes OpenRead fail and shows as "open".
    file.CheckVersion(CImageFile::kVersion);
    if (!file.OpenRead(path.c_str())) {
        out.failedAt = "open";
        out.error = file.GetLastError();
        return out;
    }
    if (!file.ReadHeader(-1)) {
        out.failedAt = "header";
        out.error = file.GetLastError();
        return out;
    }
    out.width = file.width;
    out.height = file.height;
    out.bits = file.bitsPerPixel;
    out.grey = file.grey;
    std::uint64_t rowBytes = CImageFile::RowBytes(file.width, file.bitsPerPixel);
    std::uint64_t stride =
        rowBytes + static_cast<std::uint64_t>(CImageFile::DefaultRowPadding(file.width, file.bitsPerPixel)) +
        static_cast<std::uint64_t>(extraPadding);
    // The last row needs no padding after it.
    out.pixels.assign(static_cast<std::size_t>(stride * (file.height - 1) + rowBytes), 0xCD);
    out.palette.assign(256 * 4, 0xEE);
    out.stride = stride;
    if (!file.AttachBuffers(out.pixels.data(), out.palette.data())) {
        out.failedAt = "attach";
        out.error = file.GetLastError();
        return out;
    }
    // Set after AttachBuffers, which puts its own padding there. For 5 pixels of 24 bits and 4
    // extra bytes, the row is 15 bytes, the stride 20 and the padding 5; two rows need 20 + 15 =
    // 35 bytes.
    file.rowPadding = static_cast<std::int32_t>(stride - rowBytes);
    file.SetRgbOrder(blueFirst);
    file.SetFlip(flip);
    if (!file.ReadPixels()) {
        out.failedAt = "pixels";
        out.error = file.GetLastError();
    }
    return out;
}

bool Near(const std::uint8_t* pixel, CTestColour colour, bool blueFirst, int tolerance) {
    // The subtraction below is done in int, so it can go negative and does not wrap. A fourth byte
    // of the pixel is not compared.
    int first = blueFirst ? colour.b : colour.r;
    int last = blueFirst ? colour.r : colour.b;
    return std::abs(pixel[0] - first) <= tolerance && std::abs(pixel[1] - colour.g) <= tolerance &&
           std::abs(pixel[2] - last) <= tolerance;
}
