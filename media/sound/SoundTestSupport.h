// Shared by the sound tests: APC files made by our encoder, streamed through the Sound Library's
// callbacks from memory, and what the headless output played.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Win32Types.h"
#include "media/sound/Apc.h"

// A test signal: `frames` frames of `channels` interleaved, smooth enough for ADPCM and never
// silent for long.
std::vector<std::int16_t> TestSignal(std::size_t frames, int channels, int seed = 0);

// An APC file in memory and the state of one stream reading it. The user value of the Apc*
// callbacks below. Counters may be read by the test while a timer refills.
struct CApcSource {
    CApcSource(std::size_t frames, int channels, DWORD rate = 22050, int seed = 0);

    std::vector<std::uint8_t> file;
    // What the whole file decodes to: what a stream of it must play.
    std::vector<std::int16_t> pcm;
    int channels = 1;
    ApcStreamState state;
    DWORD position = 0; // PCM bytes delivered since the data start
    std::atomic<int> opens{0};
    std::atomic<int> reads{0};
    std::atomic<int> seeks{0};
    std::atomic<int> closes{0};
    bool failOpen = false;
    // The read of this number (1-based) and every later one fail; 0 never.
    int failReadFrom = 0;
};

int ApcSourceOpen(const char* name, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels, void* user);
int ApcSourceRead(void* destination, DWORD bytes, void* user);
// Origin 2 reports the position; origin 1 starts over and skips to the offset.
LONG ApcSourceSeek(LONG offset, int origin, void* user);
int ApcSourceClose(void* user);

// Compares what was played (interleaved stereo from the headless output) with `pcm` of `channels`
// followed by silence; empty when they agree, else where they first differ.
std::string CompareWithPlayed(const std::vector<std::int16_t>& played, const std::vector<std::int16_t>& pcm,
                              int channels);
