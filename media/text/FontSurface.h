// What the font manager needs of the surface it measures or draws with: its device context, and the
// write lock the caller may hold around the call. The display's surfaces are adapted to it above.
#pragma once

#include "host/Win32Types.h"

class CFontSurface {
public:
    virtual ~CFontSurface() = default;
    // The surface's device context; null when it has none to give.
    virtual HDC GetDC() = 0;
    virtual void ReleaseDC(HDC dc) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};
