// The system mixer's levels of three lines (wave output, line in, CD audio): read at start, worked
// with while the sound device comes up, and put back at exit.
#pragma once

#include "host/WinMM.h"

// Sets the volume of the first mixer device that has a line of this component type with a volume
// control: level 0..1 becomes c | c << 8 with c = trunc(level * 255).
bool SetMixerLevel(DWORD componentType, float level);
// Reads it back as (value >> 8) / 255.
bool GetMixerLevel(DWORD componentType, float& level);

class CMixer {
public:
    // Reads the levels.
    CMixer();
    // Puts back the levels that were read.
    ~CMixer();
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    // Wave, then CD, then line in; stops at the first line it cannot read.
    bool GetLevels();
    // Wave, CD, line in, from the record; stops at the first failure. A line never read is left
    // alone: its level in the record is no level of the machine's.
    bool SetLevels();
    bool SetWaveLevel(float level);
    bool SetCdLevel(float level);
    bool SetLineLevel(float level);
    bool GetWaveLevel(float& level);
    bool GetCdLevel(float& level);
    bool GetLineLevel(float& level);

    float WaveLevel() const { return m_wave; }
    float LineLevel() const { return m_line; }
    float CdLevel() const { return m_cd; }

private:
    float m_wave = 0.0f;
    float m_line = 0.0f;
    float m_cd = 0.0f;
    bool m_waveRead = false;
    bool m_lineRead = false;
    bool m_cdRead = false;
};

// The program's mixer record, built on first use (after the Sound Library, so that it is put back
// before the library shuts down at exit).
CMixer& GetMixer();
