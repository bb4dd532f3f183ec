#include "host/SurfaceDC.h"

// The device context record; the text layer keeps its drawing state beside the target.
struct HostDeviceContext {
    HostSurfacePixels target;
};

HDC HostCreateSurfaceDC(const HostSurfacePixels& target) {
    return new HostDeviceContext{target};
}

void HostReleaseSurfaceDC(HDC dc) {
    delete dc;
}

const HostSurfacePixels* HostSurfaceOfDC(HDC dc) {
    return dc ? &dc->target : nullptr;
}
