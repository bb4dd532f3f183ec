// Ini files and the Windows and current directories.
//
// The Windows directory is $BELVARENNE_WINDIR, else $XDG_CONFIG_HOME/belvarenne, else
// ~/.config/belvarenne. An ini file named without a folder lies there.
#pragma once

#include "host/Win32Types.h"

// Sections and keys are matched without regard to case; values are trimmed, and one pair of
// enclosing quotes is removed. The result is cut to size - 1 characters; the count copied is
// returned. A null section lists the sections, a null key the keys of the section, each text
// followed by a zero and the list by a second zero.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                               LPCSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);
// A null value deletes the key, a null key the section. Texts holding CR or LF are refused (FALSE),
// so a value can never add lines to the file.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

// Both return the length copied, or the size needed (zero included) when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR out, UINT size);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR out);
BOOL SetCurrentDirectoryA(LPCSTR path);
