/*
 * Opens the game's window with its DirectDraw surfaces, keyboard and mouse, shows finished frames,
 * and brings the display back after another program has had it. Open fills the file-level surface
 * pointers and lets BackBuffer wrap the back surface; Flip moves that surface to the primary one,
 * and ReleaseSurfaces gives everything up. Activated, Deactivated and CanDraw share the
 * restore-pending flag, so a return to the foreground that cannot finish at once is finished by a
 * later frame. A driver must be selected before Open.
 */
#include "engine/display/DirectDrawWindow.h"

#include "engine/display/Direct3D.h"
#include "engine/display/DirectDraw.h"
#include "engine/display/DirectXError.h"
#include "engine/input/DirectInput.h"
#include "engine/input/DirectInputDevice.h"
#include "engine/input/InputDispatch.h"
#include "engine/input/InputState.h"
#include "engine/input/KeyTables.h"
#include "host/DirectInput.h"

CDirectDrawSurface& CDirectDrawWindow::BackBuffer = *new CDirectDrawSurface;
CDirectDrawSurface& CDirectDrawWindow::ZBuffer = *new CDirectDrawSurface;
// Constant-initialised, so both hooks are usable before any dynamic initialiser has run.
constinit CCallback<CDirectDrawWindow> RestoreListener;
constinit CCallback<CDirectDrawWindow> DisplayChangeListener;

namespace {

constexpr const char* kOpenContext = "CDirectDrawWindow::Open";
constexpr const char* kFlipContext = "CDirectDrawWindow::Flip";

// DirectDraw allows a display mode change and a flip chain only at the exclusive full-screen
// level.
constexpr DWORD kFullScreenLevel = DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE;
// A foreground device loses its acquisition when the window goes to the background, so Activated
// has to acquire it again.
constexpr DWORD kKeyboardLevel = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
constexpr DWORD kSharedMouseLevel = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
constexpr DWORD kExclusiveMouseLevel = DISCL_EXCLUSIVE | DISCL_FOREGROUND;
constexpr DWORD kKeyboardBufferEvents = 256;
constexpr DWORD kDeviceTypeMask = 0xFF;

// Constant-initialised: read by DirectXReleaseAll whenever it runs.
CDirectDrawWindow* gCurrent = nullptr;
// File-level, so shared by whichever window is open. These hold the surfaces themselves;
// BackBuffer only borrows gBack.
IDirectDrawSurface4* gPrimary = nullptr;
IDirectDrawSurface4* gBack = nullptr;
IDirectDrawSurface4* gZBuffer = nullptr;

DDSURFACEDESC2 EmptyDesc() {
    DDSURFACEDESC2 desc{};
    // DirectDraw rejects a description whose size field is not filled in.
    desc.dwSize = kSurfaceDescSize32;
    return desc;
}

// For the steps of Open only, since it reports Open's context; Flip throws with its own.
void Check(HRESULT hr) {
    if (FAILED(hr))
        ThrowDirectDrawError(kOpenContext, hr);
}

// Returns the result instead of throwing, so that Open can try a shorter chain. Two back buffers
// make three surfaces in all.
HRESULT CreateFlipChain(IDirectDraw4* directDraw, DWORD backBuffers) {
    DDSURFACEDESC2 desc = EmptyDesc();
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = backBuffers;
    return directDraw->CreateSurface(&desc, &gPrimary, nullptr);
}

void CreatePlainPrimary(IDirectDraw4* directDraw) {
    DDSURFACEDESC2 desc = EmptyDesc();
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    Check(directDraw->CreateSurface(&desc, &gPrimary, nullptr));
}

// An off-screen back surface in the display's format.
void CreateSeparateBack(IDirectDraw4* directDraw, int width, int height) {
    DDSURFACEDESC2 desc = EmptyDesc();
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    Check(directDraw->CreateSurface(&desc, &gBack, nullptr));
}

// The first listed device of the type (low byte of the device type); null when there is none.
const DIDEVICEINSTANCEA* FirstDeviceOfType(DWORD type) {
    // The result points into CDirectInput's own device list, so use it before that list can
    // change.
    for (auto it = CDirectInput::DriverBegin(); it != CDirectInput::DriverEnd(); ++it)
        if ((it->dwDevType & kDeviceTypeMask) == type)
            return &*it;
    return nullptr;
}

} // namespace

