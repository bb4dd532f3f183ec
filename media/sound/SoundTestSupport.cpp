/*
 * Makes APC files in memory from a computed signal, serves them to a stream through callbacks, and
 * checks played samples against the decoded ones. The constructor fills `file` and `pcm`; the
 * callbacks then get that same CApcSource as their user value and share its decoder state and
 * position. An open, or a seek with origin 1, has to set up the decoder state before a read can
 * use it. CompareWithPlayed touches no source and works on sample vectors alone.
 */
#include "media/sound/SoundTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "tools/apc/ApcEncoder.h"

// The two sines and the offset stay between -12500 and 13500, so the cast to 16 bits cannot
// overflow. Pitch and phase depend on the channel, which makes swapped channels show.
std::vector<std::int16_t> TestSignal(std::size_t frames, int channels, int seed) {
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double t = static_cast<double>(i);
            double v =
                9000.0 * std::sin(t * (0.031 + 0.007 * c) + seed) + 4000.0 * std::sin(t * 0.0023 + c) + 500;
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(v);
        }
    }
    return samples;
}

CApcSource::CApcSource(std::size_t frames, int channelCount, DWORD rate, int seed) : channels(channelCount) {
    Adpcm_Init(kAdpcmVersion);
    // Encoding is slow in the sanitizer builds: each file is made once.
    using Key = std::tuple<std::size_t, int, DWORD, int>;
    // Held while encoding too, so two threads asking for the same key cannot both fill the entry.
    static std::mutex lock;
    static std::map<Key, std::pair<std::vector<std::uint8_t>, std::vector<std::int16_t>>> made;
    std::lock_guard<std::mutex> guard(lock);
    auto& entry = made[Key{frames, channelCount, rate, seed}];
    // operator[] inserts an empty pair for a new key, so an empty file means it is still to be
    // made.
    if (entry.first.empty()) {
        entry.first = ApcEncode(TestSignal(frames, channelCount, seed), channelCount, rate);
        std::uint32_t pcmSize = 0, fileRate = 0;
        std::int32_t stereo = 0;
        Apc_GetInfo(entry.first.data(), entry.first.size(), &pcmSize, &fileRate, &stereo);
        entry.second.resize(pcmSize / 2);
        Apc_Decode(entry.first.data(), entry.first.size(), entry.second.data(), pcmSize);
    }
    // The source gets its own copies; a test that alters them leaves the cached entry as it was.
    file = entry.first;
    pcm = entry.second;
}

int ApcSourceOpen(const char*, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels, void* user) {
    auto* source = static_cast<CApcSource*>(user);
    ++source->opens;
    if (source->failOpen)
        return 0;
    std::uint32_t pcmSize = 0, fileRate = 0;
    std::int32_t stereo = 0;
    if (Apc_GetInfo(source->file.data(), source->file.size(), &pcmSize, &fileRate, &stereo) != kApcOk ||
        Apc_InitStream(source->file.data(), source->file.size(), &source->state) != kApcOk)
        return 0;
    source->position = 0;
    *bytes = pcmSize;
    *rate = fileRate;
    *bits = 16;
    *channels = stereo ? 2 : 1;
    return 1;
}

int ApcSourceRead(void* destination, DWORD bytes, void* user) {
    auto* source = static_cast<CApcSource*>(user);
    // Keeps this call's own number: with failReadFrom at 3, reads 1 and 2 pass and read 3 fails.
    int call = ++source->reads;
    if (source->failReadFrom && call >= source->failReadFrom)
        return 0;
    auto* out = static_cast<std::int16_t*>(destination);
    std::uint32_t shortfall = 0;
    std::uint32_t frames = bytes / (2u * static_cast<std::uint32_t>(source->channels));
    // A request reaching past the end fails as a whole and leaves the position unmoved.
    if (Apc_DecodeStream(&out, &source->state, frames, &shortfall) != kApcOk || shortfall)
        return 0;
    source->position += bytes;
    return 1;
}

LONG ApcSourceSeek(LONG offset, int origin, void* user) {
    auto* source = static_cast<CApcSource*>(user);
    ++source->seeks;
    if (origin == 2)
        return static_cast<LONG>(source->position) + offset;
    // ADPCM decodes each sample from the ones before it, so reaching an offset means restarting
    // and decoding everything up to it.
    if (origin != 1 || offset < 0 ||
        Apc_InitStream(source->file.data(), source->file.size(), &source->state) != kApcOk)
        return -1;
    std::vector<std::int16_t> skipped(static_cast<std::size_t>(offset) / 2);
    std::int16_t* out = skipped.data();
    std::uint32_t shortfall = 0;
    Apc_DecodeStream(&out, &source->state, static_cast<std::uint32_t>(offset) / (2u * source->channels),
                     &shortfall);
    source->position = static_cast<DWORD>(offset);
    return offset;
}

int ApcSourceClose(void* user) {
    ++static_cast<CApcSource*>(user)->closes;
    return 1;
}

std::string CompareWithPlayed(const std::vector<std::int16_t>& played, const std::vector<std::int16_t>& pcm,
                              int channels) {
    const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
    const std::size_t playedFrames = played.size() / 2;
    if (playedFrames < frames) {
        std::ostringstream text;
        text << "played " << playedFrames << " frames of " << frames;
        return text.str();
    }
    for (std::size_t i = 0; i < playedFrames; ++i) {
        std::int16_t left = 0, right = 0;
        if (i < frames) {
            left = pcm[i * static_cast<std::size_t>(channels)];
            // For mono this is the left sample again; for stereo it is the second of the pair.
            right = pcm[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channels) - 1];
        }
        if (played[2 * i] != left || played[2 * i + 1] != right) {
            std::ostringstream text;
            text << "frame " << i << " of " << frames << ": played (" << played[2 * i] << ", "
                 << played[2 * i + 1] << "), expected (" << left << ", " << right << ")";
            return text.str();
        }
    }
    return {};
}
