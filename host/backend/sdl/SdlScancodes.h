// Our table from SDL's scancodes (key positions) to DirectInput key codes.
#pragma once

#include "host/Win32Types.h"

// 0 for a key the keyboard device does not report.
BYTE HostDikFromSdlScancode(int scancode);
