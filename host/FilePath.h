// Windows paths on Linux: separators, drive letters, case-insensitive components, text mode.
//
// Both '\' and '/' separate. A drive letter maps through BELVARENNE_DRIVES ("D=/media/cdrom,E=/mnt/dvd");
// an unmapped letter names nothing. Each component that exists on disk is matched without regard to
// case; components that do not exist yet are kept as written (so files can be created). A ".."
// component is refused: a lookup never leaves the root it was made under.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/TextFile.h"

// The Linux path for a Windows or Linux path; empty when the path is refused or names nothing.
std::string HostMapPath(std::string_view path);

// The Linux path of `relative` below the Linux directory `root`; empty when `relative` is absolute,
// carries a drive letter or a ".." component.
std::string HostResolveUnder(const std::string& root, std::string_view relative);

// Whether a stdio mode reads in text mode: "r" or "r+", without 'b'.
bool HostReadsText(const char* mode);

// fopen through HostMapPath, in binary mode: a 't' changes nothing where the file is written. A mode
// that reads in text mode is refused (null, EINVAL): those files are HostOpenText's.
FILE* HostFopen(const char* path, const char* mode);

// Opens through HostMapPath a file to read in text mode (HostReadsText: CR LF becomes LF); null for
// another mode or a file that cannot be opened.
std::unique_ptr<CTextFile> HostOpenText(const char* path, const char* mode);

// The drive letters of BELVARENNE_DRIVES with their folders, in the order given.
std::vector<std::pair<char, std::string>> HostDrives();
// Replaces the drive table (tests); an empty text clears it.
void HostSetDrives(const std::string& table);

// Joins a directory and a name with '/' (no doubling).
std::string HostJoinPath(const std::string& dir, const std::string& name);

// Adds a drive letter for a folder to the table (replacing that letter's folder). False for a letter
// outside A to Z or an empty folder.
bool HostAddDrive(char letter, const std::string& folder);
