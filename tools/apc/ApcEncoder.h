// Our writer of APC files: the 32-byte "TARN_APC" header and 4-bit IMA ADPCM, made for the game's
// decoder (a 32-bit predictor that is never clamped, both channels starting at step index 0).
#pragma once

#include <cstdint>
#include <vector>

// The 32-byte header: magic, version "1.20", frames, rate, the two initial predictors, flags.
std::vector<std::uint8_t> ApcHeader(std::uint32_t frames, std::uint32_t rate, std::int32_t leftPredictor,
                                    std::int32_t rightPredictor, bool stereo);

// Encodes interleaved 16-bit samples (1 or 2 channels; a trailing partial frame is dropped) into a
// whole APC file. Each channel's predictor starts at its first sample.
std::vector<std::uint8_t> ApcEncode(const std::vector<std::int16_t>& samples, int channels,
                                    std::uint32_t rate);
