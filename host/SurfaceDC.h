// A GDI device context over the pixels of a 16-bit surface: what IDirectDrawSurface4::GetDC hands out
// and what the text layer draws into.
#pragma once

#include "host/Win32Types.h"

struct HostSurfacePixels {
    void* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitchBytes = 0;
    // 5-6-5 when true, else 5-5-5.
    bool rgb565 = true;
};

// A new device context drawing into `target` until released. Never null.
HDC HostCreateSurfaceDC(const HostSurfacePixels& target);
void HostReleaseSurfaceDC(HDC dc);
// The surface a device context draws into; null for a context that is not a surface's.
const HostSurfacePixels* HostSurfaceOfDC(HDC dc);
