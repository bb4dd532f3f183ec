// The decoder of a prototype's code: the 3.2 machine's bytes, as a chunk or the compiler gives them,
// to the instructions the machine runs (Machine.h), read as the machine would read them step by
// step. Internal to the library: the loader decodes eagerly or when a function first runs.
#pragma once

#include <cstddef>
#include <span>

#include "lua32/Value.h"

namespace lua32 {

struct DecodedCode; // the machine's form of a prototype's code (Machine.h)

inline constexpr std::size_t kCodeStart = 2; // code[0] and code[1] are the stack size and the parameters

// Code this long or longer is refused as a refused block: each place of the code then starts at
// most one run and one instruction, and the decoder's indexes stay in range.
inline constexpr std::size_t kMaxDecodedCode = std::size_t{1} << 29;

// Decodes `size` bytes of `code` (the stack size and parameter bytes first), whose function has
// these constants, into `out`'s instructions, pool and places. Nothing is refused: what the machine
// would refuse is an instruction that raises where it runs.
void DecodeCode(const unsigned char* code, std::size_t size, std::span<const Value> constants,
                DecodedCode& out);

// A chunk's main function runs once, when it is loaded: when its code is this long or longer and
// straight (no jump, sound with its constants), it is decoded in slices as it runs, each ended by an
// instruction that decodes the next where it stands, and the pages of the slices run are given back.
// The decoded code alone would take more than the rest of such a chunk's run.
inline constexpr std::size_t kSlicedFrom = std::size_t{1} << 18;
// The instructions of a slice, at least: 64 KB decoded.
inline constexpr std::size_t kSliceInstructions = 8192;

// Slices pay where the decoded code would outweigh all the state holds (8 bytes an instruction,
// about two bytes of code each): a long straight main function of calls. A level's main function,
// beside the prototypes of the handlers it defines, is decoded whole, which serves a level entered
// again and again faster (the slices' pages given back are faulted in anew at each entry).
inline bool DecodedOutweighs(std::size_t codeBytes, std::size_t held) {
    return codeBytes * 4 > held;
}

// The first slice of straight code into `out`, in room for its longest slice that every slice is
// written in, its pool and places reserved for all; false, nothing made, when the code is not
// straight or shorter than kSlicedFrom.
bool DecodeFirstSlice(const unsigned char* code, std::size_t size, std::span<const Value> constants,
                      DecodedCode& out);

// The slice after the one that the instruction at `at` in `out`'s room (kOpNextSlice) ends, written
// at the room's start. The whole pages of `code` before the slice are given back to the system (read
// again, they are zeros).
void DecodeNextSlice(const unsigned char* code, std::size_t size, std::span<const Value> constants,
                     DecodedCode& out, std::size_t at);

} // namespace lua32
