// Drive types of the drive letters: every letter of the drive table (BELVARENNE_DRIVES, or what the
// game or a test entered) is a CD-ROM drive; any other letter names no drive.
#pragma once

#include "host/Win32Types.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// The type of the drive whose root ("D:\", "D:" or "D:/") is given; DRIVE_NO_ROOT_DIR for a letter
// outside the table or a text that names no drive root.
UINT GetDriveTypeA(LPCSTR root);
