// A cinematic's subtitle pair as the video player loads it: the timing file and the text file read,
// then the text asked for at each frame time of a minute and a half of video, and at odd times.
// Input: the text file and the timing file, in parts.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz/support/FuzzSupport.h"
#include "scene/video/SubtitleTrack.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Clip.txt", "Clip.stt"});
    const std::vector<std::string_view> parts = SplitFuzzInput(data, size, 2);
    files.Put("Clip.txt", parts[0]);
    files.Put("Clip.stt", parts[1]);
    CSubtitleTrack track;
    track.Load((files.dir / "Clip.txt").c_str(), (files.dir / "Clip.stt").c_str());
    volatile std::size_t sum = 0;
    for (int frame = 0; frame < 90 * 4; ++frame)
        sum = sum + std::strlen(track.SetTime(frame * 0.25));
    for (double t :
         {-1.0, 1e12, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        sum = sum + std::strlen(track.SetTime(t));
    return 0;
}