CDirectDrawWindow::CDirectDrawWindow() {
    gCurrent = this;
}

CDirectDrawWindow::~CDirectDrawWindow() {
    // The slot goes first, so that the window procedure no longer finds this object while it is
    // being torn down. gCurrent stays set during DirectXReleaseAll, which reaches the surfaces
    // through it, and the window closes last.
    if (HWND window = GetHandle())
        HostClearWindowSlot(window, kDirectDrawWindowSlot);
    DirectXReleaseAll();
    // A window constructed later may have become the current one; it must stay so.
    if (gCurrent == this)
        gCurrent = nullptr;
    Close();
}

CDirectDrawWindow* CDirectDrawWindow::GetCurrent() {
    return gCurrent;
}

IDirectDrawSurface4* CDirectDrawWindow::GetPrimarySurface() const {
    return gPrimary;
}

IDirectDrawSurface4* CDirectDrawWindow::GetBackSurface() const {
    return gBack;
}

void CDirectDrawWindow::Open(int width, int height, const CPixelFormat& format, std::uint32_t flags,
                             const CPixelFormat&, const char* className) {
    // Creating the window and changing the mode can send activation messages before the surfaces
    // exist; while this is set, Activated and Deactivated ignore them.
    m_opening = true;
    m_restorePending = false;
    IDirectDraw4* directDraw = CDirectDraw::GetInterface();
    const DriverRecord* driver = CDirectDraw::GetDriver();
    if (!directDraw || !driver) {
        // This throw happens outside the try block below, so the flag is reset by hand.
        m_opening = false;
        ThrowDirectDrawError(kOpenContext, DDERR_NOTINITIALIZED);
    }
    // A display that cannot render in a window is opened full-screen whatever the caller asked
    // for.
    if (!(driver->hardwareCaps.dwCaps2 & DDCAPS2_CANRENDERWINDOWED))
        flags |= kOpenFullScreen;
    // Nothing selects a Direct3D device, so the Direct3D surfaces are never made.
    if (!CDirect3D::GetDevice())
        flags &= ~kOpenDirect3D;

    try {
        CMSWindowBase::Open(width, height, format, flags, &DXWindowProc, &DXDispatch, className);
        HWND window = GetHandle();
        HostSetWindowSlot<CDirectDrawWindow>(window, kDirectDrawWindowSlot, this);

        CreateKeyboard(flags);
        CreateMouse(flags);
        MouseMinX = 0;
        // The limits are inclusive: a width of 640 gives 0 to 639.
        MouseMaxX = width - 1;
        MouseMinY = 0;
        MouseMaxY = height - 1;

        if (flags & kOpenFullScreen) {
            // Must come before the mode change and the flip chain, which both need the exclusive
            // level.
            Check(directDraw->SetCooperativeLevel(window, kFullScreenLevel));
            Check(directDraw->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                             format.bitsPerPixel, 0, 0));
            // The longest flip chain the display gives, else a plain primary and a separate back buffer.
            if (FAILED(CreateFlipChain(directDraw, 2)) && FAILED(CreateFlipChain(directDraw, 1))) {
                gPrimary = nullptr;
                // Recorded in the window's flags because Flip and ReleaseSurfaces read it later:
                // it makes the one copy instead of flip and the other release gBack separately.
                AddOpenFlags(kOpenSeparateBackBuffer);
                CreatePlainPrimary(directDraw);
            }
            // Reads the window's flags and not the local ones, which lack the bit the fallback has
            // just added.
            if (GetOpenFlags() & kOpenSeparateBackBuffer) {
                CreateSeparateBack(directDraw, width, height);
            } else {
                // Flipping swaps the memory behind the surfaces, not the interfaces, so gBack
                // stays the buffer to draw into after every flip.
                DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
                Check(gPrimary->GetAttachedSurface(&caps, &gBack));
            }
        } else {
            Check(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL));
            CreatePlainPrimary(directDraw);
            CreateSeparateBack(directDraw, width, height);
            // In a window the primary surface is the whole desktop; the clipper keeps copies
            // within the visible part of this window.
            IDirectDrawClipper* clipper = nullptr;
            Check(DirectDrawCreateClipper(0, &clipper, nullptr));
            HRESULT hr = clipper->SetHWnd(0, window);
            if (SUCCEEDED(hr))
                hr = gPrimary->SetClipper(clipper);
            // The primary surface keeps the clipper.
            clipper->Release();
            // Checked only now, so that a failure above does not leave the clipper unreleased.
            Check(hr);
        }
        BackBuffer.InitializeFrom(gBack);
    } catch (...) {
        // Without this, a failed Open would leave activation messages ignored.
        m_opening = false;
        throw;
    }
    m_opening = false;
    // A new surface holds undefined contents, so it is blackened before the first frame.
    Clear(CColor(0), false);
}

