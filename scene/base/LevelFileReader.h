// The encoding of level files, read front to back through the game's file manager: little-endian
// 32-bit integers, counts and floats, bytes, and texts (an int32 length, then that many bytes).
//
// Reads past the end of the data leave what they could not read as it was: a count that starts at
// 0 reads as 0, a text as empty. The item-type loaders read their type data with these too.
#pragma once

#include <cstdint>
#include <string>

// The longest text a level file holds.
constexpr std::int32_t kMaxLevelTextLength = 65535;

// A length of 0 or less gives the empty text and no bytes follow; the text ends at its first zero
// byte. A length above kMaxLevelTextLength reads nothing more, writes a log line and gives false:
// the file is damaged.
bool ReadLevelText(int fileHandle, std::string& text);
// The same, and `whole` tells whether the length and every byte of the text could be read.
bool ReadLevelText(int fileHandle, std::string& text, bool& whole);
// Each overwrites the bytes of `value` it could read, lowest first, and tells whether all were.
bool ReadLevelInt32(int fileHandle, std::int32_t& value);
bool ReadLevelFloat(int fileHandle, float& value);
bool ReadLevelByte(int fileHandle, std::uint8_t& value);
// A count that starts at 0: past the end of the data it is 0.
std::uint32_t ReadLevelCount(int fileHandle);

// The position in the file and its size; -1 for a handle that is not open.
std::int64_t LevelFilePosition(int fileHandle);
std::int64_t LevelFileSize(int fileHandle);
// Moves to the position from the start of the file.
bool LevelFileSeek(int fileHandle, std::int64_t position);
// True while at least one byte is left to read.
bool LevelDataLeft(int fileHandle);
