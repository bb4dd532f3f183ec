#pragma once

// The sound and label arguments the card, horse, orange-tree and spinning-top pages pass alike.

#include <cstdint>

constexpr int kMusicCategory = 3;
constexpr int kEffectCategory = 1;
constexpr int kLoopForever = -1;
// These pages count a single play as 1; others in the game pass 0 for the same.
constexpr int kPlayOnce = 1;
constexpr std::uint32_t kFullVolume = 100;
// A sprite created with no frame delay does not animate by itself.
constexpr int kNoDelay = -1;
constexpr std::int8_t kLabelMargin = 5;
constexpr std::uint32_t kLabelColour = 0xFFFFFFFF;
