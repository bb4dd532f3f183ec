// An APC file as the Sound Library reads it through the game's callbacks: once as a whole sound
// (read, then decoded into a buffer of the size the header gives, up to 256 KiB here), once as a
// stream (blocks decoded one after the other, a seek back to the start, and a block again).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "media/sound/SoundFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    Adpcm_Init(kAdpcmVersion);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Sound.apc"});
    const std::string path =
        files.Put("Sound.apc", std::string_view(reinterpret_cast<const char*>(data), size));
    DWORD bytes = 0, rate = 0, bits = 0, channels = 0;
    {
        SoundFileRecord record;
        if (SoundFileOpen(path.c_str(), &bytes, &rate, &bits, &channels, &record)) {
            std::vector<std::uint8_t> pcm(std::min<DWORD>(bytes, 256u << 10));
            if (!pcm.empty())
                SoundFileRead(pcm.data(), static_cast<DWORD>(pcm.size()), &record);
            SoundFileClose(&record);
        }
    }
    {
        SoundFileRecord record;
        if (StreamFileOpen(path.c_str(), &bytes, &rate, &bits, &channels, &record)) {
            std::vector<std::uint8_t> block(8192);
            for (int i = 0; i < 64 && StreamFileRead(block.data(), static_cast<DWORD>(block.size()), &record);
                 ++i) {
            }
            if (StreamFileSeek(static_cast<LONG>(kApcHeaderSize), 1, &record) == 1) {
                StreamFileRead(block.data(), 1000, &record);
            }
            SoundFileClose(&record);
        }
    }
    files.CheckClosed("sound file");
    return 0;
}
