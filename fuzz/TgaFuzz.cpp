// A TGA picture as the game's image items load it: the header, then the pixels into a buffer of the
// size it gives, in the channel order and row direction taken from the input's last byte.
#include <cstdint>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/ImageDecode.h"
#include "media/imagefile/TgaImageFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Picture.tga"});
    const std::string path =
        files.Put("Picture.tga", std::string_view(reinterpret_cast<const char*>(data), size));
    const std::uint8_t flags = size ? data[size - 1] : 0;
    {
        CTgaImageFile file;
        FuzzDecodeImage(file, path, (flags & 1) != 0, (flags & 2) != 0, 2u << 20);
    }
    files.CheckClosed("tga picture");
    return 0;
}
