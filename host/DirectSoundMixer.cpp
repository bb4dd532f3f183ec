#include "host/DirectSoundMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint64_t kUnitStep = std::uint64_t{1} << 32;
constexpr std::int32_t kUnitGain = 1 << 16;

// Q16 gain of an attenuation in hundredths of a decibel; the floor of the range is silence.
std::int32_t GainOf(LONG hundredthsOfDb) {
    if (hundredthsOfDb <= -10000)
        return 0;
    if (hundredthsOfDb >= 0)
        return kUnitGain;
    return static_cast<std::int32_t>(std::lround(std::pow(10.0, hundredthsOfDb / 2000.0) * kUnitGain));
}

// One frame of the data as two 16-bit-range values; a mono frame feeds both channels.
template <int Channels, int Bits>
inline void ReadFrame(const BYTE* data, std::size_t index, std::int32_t& left, std::int32_t& right) {
    if constexpr (Bits == 16) {
        std::int16_t s[Channels];
        std::memcpy(s, data + index * Channels * 2, sizeof(s));
        left = s[0];
        right = s[Channels - 1];
    } else {
        const BYTE* s = data + index * Channels;
        left = (static_cast<std::int32_t>(s[0]) - 128) * 256;
        right = (static_cast<std::int32_t>(s[Channels - 1]) - 128) * 256;
    }
}

inline void Accumulate(std::int32_t* out, std::int32_t left, std::int32_t right, std::int32_t gainLeft,
                       std::int32_t gainRight) {
    out[0] += (left * gainLeft) >> 16;
    out[1] += (right * gainRight) >> 16;
}

// Linear interpolation with a 15-bit weight, so that every product fits in 32 bits.
inline std::int32_t Lerp(std::int32_t a, std::int32_t b, std::int32_t weight) {
    return a + (((b - a) * weight) >> 15);
}

// A cursor past the end goes round a looping voice and stops any other. False when stopped.
inline bool WrapOrStop(CHostVoice& voice) {
    if (voice.position < voice.frames)
        return true;
    if (!voice.looping || voice.frames == 0) {
        voice.playing = false;
        voice.position = 0;
        voice.fraction = 0;
        return false;
    }
    voice.position %= voice.frames;
    return true;
}

// Mixes up to `count` frames of `voice` into `out`; returns the frames produced, fewer when a
// voice that does not loop reaches its end.
template <int Channels, int Bits>
std::size_t MixVoice(CHostVoice& voice, std::int32_t* out, std::size_t count) {
    const BYTE* data = voice.data->data();
    const DWORD frames = voice.frames;
    const std::uint64_t step = (static_cast<std::uint64_t>(voice.frequency) << 32) / kHostMixRate;
    const std::int32_t gainLeft = voice.gainLeft;
    const std::int32_t gainRight = voice.gainRight;
    std::size_t done = 0;
    while (done < count && WrapOrStop(voice)) {
        std::int32_t* dst = out + done * 2;
        if (step == kUnitStep && voice.fraction == 0) {
            // Same rate as the mix: a straight copy through the gains.
            std::size_t run = std::min<std::size_t>(count - done, frames - voice.position);
            std::size_t index = voice.position;
            for (std::size_t i = 0; i < run; ++i, ++index) {
                std::int32_t l, r;
                ReadFrame<Channels, Bits>(data, index, l, r);
                Accumulate(dst + i * 2, l, r, gainLeft, gainRight);
            }
            voice.position += static_cast<DWORD>(run);
            done += run;
            continue;
        }
        if (voice.position + 1 < frames) {
            // A run in which every frame has its successor inside the data.
            std::uint64_t room =
                (static_cast<std::uint64_t>(frames - 1 - voice.position) << 32) - voice.fraction;
            std::size_t run =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - done, (room + step - 1) / step));
            std::uint64_t pos = (static_cast<std::uint64_t>(voice.position) << 32) | voice.fraction;
            for (std::size_t i = 0; i < run; ++i, pos += step) {
                std::size_t index = static_cast<std::size_t>(pos >> 32);
                std::int32_t weight = static_cast<std::int32_t>((pos >> 17) & 0x7FFF);
                std::int32_t l0, r0, l1, r1;
                ReadFrame<Channels, Bits>(data, index, l0, r0);
                ReadFrame<Channels, Bits>(data, index + 1, l1, r1);
                Accumulate(dst + i * 2, Lerp(l0, l1, weight), Lerp(r0, r1, weight), gainLeft, gainRight);
            }
            voice.position = static_cast<DWORD>(pos >> 32);
            voice.fraction = static_cast<std::uint32_t>(pos);
            done += run;
            continue;
        }
        // The last frame leans towards the start of a loop, else it holds.
        std::int32_t l0, r0, l1, r1;
        ReadFrame<Channels, Bits>(data, voice.position, l0, r0);
        if (voice.looping)
            ReadFrame<Channels, Bits>(data, 0, l1, r1);
        else
            l1 = l0, r1 = r0;
        std::int32_t weight = static_cast<std::int32_t>(voice.fraction >> 17);
        Accumulate(dst, Lerp(l0, l1, weight), Lerp(r0, r1, weight), gainLeft, gainRight);
        std::uint64_t pos = ((static_cast<std::uint64_t>(voice.position) << 32) | voice.fraction) + step;
        voice.position = static_cast<DWORD>(pos >> 32);
        voice.fraction = static_cast<std::uint32_t>(pos);
        ++done;
    }
    WrapOrStop(voice);
    return done;
}

} // namespace

void CHostVoice::UpdateGains() {
    std::int32_t gain = GainOf(volume);
    std::int32_t left = gain;
    std::int32_t right = gain;
    if (pan < 0)
        right = static_cast<std::int32_t>((static_cast<std::int64_t>(gain) * GainOf(pan)) >> 16);
    else if (pan > 0)
        left = static_cast<std::int32_t>((static_cast<std::int64_t>(gain) * GainOf(-pan)) >> 16);
    gainLeft = left;
    gainRight = right;
}

void CHostSoundMixer::Add(CHostVoice* voice) {
    m_voices.push_back(voice);
}

void CHostSoundMixer::Remove(CHostVoice* voice) {
    m_voices.erase(std::remove(m_voices.begin(), m_voices.end(), voice), m_voices.end());
}

bool CHostSoundMixer::AnyPlaying() const {
    return std::any_of(m_voices.begin(), m_voices.end(), [](const CHostVoice* v) { return v->playing; });
}

void CHostSoundMixer::Render(std::int16_t* out, std::size_t frames) {
    m_accumulator.assign(frames * kHostMixChannels, 0);
    std::int32_t* acc = m_accumulator.data();
    for (CHostVoice* voice : m_voices) {
        if (!voice->playing || !voice->data)
            continue;
        if (voice->channels == 1 && voice->bitsPerSample == 16)
            MixVoice<1, 16>(*voice, acc, frames);
        else if (voice->channels == 2 && voice->bitsPerSample == 16)
            MixVoice<2, 16>(*voice, acc, frames);
        else if (voice->channels == 1 && voice->bitsPerSample == 8)
            MixVoice<1, 8>(*voice, acc, frames);
        else if (voice->channels == 2 && voice->bitsPerSample == 8)
            MixVoice<2, 8>(*voice, acc, frames);
    }
    for (std::size_t i = 0; i < frames * kHostMixChannels; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
    m_framesRendered += frames;
}
