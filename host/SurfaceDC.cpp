#include "host/SurfaceDC.h"

#include "host/GdiDeviceContext.h"
#include "host/GdiFont.h"

HDC HostCreateSurfaceDC(const HostSurfacePixels& target) {
    HDC dc = new HostDeviceContext;
    dc->target = target;
    return dc;
}

void HostReleaseSurfaceDC(HDC dc) {
    if (!dc)
        return;
    // The font may be deleted once no context selects it.
    HostSelectionRemove(dc->font);
    delete dc;
}

const HostSurfacePixels* HostSurfaceOfDC(HDC dc) {
    return dc ? &dc->target : nullptr;
}
