// Reads back what the level writer writes, strictly: every length and count must fit the data, and
// type data must decode to its last byte. For checking our own files (tests, levelpack), not the
// game's loader.
#pragma once

#include <string>

#include "tools/level/LevelWriter.h"

// False, with the reason in *error, for data that is not a well-formed level file. Item entries keep
// their type data as bytes.
bool ParseLevel(const std::string& bytes, LevelFile* level, std::string* error);

bool DecodeWarpData(const std::string& data, LevelWarpData* out);
bool DecodeZoneData(const std::string& data, LevelZoneData* out);
bool DecodeSpwData(const std::string& data, LevelSpwData* out);
bool DecodeViewData(const std::string& data, LevelViewData* out);
