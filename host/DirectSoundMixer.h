// The software mixer behind DirectSound: the play state of every secondary buffer, resampled,
// attenuated, panned and summed into 22050 Hz 16-bit stereo. Rendering advances the play cursors.
//
// Nothing here locks: the mix's lock (CHostMixSource::lock) guards the mixer, its voices and
// their data, and both the DirectSound calls and the outputs take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/Win32Types.h"

constexpr DWORD kHostMixRate = 22050;
constexpr int kHostMixChannels = 2;

// One secondary buffer as the mixer sees it.
struct CHostVoice {
    // The buffer's bytes, shared with its duplicates.
    std::shared_ptr<std::vector<BYTE>> data;
    WORD channels = 1;
    WORD bitsPerSample = 16;
    WORD blockAlign = 2;
    DWORD frames = 0;    // whole frames in the data
    DWORD frequency = 0; // playback rate in Hz
    DWORD position = 0;  // play cursor in frames
    std::uint32_t fraction = 0;
    bool playing = false;
    bool looping = false;
    LONG volume = 0; // hundredths of a decibel, -10000..0
    LONG pan = 0;    // hundredths of a decibel, -10000 (left) .. 10000 (right)
    // Q16 gains of each output channel, from volume and pan.
    std::int32_t gainLeft = 1 << 16;
    std::int32_t gainRight = 1 << 16;

    // Recomputes the gains after a change of volume or pan.
    void UpdateGains();
};

class CHostSoundMixer {
public:
    void Add(CHostVoice* voice);
    void Remove(CHostVoice* voice);
    // Mixes `frames` frames of every playing voice into `out` (interleaved left, right) and moves
    // their cursors. A voice that is not looping stops at its end and goes back to position 0.
    void Render(std::int16_t* out, std::size_t frames);
    // Frames rendered since the mixer was made.
    std::uint64_t FramesRendered() const { return m_framesRendered; }
    bool AnyPlaying() const;

private:
    std::vector<CHostVoice*> m_voices;
    std::vector<std::int32_t> m_accumulator;
    std::uint64_t m_framesRendered = 0;
};

// The mixer with the lock that guards it (the process has one, shared by every DirectSound object);
// outputs render from it.
struct CHostMixSource {
    std::mutex lock;
    CHostSoundMixer mixer;
};

// Where the mix goes.
class IHostAudioOutput {
public:
    virtual ~IHostAudioOutput() = default;
    // Called with the source's lock held before every DirectSound call on the device: an output
    // driven by the host clock renders the frames its clock has played since the last call.
    virtual void CatchUp() = 0;
};
