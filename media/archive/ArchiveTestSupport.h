// Shared by the archive and file tests: contents that exercise the compressor, and an in-memory
// input for the decoder and output for its writing modes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "media/archive/BigFileDecoder.h"

// Words and line ends with much repetition, like scripts and level files.
std::string MakeTextContent(std::mt19937& rng, std::size_t size);
// Bytes without structure: nothing to compress.
std::string MakeNoiseContent(std::mt19937& rng, std::size_t size);
// Long runs and short repeated patterns: overlapping copies and the longest matches.
std::string MakeRunContent(std::mt19937& rng, std::size_t size);
// One of the above, chosen at random, of a random size up to `maxSize`.
std::string MakeAnyContent(std::mt19937& rng, std::size_t maxSize);

// A stream held in memory behind the decoder's callbacks. Past the end the input reads as zeros.
class CMemoryInput {
public:
    explicit CMemoryInput(std::string bytes, int capacity = 16384);
    // Init, SetCallbacks and Begin(1); returns Begin's result.
    std::int64_t Attach(CBigFileDecoder& decoder);

    static const std::uint8_t* Read(int count, void* user);
    static const std::uint8_t* Seek(int offset, void* user);

    int reads = 0;
    int seeks = 0;
    bool failNextRead = false;

private:
    std::string m_bytes;
    std::size_t m_position = 0;
    int m_capacity;
    std::vector<std::uint8_t> m_buffer;
};

// The output of the codec's writing modes, in memory, with the calls it took ("write N",
// "seek N").
class CMemoryOutput {
public:
    // Init and SetWriteCallbacks; returns the first failure's code, else 0.
    int Attach(CBigFileDecoder& decoder, int capacity = 16384);

    static bool Write(const std::uint8_t* bytes, int count, void* user);
    static const std::uint8_t* Seek(int offset, void* user);

    std::string bytes;
    std::size_t position = 0;
    std::vector<std::string> calls;
    // The write calls after this many succeed fail (-1: none fails); the seek fails when set.
    int writesBeforeFailure = -1;
    bool failSeek = false;
};
