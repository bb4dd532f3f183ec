// A sprite (.spr) or animation (.spw) file as the game's items load and use it: the library bound
// for a 5-6-5 display with the game's file hooks, the file loaded into a buffer of its size, then
// every frame (up to 64) measured, drawn into a small target at a few places, and hit-tested.
#include <cstdint>
#include <vector>

#include "engine/display/DirectDrawPixelFormat.h"
#include "engine/image/PixelFormat.h"
#include "fuzz/support/FuzzSupport.h"
#include "host/DirectDraw.h"
#include "media/sprite/SpriteBinding.h"
#include "media/sprite/SpriteFiles.h"

namespace {

int OpenHook(const char* name, CFileManager* files) {
    int handle = 0;
    if (!files || !name)
        return 0;
    if (!files->Open(&handle, name, "rb")) {
        files->Close(handle);
        return 0;
    }
    return handle;
}

void Use(std::vector<std::uint8_t>& data, bool animation) {
    const int frames = Spr_GetNb(data.data());
    std::vector<std::uint16_t> surface(64 * 48, 0x1234);
    SprTarget target;
    target.pixels = surface.data();
    target.pitch = 64;
    target.bottom = 48;
    target.right = 64;
    for (int frame = -1; frame < frames && frame < 64; ++frame) {
        std::int32_t size[2] = {};
        Spr_Gett(data.data(), frame, size);
        if (animation) {
            for (int face = 0; face < 6; ++face) {
                Spw_Aff(data.data(), &target, frame, face);
                Spw_Collision(data.data(), SprPoint{3, 5}, frame, face);
            }
        } else {
            for (const auto& [x, y] :
                 {std::pair{0, 0}, {-10, 7}, {60, 40}, {kSprFixedPlace, kSprFixedPlace}}) {
                Spr_Aff(data.data(), &target, x, y, frame);
                Spr_Collision(data.data(), SprPoint{x + 1, y + 1}, x, y, frame);
            }
            Spr_Modoff(data.data(), 2, 3, frame);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Picture.spr"});
    static const bool bound = [] {
        DDPIXELFORMAT format = PixelFormatToDDPF(CPixelFormat().FromId(PixelFormatId::R5G6B5));
        format.dwSize = sizeof(DDPIXELFORMAT);
        return Spr_AddRef(kSprVersion, &format, 0, OpenHook, SpriteFileRead, SpriteFileClose, &files.files) ==
               kSprOk;
    }();
    if (!bound)
        __builtin_trap();
    const std::string path =
        files.Put("Picture.spr", std::string_view(reinterpret_cast<const char*>(data), size));
    for (bool animation : {false, true}) {
        // As the items do: a buffer of the file's size, which the loader fills from the file's offset 8.
        std::vector<std::uint8_t> buffer(size);
        if (size == 0)
            continue;
        const int code = animation ? Spw_LoadFile(path.c_str(), buffer.data(), buffer.size())
                                   : Spr_LoadFile(path.c_str(), buffer.data(), buffer.size());
        if (code == kSprOk)
            Use(buffer, animation);
    }
    files.CheckClosed("sprite file");
    return 0;
}
