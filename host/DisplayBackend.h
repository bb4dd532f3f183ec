// The display backend: what shows the program's window and primary surface, and where keyboard,
// mouse and window events come from. One interface, one implementation per folder below
// host/backend; the rest of the host (and the engine) never knows which one runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/Win32Types.h"

// A display mode the driver lists. Masks describe the pixel layout of 16-bit and deeper modes.
struct CDisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 16;
    DWORD redMask = 0xF800;
    DWORD greenMask = 0x07E0;
    DWORD blueMask = 0x001F;
    int refreshRate = 60;
};

inline CDisplayMode HostMode565(int width, int height, int refresh = 60) {
    return {width, height, 16, 0xF800, 0x07E0, 0x001F, refresh};
}
inline CDisplayMode HostMode555(int width, int height, int refresh = 60) {
    return {width, height, 16, 0x7C00, 0x03E0, 0x001F, refresh};
}

struct CDisplayCapabilities {
    // The driver can draw into a window on the desktop (else only full-screen).
    bool canRenderWindowed = true;
    // Longest flip chain the display gives: 2, 1 or 0 back buffers (0 refuses every flip chain).
    int maxBackBuffers = 2;
    // The desktop's mode when no program holds the display exclusively.
    CDisplayMode desktop = HostMode565(1024, 768);
    // The desktop's work area (the desktop less its task bars).
    RECT workArea = {0, 0, 1024, 740};
    // Full-screen modes, in the order the driver lists them.
    std::vector<CDisplayMode> modes = {HostMode565(640, 480), HostMode555(640, 480), HostMode565(800, 600),
                                       HostMode555(800, 600)};
    // Extra bytes at the end of every surface row, so that code ignoring the pitch shows.
    int pitchPaddingBytes = 0;
};

// What the backend shows: the visible part of the primary surface. Full-screen it is the whole
// primary surface in the program's mode; windowed it is the window's client area.
struct CPresentedFrame {
    const BYTE* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitchBytes = 0;
    int bitsPerPixel = 16;
    DWORD redMask = 0xF800;
    DWORD greenMask = 0x07E0;
    DWORD blueMask = 0x001F;
    bool fullScreen = false;
    // Presented by a flip of the flip chain (else by a write into the primary surface).
    bool flip = false;
};

// What a backend reports; the host turns it into window messages and DirectInput data.
class CDisplayEvents {
public:
    virtual ~CDisplayEvents() = default;
    // A key of the keyboard, as a DirectInput key code (DIK_*).
    virtual void Key(BYTE dik, bool down) = 0;
    // Relative movement in mouse units.
    virtual void MouseMotion(int dx, int dy) = 0;
    // Button 0 left, 1 right, 2 middle, 3 the fourth.
    virtual void MouseButton(int button, bool down) = 0;
    // Wheel movement, 120 per notch.
    virtual void MouseWheel(int delta) = 0;
    virtual void Focus(bool active) = 0;
    virtual void Minimised(bool minimised) = 0;
    // The user closes the window (its close box, the window manager).
    virtual void CloseRequest() = 0;
    // The window's content must be drawn again.
    virtual void Exposed() = 0;
    // Video memory went (another program took the display): every surface in it is lost.
    virtual void SurfacesLost() = 0;
};

class CDisplayBackend {
public:
    virtual ~CDisplayBackend() = default;
    virtual const CDisplayCapabilities& Capabilities() const = 0;
    // The main window appears or disappears (client size in pixels).
    virtual void ShowWindow(bool shown, int clientWidth, int clientHeight) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void Present(const CPresentedFrame& frame) = 0;
    // Hands every event that arrived since the last call to `events`.
    virtual void PumpEvents(CDisplayEvents& events) = 0;
    // Blocks until an event is available; false when none can ever come.
    virtual bool WaitEvents() = 0;
    virtual void SetCursorVisible(bool visible) = 0;
    // An exclusive mouse (or a full-screen one) gets relative movement without a pointer.
    virtual void SetMouseCaptured(bool captured) = 0;
};

// The backend in use, made on first use as BELVARENNE_BACKEND chooses (host/Process.h).
CDisplayBackend& HostDisplay();
// Replaces the backend in use and returns the previous one (possibly null).
std::unique_ptr<CDisplayBackend> HostInstallDisplay(std::unique_ptr<CDisplayBackend> backend);
// Lets the backend deliver its events now. PeekMessageA and GetMessageA call it.
void HostPumpEvents();