void CDirectDrawWindow::ReleaseSurfaces() {
    // The wrappers let go first: BackBuffer may still hold a lock, which has to be undone while
    // the surface exists.
    BackBuffer.Release();
    ZBuffer.Release();
    // A flip chain's back buffer goes with its primary surface.
    if (gBack && (!IsFullScreen() || (GetOpenFlags() & kOpenSeparateBackBuffer)))
        gBack->Release();
    if (gZBuffer)
        gZBuffer->Release();
    if (gPrimary)
        gPrimary->Release();
    // With null pointers a second call releases nothing and Flip returns at once.
    gPrimary = nullptr;
    gBack = nullptr;
    gZBuffer = nullptr;
}

void CDirectDrawWindow::Flip() {
    // One more try after a restore; a surface that stays lost waits for the next frame.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Tested again on the second attempt as well.
        if (IsMinimised() || !gPrimary || !gBack)
            return;
        HRESULT hr;
        if (IsFullScreen() && (GetOpenFlags() & kOpenSeparateBackBuffer)) {
            hr = gPrimary->Blt(nullptr, gBack, nullptr, DDBLT_WAIT, nullptr);
        } else if (IsFullScreen()) {
            hr = gPrimary->Flip(nullptr, DDFLIP_WAIT);
        } else {
            RECT client = GetClientRect();
            // The destination is a rectangle on the desktop, and the blitter stretches the back
            // buffer if the sizes differ.
            hr = gPrimary->Blt(&client, gBack, nullptr, DDBLT_WAIT, nullptr);
        }
        if (hr == DDERR_SURFACELOST) {
            // Restoring returns the memory, not the picture, so the retry may show undefined
            // contents for one frame.
            if (FAILED(RestoreSurfaces()))
                return;
            continue;
        }
        if (FAILED(hr))
            ThrowDirectDrawError(kFlipContext, hr);
        return;
    }
}

void CDirectDrawWindow::Clear(CColor colour, bool) {
    CDirectDrawSurface::Clear(BackBuffer, colour);
}

// Restores every surface of the DirectDraw object. Without an interface it returns an error code,
// so callers need only one failure test.
HRESULT CDirectDrawWindow::RestoreSurfaces() {
    IDirectDraw4* directDraw = CDirectDraw::GetInterface();
    return directDraw ? directDraw->RestoreAllSurfaces() : DDERR_NOTINITIALIZED;
}

bool CDirectDrawWindow::CanDraw() {
    IDirectDraw4* directDraw = CDirectDraw::GetInterface();
    // The cooperative level is not DD_OK while another program holds the display exclusively.
    if (!IsActive() || !directDraw || directDraw->TestCooperativeLevel() != DD_OK)
        return false;
    if (m_restorePending) {
        CompleteRestore();
        // CompleteRestore clears the flag only on success, so a failure here skips this frame and
        // the next call tries again.
        return !m_restorePending;
    }
    const bool lost = (gPrimary && gPrimary->IsLost() == DDERR_SURFACELOST) ||
                      (gBack && gBack->IsLost() == DDERR_SURFACELOST);
    return !lost || SUCCEEDED(RestoreSurfaces());
}

