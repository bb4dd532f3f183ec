// The device context record: the surface it draws into and the GDI drawing state.
#pragma once

#include "host/Gdi.h"
#include "host/SurfaceDC.h"

struct HostDeviceContext {
    HostSurfacePixels target;
    // The selected font; null means the stock font.
    HGDIOBJ font = nullptr;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF backColor = RGB(255, 255, 255);
    int backMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
    int mapMode = MM_TEXT;
};
