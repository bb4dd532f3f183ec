// Reads the text listings our packing programs take: one entry a line, "id<TAB>field<TAB>...",
// empty lines and lines starting with # skipped. In the last field, \n, \t and \\ stand for a line
// end, a tab and a backslash; bytes are kept as they are (the game's texts are Windows-1252).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Calls `entry` with each line's id and its `fieldCount` fields. On a bad line or an unreadable
// file prints "program: ..." to stderr and returns false.
bool ReadIdListing(
    const std::string& path, const char* program, std::size_t fieldCount,
    const std::function<void(std::uint32_t id, const std::vector<std::string>& fields)>& entry);
