#include "host/DisplayBackend.h"

#include <cstdio>

#include "host/Cursor.h"
#include "host/DirectDraw.h"
#include "host/DirectInput.h"
#include "host/Messages.h"
#include "host/Process.h"
#include "host/Window.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "host/backend/sdl/SdlDisplay.h"

namespace {

// Never destroyed: static destructors at exit still release surfaces and leave full-screen. The
// process end closes the window.
std::unique_ptr<CDisplayBackend>& Backend() {
    static auto* backend = new std::unique_ptr<CDisplayBackend>();
    return *backend;
}

// Turns what the backend reports into window messages and device input.
class CHostEvents final : public CDisplayEvents {
public:
    void Key(BYTE dik, bool down) override { HostDirectInputKey(dik, down); }
    void MouseMotion(int dx, int dy) override {
        HostDirectInputMouseMotion(dx, dy);
        // The pointer over the client area asks the window for its cursor.
        if (HWND main = HostMainWindow(); main && HostIsCursorVisible())
            SendMessageA(main, WM_SETCURSOR, reinterpret_cast<WPARAM>(main),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
    void MouseButton(int button, bool down) override { HostDirectInputMouseButton(button, down); }
    void MouseWheel(int delta) override { HostDirectInputMouseWheel(delta); }
    void Focus(bool active) override { HostSetApplicationActive(active); }
    void Minimised(bool minimised) override { HostSetMainWindowMinimised(minimised); }
    void CloseRequest() override {
        if (HWND main = HostMainWindow())
            PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void Exposed() override {
        if (HWND main = HostMainWindow())
            InvalidateRect(main, nullptr, FALSE);
    }
    void SurfacesLost() override { HostDirectDrawLoseSurfaces(); }
};

bool gPumping = false;

} // namespace

CDisplayBackend& HostDisplay() {
    auto& backend = Backend();
    if (!backend) {
        if (HostGetBackend() == HostBackend::Sdl) {
            backend = CSdlDisplay::Create();
            if (!backend)
                std::fprintf(stderr, "belvarenne: no window can be opened; running without a display\n");
        }
        if (!backend)
            backend = std::make_unique<CHeadlessDisplay>();
    }
    return *backend;
}

std::unique_ptr<CDisplayBackend> HostInstallDisplay(std::unique_ptr<CDisplayBackend> backend) {
    std::unique_ptr<CDisplayBackend> previous = std::move(Backend());
    Backend() = std::move(backend);
    return previous;
}

void HostPumpEvents() {
    // A window procedure called from inside the pump may peek at the queue again.
    if (gPumping)
        return;
    gPumping = true;
    CHostEvents events;
    try {
        HostDisplay().PumpEvents(events);
    } catch (...) {
        gPumping = false;
        throw;
    }
    gPumping = false;
}
