// cubepack: writes a six-face cube file from six face pictures, given by the side of the panorama
// they show.
//
//   cubepack [-q QUALITY] OUTPUT FRONT RIGHT BACK LEFT TOP BOTTOM
//
// FRONT is what the view shows when it has not been turned; RIGHT, BACK and LEFT follow turning to
// the right. The four sides are upright pictures as seen from inside the cube. TOP is seen looking
// up from the front: its bottom edge meets the top edge of FRONT. BOTTOM is seen looking down from
// the front: its top edge meets the bottom edge of FRONT.
//
// The file stores the faces as the panorama reads them: top, bottom, left, right, front, back.
//
// A JPEG face (".jpg", ".jpeg") is stored as it is; a TGA face (".tga") is compressed as JPEG with
// QUALITY (1 to 100, default 90). The faces must be colour pictures of one size.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/imagefile/JpegImageFile.h"
#include "media/imagefile/TgaImageFile.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/HostFiles.h"
#include "tools/imagefile/JpegWriter.h"

namespace {

struct Face {
    std::string jpeg;
    int width = 0;
    int height = 0;
};

std::string Lower(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool ReadWhole(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool LoadJpegFace(const std::string& path, Face* face) {
    CJpegImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    if (!file.OpenRead(path.c_str()) || !file.ReadHeader(-1)) {
        std::fprintf(stderr, "cubepack: %s is not a readable JPEG file\n", path.c_str());
        return false;
    }
    if (file.grey) {
        std::fprintf(stderr, "cubepack: %s is grey; faces are colour pictures\n", path.c_str());
        return false;
    }
    face->width = file.width;
    face->height = file.height;
    return ReadWhole(path, &face->jpeg);
}

// The TGA picture as red, green, blue rows, top row first.
bool LoadTgaFace(const std::string& path, int quality, Face* face) {
    CTgaImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    if (!file.OpenRead(path.c_str()) || !file.ReadHeader(-1)) {
        std::fprintf(stderr, "cubepack: %s is not a readable TGA file\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> pixels(file.byteSize);
    std::vector<std::uint8_t> palette(256 * 4);
    if (!file.AttachBuffers(pixels.data(), palette.data())) {
        std::fprintf(stderr, "cubepack: %s cannot be decoded\n", path.c_str());
        return false;
    }
    file.rowPadding = 0;
    file.SetRgbOrder(false);
    file.SetFlip(false);
    if (!file.ReadPixels()) {
        std::fprintf(stderr, "cubepack: %s cannot be decoded\n", path.c_str());
        return false;
    }
    std::size_t count = static_cast<std::size_t>(file.width) * static_cast<std::size_t>(file.height);
    std::vector<std::uint8_t> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* out = &rgb[i * 3];
        switch (file.bitsPerPixel) {
        case 8: {
            // Palette entries are blue, green, red.
            const std::uint8_t* entry = &palette[pixels[i] * 4u];
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
            break;
        }
        case 16: {
            // 1-5-5-5: red in bits 10-14, green 5-9, blue 0-4.
            unsigned v = pixels[i * 2] | pixels[i * 2 + 1] << 8;
            out[0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
            out[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
            out[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
            break;
        }
        case 24:
            out[0] = pixels[i * 3];
            out[1] = pixels[i * 3 + 1];
            out[2] = pixels[i * 3 + 2];
            break;
        default:
            // 32 bits: blue, green, red, alpha as stored.
            out[0] = pixels[i * 4 + 2];
            out[1] = pixels[i * 4 + 1];
            out[2] = pixels[i * 4];
            break;
        }
    }
    CJpegWriteOptions options;
    options.quality = quality;
    face->jpeg = EncodeJpeg(rgb.data(), file.width, file.height, 3, options);
    face->width = file.width;
    face->height = file.height;
    return !face->jpeg.empty();
}

// The file's face for each side in the order of the command line: front, right, back, left, top,
// bottom. The panorama puts file face i on its side (i + 2) mod 6, whose sides are front, back,
// top, bottom, left, right.
constexpr int kFileFaceOfArgument[CCubeFileWriter::kFaceCount] = {4, 3, 5, 2, 0, 1};

int Usage() {
    std::fprintf(stderr, "usage: cubepack [-q QUALITY] OUTPUT FRONT RIGHT BACK LEFT TOP BOTTOM\n"
                         "  the sides upright as seen from inside; TOP's bottom edge and BOTTOM's top edge\n"
                         "  meet FRONT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int quality = 90;
    if (args.size() >= 2 && args[0] == "-q") {
        quality = std::atoi(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
        if (quality < 1 || quality > 100)
            return Usage();
    }
    if (args.size() != 1 + CCubeFileWriter::kFaceCount)
        return Usage();

    CHostFilesScope files;
    CCubeFileWriter writer;
    for (int i = 0; i < CCubeFileWriter::kFaceCount; ++i) {
        const std::string& path = args[static_cast<std::size_t>(i) + 1];
        std::string name = Lower(path);
        Face face;
        bool loaded = false;
        if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg")) {
            loaded = LoadJpegFace(path, &face);
        } else if (EndsWith(name, ".tga")) {
            loaded = LoadTgaFace(path, quality, &face);
        } else {
            std::fprintf(stderr, "cubepack: %s is neither .jpg nor .tga\n", path.c_str());
            return 1;
        }
        if (!loaded)
            return 1;
        if (face.width > 0xFFFF || face.height > 0xFFFF) {
            std::fprintf(stderr, "cubepack: %s is too large\n", path.c_str());
            return 1;
        }
        if (i == 0) {
            writer.width = static_cast<std::uint16_t>(face.width);
            writer.height = static_cast<std::uint16_t>(face.height);
        } else if (face.width != writer.width || face.height != writer.height) {
            std::fprintf(stderr, "cubepack: %s is %dx%d, the first face %dx%d\n", path.c_str(), face.width,
                         face.height, writer.width, writer.height);
            return 1;
        }
        writer.SetFace(kFileFaceOfArgument[i], std::move(face.jpeg));
    }
    if (!writer.WriteTo(args[0])) {
        std::fprintf(stderr, "cubepack: cannot write %s\n", args[0].c_str());
        return 1;
    }
    return 0;
}
