// version.dll: the version resource of a module, from a built-in table.
//
// The table knows "dsound.dll" (file version "4.07.00.0700", language 0x0409, code page 0x04B0);
// every other module has no version resource. A module is matched by its name after the last
// separator, without regard to case. The data block is our own layout: read it through
// VerQueryValueA, which answers "\VarFileInfo\Translation" and "\StringFileInfo\llllcccc\FileVersion".
#pragma once

#include <string>

#include "host/Win32Types.h"

DWORD GetFileVersionInfoSizeA(LPCSTR file, DWORD* handle);
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD length, void* data);
BOOL VerQueryValueA(const void* block, LPCSTR subBlock, void** buffer, UINT* length);

// Tests: gives `module` the file version text `fileVersion`; an empty text removes its resource.
void HostSetFileVersion(const std::string& module, const std::string& fileVersion);
// Puts the built-in table back.
void HostResetFileVersions();
