// The system mouse cursor and the stock cursor and icon resources.
//
// The cursor shows while the display count of ShowCursor is not negative, a cursor is set and no
// exclusive DirectInput mouse holds the pointer; the display backend follows that state.
#pragma once

#include "host/Win32Types.h"

inline LPCSTR MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id));
}
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512);
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCEA(32512);

// Stock cursors come from a null instance; the program has no cursor resources of its own (null).
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// The program's icon resources all give the application icon.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Returns the new display count.
int ShowCursor(BOOL show);
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);

// Whether the system cursor is visible now.
bool HostIsCursorVisible();
// Tells the cursor state that an exclusive mouse holds (or releases) the pointer.
void HostSetCursorCaptured(bool captured);
// Back to a shown arrow at (0, 0) (tests).
void HostResetCursor();
