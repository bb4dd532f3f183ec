// The levelpack command: a level file from a text description (docs/level-description.md).
#pragma once

#include <string>
#include <vector>

#include "tools/level/LevelWriter.h"

constexpr const char* kLevelPackUsage = "usage: levelpack DESCRIPTION OUTPUT\n";

// Reads a description. False, with "LINE: reason" in *message, on the first bad line.
bool ParseLevelDescription(const std::string& text, LevelFile* level, std::string* message);

// Runs the command on its arguments (without the program name). 0 when the file was written, 1 on
// failure and 2 for a usage error, with the reason (or the usage) in *message.
int LevelPackMain(const std::vector<std::string>& args, std::string* message);
