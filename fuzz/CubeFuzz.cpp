// A cube file as the panorama loads it: the header, then the six faces decoded one after the other
// into images of the size the header gives (faces up to 1024 pixels a side, as the panorama takes),
// and a seventh read past the last face.
#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "media/imagefile/CubeImageFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Scene.cub"});
    const std::string path =
        files.Put("Scene.cub", std::string_view(reinterpret_cast<const char*>(data), size));
    {
        CCubeImageFile cube;
        if (cube.CheckVersion(CImageFile::kVersion) && cube.OpenRead(path.c_str())) {
            const int width = cube.width;
            const int height = cube.height;
            if (width >= 1 && height >= 1 && width <= 1024 && height <= 1024) {
                cube.SetRgbOrder(true);
                cube.SetFlip(size > 0 && (data[size - 1] & 1) != 0);
                cube.rowPadding = 0;
                std::vector<std::uint8_t> face(static_cast<std::size_t>(width) * height * 3);
                for (int i = 0; i <= CCubeImageFile::kFaceCount; ++i)
                    if (!cube.ReadFace(face.data()))
                        break;
            }
            cube.Close();
        }
    }
    files.CheckClosed("cube file");
    return 0;
}
