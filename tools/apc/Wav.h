// 16-bit PCM WAV files, read and written for our APC tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavPcm {
    int channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples; // interleaved, whole frames
};

// Reads a RIFF WAVE file of 16-bit PCM with 1 or 2 channels. A data chunk longer than the file is
// cut to the whole frames present. False, with the reason, for anything else.
bool ReadPcmWav(const std::vector<std::uint8_t>& bytes, WavPcm* out, std::string* error);
std::vector<std::uint8_t> WritePcmWav(const WavPcm& pcm);