void CDirectDrawWindow::Activated() {
    if (m_opening)
        return;
    // Acquiring drops what the keyboard buffered while in the background.
    if (IDirectInputDevice2A* keyboard = KeyboardDevice.Get())
        keyboard->Acquire();
    // Forgets keys held before the switch, whose release may have been missed.
    ReleaseAllKeys();
    if (IDirectInputDevice2A* mouse = MouseDevice.Get())
        mouse->Acquire();
    // The display may not be given back yet (the mode is still another program's): the return
    // completes on a later frame instead of waiting here, where no message can arrive.
    m_restorePending = true;
    IDirectDraw4* directDraw = CDirectDraw::GetInterface();
    if (directDraw && directDraw->TestCooperativeLevel() == DD_OK)
        CompleteRestore();
}

void CDirectDrawWindow::Deactivated() {
    if (m_opening)
        return;
    // Leaving again before the return was completed cancels it; the next Activated starts afresh.
    m_restorePending = false;
    if (IDirectInputDevice2A* keyboard = KeyboardDevice.Get())
        keyboard->Unacquire();
    // Gives an exclusively held mouse back to the system.
    if (IDirectInputDevice2A* mouse = MouseDevice.Get())
        mouse->Unacquire();
    // Keys released in the other program are never heard here.
    ReleaseAllKeys();
    RestoreListener.Invoke(*this);
}

void CDirectDrawWindow::CompleteRestore() {
    // The pending flag stays set, which is what makes CanDraw try again.
    if (FAILED(RestoreSurfaces()))
        return;
    // Cleared before the listener runs, so the listener already sees the return as complete.
    m_restorePending = false;
    RestoreListener.Invoke(*this);
    if (IsFullScreen())
        Clear(CColor(0), false);
}

void CDirectDrawWindow::CreateKeyboard(std::uint32_t) {
    // Opening again keeps the device made the first time.
    if (KeyboardDevice.Get())
        return;
    const DIDEVICEINSTANCEA* device = FirstDeviceOfType(DIDEVTYPE_KEYBOARD);
    // A missing keyboard is no error: the window opens without one, and Activated and Deactivated
    // check for null.
    if (!device)
        return;
    KeyboardDevice.Driver(*device);
    IDirectInputDevice2A* keyboard = KeyboardDevice.Get();
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    keyboard->SetCooperativeLevel(GetHandle(), kKeyboardLevel);
    DIPROPDWORD bufferSize{};
    bufferSize.diph.dwSize = sizeof(DIPROPDWORD);
    bufferSize.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    // With DIPH_DEVICE the property applies to the whole device, and the object field has to be 0.
    bufferSize.diph.dwObj = 0;
    bufferSize.diph.dwHow = DIPH_DEVICE;
    bufferSize.dwData = kKeyboardBufferEvents;
    // DirectInput buffers nothing by default and refuses a new size once the device is acquired,
    // so this comes before Acquire.
    keyboard->SetProperty(DIPROP_BUFFERSIZE, &bufferSize.diph);
    keyboard->Acquire();
    SelectKeyLayout(KeyLayoutScanCode);
}

void CDirectDrawWindow::CreateMouse(std::uint32_t flags) {
    if (MouseDevice.Get())
        return;
    const DIDEVICEINSTANCEA* device = FirstDeviceOfType(DIDEVTYPE_MOUSE);
    if (!device)
        return;
    MouseDevice.Driver(*device);
    IDirectInputDevice2A* mouse = MouseDevice.Get();
    mouse->SetDataFormat(&c_dfDIMouse);
    // An exclusive mouse hides the system cursor while acquired; the shared level leaves it to the
    // desktop.
    mouse->SetCooperativeLevel(GetHandle(),
                               (flags & kOpenSharedMouse) ? kSharedMouseLevel : kExclusiveMouseLevel);
    mouse->Acquire();
}
