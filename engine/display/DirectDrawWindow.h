// The game's one display: the window base plus the DirectDraw surfaces shown in it. Open sets the
// cooperative level (and the display mode full-screen), makes the primary surface and a back
// buffer, creates the keyboard and the mouse and clears the back buffer; everything the game draws
// goes into BackBuffer, and Flip shows it.
#pragma once

#include <cstdint>

#include "engine/display/DirectDrawSurface.h"
#include "engine/display/DirectXRegistry.h"
#include "engine/display/MSWindowBase.h"
#include "engine/image/Color.h"
#include "engine/platform/Callback.h"
#include "host/DirectDraw.h"

// Open flags besides kOpenFullScreen.
constexpr std::uint32_t kOpenDirect3D = 0x02;
constexpr std::uint32_t kOpenSharedMouse = 0x04;
constexpr std::uint32_t kOpenSeparateBackBuffer = 0x20;

class CDirectDrawWindow : public CMSWindowBase {
public:
    // Becomes the current window.
    CDirectDrawWindow();
    // Releases every DirectX object and closes the window.
    ~CDirectDrawWindow() override;

    // Throws Vendral::CDirectDrawException ("CDirectDrawWindow::Open") and the window base's
    // exceptions. A driver must have been selected (CDirectDraw::Driver).
    void Open(int width, int height, const CPixelFormat& format, std::uint32_t flags,
              const CPixelFormat& zFormat, const char* className);
    // Releases the window's surfaces (called by DirectXReleaseAll).
    void ReleaseSurfaces();
    // Shows the back buffer. Nothing while minimised. A lost surface is restored and the flip tried
    // once more; when it is still lost the frame is dropped and the next one tries again.
    void Flip();
    // Fills the back buffer with the colour (zOnly means nothing without Direct3D).
    void Clear(CColor colour, bool zOnly);
    HRESULT RestoreSurfaces();
    // Whether a frame can be drawn: the window is active and DirectDraw gives the display. Surfaces
    // lost meanwhile are brought back first, and a return to the foreground is completed here.
    bool CanDraw();

    // Called by the window procedure when the application comes to the foreground: completes the
    // return at once when the display is available, else on the first CanDraw that finds it so.
    void Activated();
    // The application goes to the background.
    void Deactivated();

    // Create the devices once, with the open flags (0x04: non-exclusive mouse).
    void CreateKeyboard(std::uint32_t flags);
    void CreateMouse(std::uint32_t flags);

    bool IsOpening() const { return m_opening; }
    bool IsRestorePending() const { return m_restorePending; }
    IDirectDrawSurface4* GetPrimarySurface() const;
    IDirectDrawSurface4* GetBackSurface() const;

    // The one window, or null.
    static CDirectDrawWindow* GetCurrent();

    // The back surface, into which everything is drawn. Both wrappers are never destroyed: a window
    // still current at exit releases its surfaces through them after every other static is gone.
    static CDirectDrawSurface& BackBuffer;
    static CDirectDrawSurface& ZBuffer;

private:
    // After a return to the foreground with the display available.
    void CompleteRestore();

    bool m_opening = false;
    bool m_restorePending = false;
};

// Optional hooks, called after the window comes to the foreground or leaves it, and when the
// display mode changed under a windowed window. Nothing in the game installs them.
extern CCallback<CDirectDrawWindow> RestoreListener;
extern CCallback<CDirectDrawWindow> DisplayChangeListener;
