// A cinematic's clip as the multimedia stream reads it: the file opened, every picture taken at its
// time and the sound read alongside, 40 ms at a time, on the virtual clock (the takers wait for
// the reader, so a run is repeatable). The walk ends with the pictures, or after 30 seconds of clip
// time; the reader's queues bound the memory, libFuzzer's limits the rest. Input: the clip file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "host/DirectSoundMixer.h"
#include "host/MediaDecoder.h"

namespace {

constexpr std::int64_t kStep = 400'000;
constexpr int kMostSteps = 750;
constexpr std::size_t kStepFrames = kHostMixRate / 25;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    // The library's complaints about damaged input would flood the output.
    HostSetMediaLogSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CTempDir dir;
    static CVirtualClockScope clock;
    const std::string path = dir.Write("clip.wmv", std::string(reinterpret_cast<const char*>(data), size));
    CMediaDecoder decoder;
    if (decoder.Open(path, true, true) != S_OK)
        return 0;
    std::vector<std::int16_t> sound(kStepFrames * 2);
    std::int64_t now = 0;
    std::int64_t heard = 0;
    for (int step = 0; step < kMostSteps; ++step) {
        CMediaDecoder::CTake take = decoder.TakePicture(now, std::chrono::milliseconds(0));
        if (decoder.HasAudio()) {
            heard += static_cast<std::int64_t>(decoder.ReadAudio(heard, kStepFrames, sound.data()));
        }
        // The sound of the stated length is read to its end too.
        if (take.kind == CMediaDecoder::CTake::Ended && (!decoder.HasAudio() || now >= decoder.Length()))
            break;
        now = take.kind == CMediaDecoder::CTake::NotYet
                  ? std::max(now + kStep, std::min(take.due, now + 100 * kStep))
                  : now + kStep;
    }
    return 0;
}
