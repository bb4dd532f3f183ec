// Windows paths on Linux: separators, drive letters, case-insensitive components, text mode.
//
// Both '\' and '/' separate. A drive letter maps through BELVARENNE_DRIVES ("D=/media/cdrom,E=/mnt/dvd");
// an unmapped letter names nothing. Each component that exists on disk is matched without regard to
// case; components that do not exist yet are kept as written (so files can be created). A ".."
// component is refused: a lookup never leaves the root it was made under.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The Linux path for a Windows or Linux path; empty when the path is refused or names nothing.
std::string HostMapPath(std::string_view path);

// The Linux path of `relative` below the Linux directory `root`; empty when `relative` is absolute,
// carries a drive letter or a ".." component.
std::string HostResolveUnder(const std::string& root, std::string_view relative);

// fopen through HostMapPath. Without 'b', reading is in text mode: CR LF becomes LF, while
// positions (ftell, fseek) stay offsets in the file.
FILE* HostFopen(const char* path, const char* mode);

// fread of `size` bytes from a stream: one HostFopen opened for reading in text mode is read a
// block at a time (the same bytes, position and end as fread, which reads it a byte per call).
std::size_t HostFread(void* buffer, std::size_t size, FILE* file);

// The drive letters of BELVARENNE_DRIVES with their folders, in the order given.
std::vector<std::pair<char, std::string>> HostDrives();
// Replaces the drive table (tests); an empty text clears it.
void HostSetDrives(const std::string& table);

// Joins a directory and a name with '/' (no doubling).
std::string HostJoinPath(const std::string& dir, const std::string& name);

// Adds a drive letter for a folder to the table (replacing that letter's folder). False for a letter
// outside A to Z or an empty folder.
bool HostAddDrive(char letter, const std::string& folder);
