/*
 * Implements DirectDraw on top of the display backend: the DirectDraw object, its clippers and
 * palettes, and an empty Direct3D object. One process-wide state records which DirectDraw object
 * holds exclusive mode, the mode it chose and whether it is suspended; the current display mode is
 * worked out from that state on demand. SetCooperativeLevel must grant exclusive mode before
 * SetDisplayMode or a flipping primary surface is accepted. Losing activation suspends the owner
 * and marks its video memory surfaces lost, and they are restored after it becomes active again.
 * Surfaces share a small record with the DirectDraw object that made them, through which both
 * sides see the cooperative level and the primary surface.
 */
#include "host/DirectDraw.h"

#include <algorithm>
#include <cstring>

#include "host/ComObject.h"
#include "host/DirectDrawObjects.h"
#include "host/DirectInput.h"
#include "host/Messages.h"
#include "host/Window.h"

// Our own identifiers: nothing outside the program ever sees them.
const IID IID_IDirectDraw = HostInterfaceId(0x0D01);
const IID IID_IDirectDraw2 = HostInterfaceId(0x0D02);
const IID IID_IDirectDraw4 = HostInterfaceId(0x0D03);
const IID IID_IDirectDraw7 = HostInterfaceId(0x0D04);
const IID IID_IDirectDrawSurface = HostInterfaceId(0x0D05);
const IID IID_IDirectDrawSurface3 = HostInterfaceId(0x0D06);
const IID IID_IDirectDrawSurface4 = HostInterfaceId(0x0D07);
const IID IID_IDirectDrawSurface7 = HostInterfaceId(0x0D08);
const IID IID_IDirectDrawClipper = HostInterfaceId(0x0D09);
const IID IID_IDirectDrawPalette = HostInterfaceId(0x0D0A);
const IID IID_IDirect3D3 = HostInterfaceId(0x0D0B);
const IID IID_IDirect3DNullDevice = HostInterfaceId(0x0D0C);

namespace {

// A fixed figure for the reports of GetCaps and GetAvailableVidMem; CreateSurface does not check a
// new surface against it.
constexpr DWORD kVideoMemory = 16u * 1024u * 1024u;
// Keeps size arithmetic within 32 bits: 16384 x 16384 at 4 bytes a pixel is 1,073,741,824 bytes
// before any pitch padding.
constexpr DWORD kMaxSurfaceSide = 16384;

// `exclusiveOwner` is a plain pointer used as an identity, so the owner has to clear it before it
// goes away. The mode and the suspended flag mean something only while there is an owner;
// `ownerMode` also needs `ownerModeSet`.
struct CDisplayState {
    CHostDirectDrawShared* exclusiveOwner = nullptr;
    bool ownerModeSet = false;
    CDisplayMode ownerMode;
    bool suspended = false;
    int liveObjects = 0;
};

// Never destroyed: the last DirectX objects are released by static destructors at exit.
CDisplayState& Display() {
    static auto* state = new CDisplayState();
    return *state;
}

// The refresh rate is left out, so a change of rate alone is no mode change and sends no message.
// The masks tell apart 16-bit layouts of equal depth: a green mask of 0x03E0 (555) differs from
// 0x07E0 (565).
bool SameMode(const CDisplayMode& a, const CDisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.greenMask == b.greenMask && a.redMask == b.redMask;
}

DDPIXELFORMAT FormatOf(const CDisplayMode& mode) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof(DDPIXELFORMAT);
    f.dwFlags = DDPF_RGB;
    f.dwRGBBitCount = static_cast<DWORD>(mode.bitsPerPixel);
    f.dwRBitMask = mode.redMask;
    f.dwGBitMask = mode.greenMask;
    f.dwBBitMask = mode.blueMask;
    return f;
}

// A display mode change is announced to every top-level window.
void ChangeMode(const CDisplayMode& before) {
    // `before` has to be read by the caller before it touches the display state, because the
    // current mode is derived from that state. The state must also be complete by now:
    // SendMessageA runs the window procedure before it returns, and that code may call back into
    // DirectDraw.
    CDisplayMode now = HostCurrentDisplayMode();
    if (SameMode(before, now))
        return;
    // The width goes in the low word and the height in the high word: 640x480 gives 0x01E00280.
    if (HWND main = HostMainWindow())
        SendMessageA(main, WM_DISPLAYCHANGE, static_cast<WPARAM>(now.bitsPerPixel),
                     MAKELPARAM(now.width, now.height));
}

void ReleaseExclusive(CHostDirectDrawShared* owner) {
    CDisplayState& d = Display();
    // Anyone but the owner passes through without effect, so callers need not check ownership
    // first.
    if (d.exclusiveOwner != owner)
        return;
    // Taken before the fields are cleared, or the old mode would be lost. A suspended owner
    // already shows the desktop mode here, so its release announces nothing.
    CDisplayMode before = HostCurrentDisplayMode();
    d.exclusiveOwner = nullptr;
    d.ownerModeSet = false;
    d.suspended = false;
    ChangeMode(before);
    HostDirectInputUpdateCapture();
}

// Only remembers a window. It holds no claim on that window, which may be destroyed while the
// clipper still names it; HostClipperWindow checks again on use.
class CHostClipper final : public CHostComObject<IDirectDrawClipper> {
public:
    CHostClipper() { HostCountDirectDrawObject(1); }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IDirectDrawClipper});
    }
    HRESULT SetHWnd(DWORD, HWND window) override {
        // A null window is accepted and detaches the clipper.
        if (window && !IsWindow(window))
            return DDERR_INVALIDPARAMS;
        m_window = window;
        return DD_OK;
    }
    HRESULT GetHWnd(HWND* window) override {
        if (!window)
            return DDERR_INVALIDPARAMS;
        *window = m_window;
        return DD_OK;
    }
    HWND Window() const { return m_window; }

private:
    ~CHostClipper() override { HostCountDirectDrawObject(-1); }
    HWND m_window = nullptr;
};

class CHostPalette final : public CHostComObject<IDirectDrawPalette> {
public:
    // Copies the entries, so the caller's array need only live through the call, but it must hold
    // at least `count` of them.
    CHostPalette(DWORD caps, DWORD count, const PALETTEENTRY* entries)
        : m_caps(caps), m_entries(entries, entries + count) {
        HostCountDirectDrawObject(1);
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IDirectDrawPalette});
    }
    HRESULT GetCaps(DWORD* caps) override {
        if (!caps)
            return DDERR_INVALIDPARAMS;
        *caps = m_caps;
        return DD_OK;
    }
    HRESULT GetEntries(DWORD, DWORD base, DWORD count, PALETTEENTRY* entries) override {
        // Testing `base` first keeps the subtraction from wrapping, and no sum of base and count
        // can overflow. With 256 entries and base 250, a count of 6 passes and 7 is refused.
        if (!entries || base > m_entries.size() || count > m_entries.size() - base)
            return DDERR_INVALIDPARAMS;
        std::copy_n(m_entries.begin() + base, count, entries);
        return DD_OK;
    }
    HRESULT SetEntries(DWORD, DWORD start, DWORD count, const PALETTEENTRY* entries) override {
        if (!entries || start > m_entries.size() || count > m_entries.size() - start)
            return DDERR_INVALIDPARAMS;
        // Changes the stored table only; no surface is told from here.
        std::copy_n(entries, count, m_entries.begin() + start);
        return DD_OK;
    }

private:
    ~CHostPalette() override { HostCountDirectDrawObject(-1); }
    DWORD m_caps;
    std::vector<PALETTEENTRY> m_entries;
};

class CHostDirect3D final : public CHostComObject<IDirect3D3> {
public:
    CHostDirect3D() { HostCountDirectDrawObject(1); }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IDirect3D3});
    }
    // Software rendering only: there is no Direct3D device to list.
    HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void*) override {
        return callback ? D3D_OK : DDERR_INVALIDPARAMS;
    }

private:
    ~CHostDirect3D() override { HostCountDirectDrawObject(-1); }
};

// One object answers to the DirectDraw interface ids listed in QueryInterface, handing out the
// same IDirectDraw4 pointer for each. What surfaces need from it lives in `m_shared`, which they
// keep alive even after this object is gone.
class CHostDirectDraw final : public CHostComObject<IDirectDraw4> {
public:
    CHostDirectDraw() : m_shared(std::make_shared<CHostDirectDrawShared>()) { HostCountDirectDrawObject(1); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Each query makes a new Direct3D object with its own count, whose first reference goes to
        // the caller. A null `object` falls through to QueryAs, which answers E_POINTER.
        if (object && iid == IID_IDirect3D3) {
            *object = static_cast<IDirect3D3*>(new CHostDirect3D);
            return S_OK;
        }
        return QueryAs(iid, object, {IID_IDirectDraw, IID_IDirectDraw2, IID_IDirectDraw4, IID_IDirectDraw7});
    }

    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override {
        return DirectDrawCreateClipper(flags, clipper, outer);
    }

    HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette,
                          IUnknown* outer) override {
        if (!palette || outer || !entries)
            return DDERR_INVALIDPARAMS;
        *palette = nullptr;
        DWORD count = 0;
        // When several depth flags are set the smallest wins: 4BIT together with 8BIT gives 16
        // entries. The caller's array must be that long, since the palette copies it whole.
        if (flags & DDPCAPS_1BIT)
            count = 2;
        else if (flags & DDPCAPS_2BIT)
            count = 4;
        else if (flags & DDPCAPS_4BIT)
            count = 16;
        else if (flags & DDPCAPS_8BIT)
            count = 256;
        if (!count)
            return DDERR_INVALIDPARAMS;
        *palette = new CHostPalette(flags, count, entries);
        return DD_OK;
    }

    HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** surface, IUnknown* outer) override {
        // The descriptor may come in any of three sizes, for the structure layouts callers were
        // built with; other sizes are refused before a field is used.
        if (!surface || outer || !desc ||
            (desc->dwSize != sizeof(DDSURFACEDESC2) && desc->dwSize != kSurfaceDescSize32 &&
             desc->dwSize != kSurfaceDescSizeV1))
            return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        const CDisplayCapabilities& caps = HostDisplay().Capabilities();
        DWORD want = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
        // Branches off before the size checks, because a primary surface takes its size and format
        // from the display mode and refuses a descriptor that gives them.
        if (want & DDSCAPS_PRIMARYSURFACE)
            return CreatePrimary(*desc, want, caps, surface);

        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
            return DDERR_INVALIDPARAMS;
        if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > kMaxSurfaceSide ||
            desc->dwHeight > kMaxSurfaceSide)
            return DDERR_INVALIDPARAMS;
        // Without a pixel format the surface takes that of the current mode, so it matches the
        // primary only as long as the mode stays the same.
        DDPIXELFORMAT format =
            (desc->dwFlags & DDSD_PIXELFORMAT) ? desc->ddpfPixelFormat : FormatOf(HostCurrentDisplayMode());
        format.dwSize = sizeof(DDPIXELFORMAT);
        if (!Supported(format))
            return DDERR_INVALIDPIXELFORMAT;
        // Local video memory is the default. A request for system memory beats one for non-local
        // video memory if both are set. The choice matters later: surfaces in video memory are the
        // ones that get lost and count as used.
        DWORD memory = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        if (want & DDSCAPS_SYSTEMMEMORY)
            memory = DDSCAPS_SYSTEMMEMORY;
        else if (want & DDSCAPS_NONLOCALVIDMEM)
            memory = DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
        // Other requested bits are dropped. A request of 0 ends as OFFSCREENPLAIN, VIDEOMEMORY and
        // LOCALVIDMEM, plus PALETTE when the format is 8-bit indexed.
        DWORD kept = want & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_3DDEVICE |
                             DDSCAPS_MIPMAP | DDSCAPS_COMPLEX);
        if (!(kept & (DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER)))
            kept |= DDSCAPS_OFFSCREENPLAIN;
        if (format.dwFlags & DDPF_PALETTEINDEXED8)
            kept |= DDSCAPS_PALETTE;
        *surface = new CHostSurface(m_shared, desc->dwWidth, desc->dwHeight, format, kept | memory,
                                    caps.pitchPaddingBytes);
        return DD_OK;
    }

    HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, void* context,
                             LPDDENUMMODESCALLBACK2 callback) override {
        if (!callback)
            return DDERR_INVALIDPARAMS;
        // The list is finished before the first callback, so nothing the callback does to the
        // display can disturb the walk over the backend's modes.
        std::vector<CDisplayMode> listed;
        for (const CDisplayMode& mode : HostDisplay().Capabilities().modes) {
            CDisplayMode m = mode;
            // Unless rates are asked for, modes differing only in rate collapse into one with rate
            // 0: 640x480x16 at 60 and 75 Hz is listed once. The rate is cleared before the filter
            // sees it.
            if (!(flags & DDEDM_REFRESHRATES)) {
                m.refreshRate = 0;
                bool seen = std::any_of(listed.begin(), listed.end(),
                                        [&](const CDisplayMode& o) { return SameMode(o, m); });
                if (seen)
                    continue;
            }
            if (filter && !Matches(*filter, m))
                continue;
            listed.push_back(m);
        }
        for (const CDisplayMode& m : listed) {
            DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof(DDSURFACEDESC2);
            desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
            desc.dwWidth = static_cast<DWORD>(m.width);
            desc.dwHeight = static_cast<DWORD>(m.height);
            // Bits round up to whole bytes, so 15 bits take 2 bytes and a 640 wide mode gives
            // 1280. The backend's pitch padding is not included.
            desc.lPitch = m.width * ((m.bitsPerPixel + 7) / 8);
            desc.dwRefreshRate = static_cast<DWORD>(m.refreshRate);
            desc.ddpfPixelFormat = FormatOf(m);
            if (callback(&desc, context) == DDENUMRET_CANCEL)
                break;
        }
        return DD_OK;
    }

    HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) override {
        // At least one structure is needed, and both sizes are checked before either is written,
        // so a refused call changes neither.
        if ((!driverCaps && !emulationCaps) || (driverCaps && driverCaps->dwSize != sizeof(DDCAPS)) ||
            (emulationCaps && emulationCaps->dwSize != sizeof(DDCAPS)))
            return DDERR_INVALIDPARAMS;
        const CDisplayCapabilities& caps = HostDisplay().Capabilities();
        // The same figures go to both structures; no line is drawn between hardware and emulation.
        for (DDCAPS* c : {driverCaps, emulationCaps}) {
            if (!c)
                continue;
            std::memset(c, 0, sizeof(DDCAPS));
            c->dwSize = sizeof(DDCAPS);
            c->dwCaps = DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_PALETTE;
            c->dwCaps2 = caps.canRenderWindowed ? DDCAPS2_CANRENDERWINDOWED : 0;
            c->dwPalCaps = DDPCAPS_1BIT | DDPCAPS_2BIT | DDPCAPS_4BIT | DDPCAPS_8BIT | DDPCAPS_ALLOW256;
            c->dwVidMemTotal = kVideoMemory;
            c->dwVidMemFree = FreeVideoMemory();
            c->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_FRONTBUFFER |
                                DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PALETTE | DDSCAPS_PRIMARYSURFACE |
                                DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        }
        return DD_OK;
    }

    HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override {
        if (!desc || (desc->dwSize != sizeof(DDSURFACEDESC2) && desc->dwSize != kSurfaceDescSize32 &&
                      desc->dwSize != kSurfaceDescSizeV1))
            return DDERR_INVALIDPARAMS;
        CDisplayMode m = HostCurrentDisplayMode();
        DWORD size = desc->dwSize;
        *desc = DDSURFACEDESC2{};
        desc->dwSize = size;
        desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
        desc->dwWidth = static_cast<DWORD>(m.width);
        desc->dwHeight = static_cast<DWORD>(m.height);
        desc->lPitch = m.width * ((m.bitsPerPixel + 7) / 8);
        desc->dwRefreshRate = static_cast<DWORD>(m.refreshRate);
        desc->ddpfPixelFormat = FormatOf(m);
        return DD_OK;
    }

    HRESULT GetAvailableVidMem(DDSCAPS2*, DWORD* total, DWORD* free) override {
        if (total)
            *total = kVideoMemory;
        if (free)
            *free = FreeVideoMemory();
        return DD_OK;
    }

    HRESULT RestoreAllSurfaces() override {
        // Surfaces lost by deactivation cannot come back until HostDirectDrawActivate(true) has
        // ended the suspension.
        if (HostIsExclusiveSuspended(m_shared.get()))
            return DDERR_WRONGMODE;
        // Walks a copy of the list, so the loop stays valid if the list changes during Restore.
        // The first failure ends it, leaving earlier surfaces restored and later ones untouched.
        for (CHostSurface* s : std::vector<CHostSurface*>(CHostSurface::All()))
            if (s->Owner() == m_shared) {
                HRESULT hr = s->Restore();
                if (FAILED(hr))
                    return hr;
            }
        return DD_OK;
    }

    HRESULT RestoreDisplayMode() override {
        CDisplayState& d = Display();
        // Without exclusive ownership this object has set no mode, so there is nothing to undo and
        // the call succeeds. An owner gives up only its mode and stays exclusive.
        if (d.exclusiveOwner != m_shared.get())
            return DD_OK;
        CDisplayMode before = HostCurrentDisplayMode();
        d.ownerModeSet = false;
        ChangeMode(before);
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        bool fullScreen = (flags & DDSCL_FULLSCREEN) != 0;
        bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
        bool normal = (flags & DDSCL_NORMAL) != 0;
        // Full screen and exclusive must come together, and exactly one of normal and exclusive
        // must be set. NORMAL alone passes, as does FULLSCREEN with EXCLUSIVE; FULLSCREEN with
        // NORMAL is refused.
        if (fullScreen != exclusive || (normal && exclusive) || (!normal && !exclusive))
            return DDERR_INVALIDPARAMS;
        if (window && !IsWindow(window))
            return DDERR_INVALIDPARAMS;
        CDisplayState& d = Display();
        if (exclusive) {
            if (!window)
                return DDERR_INVALIDPARAMS;
            if (d.exclusiveOwner && d.exclusiveOwner != m_shared.get())
                return DDERR_EXCLUSIVEMODEALREADYSET;
            // An owner asking again keeps its display mode and its suspended flag; only a new
            // owner starts from a clean state.
            if (!d.exclusiveOwner) {
                d.exclusiveOwner = m_shared.get();
                d.ownerModeSet = false;
                d.suspended = false;
            }
        } else {
            ReleaseExclusive(m_shared.get());
        }
        // Accepted flags hold NORMAL or EXCLUSIVE, so the level is nonzero from here on;
        // CreatePrimary relies on that to tell whether a level was ever set.
        m_shared->level = flags;
        m_shared->window = window;
        HostDirectInputUpdateCapture();
        return DD_OK;
    }

    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate, DWORD) override {
        CDisplayState& d = Display();
        if (d.exclusiveOwner != m_shared.get())
            return DDERR_NOEXCLUSIVEMODE;
        const auto& modes = HostDisplay().Capabilities().modes;
        // A refresh rate of 0 accepts any rate and takes the first mode in the backend's order
        // that fits the size and depth. Masks are not compared.
        auto it = std::find_if(modes.begin(), modes.end(), [&](const CDisplayMode& m) {
            return static_cast<DWORD>(m.width) == width && static_cast<DWORD>(m.height) == height &&
                   static_cast<DWORD>(m.bitsPerPixel) == bitsPerPixel &&
                   (refreshRate == 0 || static_cast<DWORD>(m.refreshRate) == refreshRate);
        });
        if (it == modes.end())
            return DDERR_INVALIDMODE;
        CDisplayMode before = HostCurrentDisplayMode();
        d.ownerMode = *it;
        // A suspended owner may set a mode too. HostCurrentDisplayMode keeps giving the desktop
        // until the owner is active again, so ChangeMode sends nothing in that case.
        d.ownerModeSet = true;
        ChangeMode(before);
        return DD_OK;
    }

    HRESULT TestCooperativeLevel() override {
        CDisplayState& d = Display();
        // Ownership is judged first: a suspended owner has lost exclusive mode for now, and
        // everyone else is told that another object holds it. Only with no owner at all does a
        // primary made under a different mode count as a wrong mode.
        if (d.exclusiveOwner == m_shared.get())
            return d.suspended ? DDERR_NOEXCLUSIVEMODE : DD_OK;
        if (d.exclusiveOwner)
            return DDERR_EXCLUSIVEMODEALREADYSET;
        if (m_shared->primary && !SameMode(m_shared->primaryMode, HostCurrentDisplayMode()))
            return DDERR_WRONGMODE;
        return DD_OK;
    }

private:
    ~CHostDirectDraw() override {
        // Must come first: the display state holds a raw pointer to the shared record, which may
        // be freed once this object lets go of it. Clearing `alive` then tells surfaces that
        // outlive the object.
        ReleaseExclusive(m_shared.get());
        m_shared->alive = false;
        HostCountDirectDrawObject(-1);
    }

    // FOURCC rules a format out whatever else is set, and an indexed format must be 8 bits. The
    // others need whole bytes, so a bit count of 15 is refused.
    static bool Supported(const DDPIXELFORMAT& f) {
        if (f.dwFlags & DDPF_FOURCC)
            return false;
        if (f.dwFlags & DDPF_PALETTEINDEXED8)
            return f.dwRGBBitCount == 8;
        if (f.dwFlags & (DDPF_RGB | DDPF_ZBUFFER | DDPF_LUMINANCE))
            return f.dwRGBBitCount == 8 || f.dwRGBBitCount == 16 || f.dwRGBBitCount == 24 ||
                   f.dwRGBBitCount == 32;
        return false;
    }

    // Only fields flagged in the filter count, so a filter without flags matches every mode. Pixel
    // formats are compared by bit count, not by masks.
    static bool Matches(const DDSURFACEDESC2& filter, const CDisplayMode& m) {
        if ((filter.dwFlags & DDSD_WIDTH) && filter.dwWidth != static_cast<DWORD>(m.width))
            return false;
        if ((filter.dwFlags & DDSD_HEIGHT) && filter.dwHeight != static_cast<DWORD>(m.height))
            return false;
        if ((filter.dwFlags & DDSD_PIXELFORMAT) &&
            filter.ddpfPixelFormat.dwRGBBitCount != static_cast<DWORD>(m.bitsPerPixel))
            return false;
        if ((filter.dwFlags & DDSD_REFRESHRATE) && filter.dwRefreshRate != static_cast<DWORD>(m.refreshRate))
            return false;
        return true;
    }

    // Adds up pitch times height over the video memory surfaces of all DirectDraw objects, not
    // just this one. A surface with pitch 1280 and height 480 takes 614,400 bytes and leaves
    // 16,162,816. Use beyond the total reports 0, where the unsigned subtraction would wrap.
    static DWORD FreeVideoMemory() {
        std::size_t used = 0;
        for (CHostSurface* s : CHostSurface::All())
            if (s->InVideoMemory()) {
                DDSURFACEDESC2 desc{};
                desc.dwSize = sizeof(desc);
                s->GetSurfaceDesc(&desc);
                used += static_cast<std::size_t>(desc.lPitch) * desc.dwHeight;
            }
        return used >= kVideoMemory ? 0 : static_cast<DWORD>(kVideoMemory - used);
    }

    HRESULT CreatePrimary(const DDSURFACEDESC2& desc, DWORD want, const CDisplayCapabilities& caps,
                          IDirectDrawSurface4** surface) {
        if (!m_shared->level)
            return DDERR_NOCOOPERATIVELEVELSET;
        if (m_shared->primary)
            return DDERR_PRIMARYSURFACEALREADYEXISTS;
        if (desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT))
            return DDERR_INVALIDPARAMS;
        int backBuffers = 0;
        // A flipping chain needs COMPLEX, a nonzero back buffer count and an owner that is not
        // suspended. Without FLIP a given count is ignored and the primary stands alone.
        if (want & DDSCAPS_FLIP) {
            if (!(want & DDSCAPS_COMPLEX) || !(desc.dwFlags & DDSD_BACKBUFFERCOUNT) ||
                desc.dwBackBufferCount == 0)
                return DDERR_INVALIDCAPS;
            if (!HostIsExclusiveOwner(m_shared.get()))
                return DDERR_NOEXCLUSIVEMODE;
            // The max turns a negative backend limit into 0; cast directly, it would become a huge
            // DWORD and let any count through. With a limit of 2, asking for 3 fails here.
            if (desc.dwBackBufferCount > static_cast<DWORD>(std::max(caps.maxBackBuffers, 0)))
                return DDERR_OUTOFVIDEOMEMORY;
            backBuffers = static_cast<int>(desc.dwBackBufferCount);
        }
        CDisplayMode mode = HostCurrentDisplayMode();
        DWORD primaryCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_VIDEOMEMORY |
                            DDSCAPS_LOCALVIDMEM | (want & DDSCAPS_3DDEVICE) |
                            (backBuffers ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0);
        auto* front =
            new CHostSurface(m_shared, static_cast<DWORD>(mode.width), static_cast<DWORD>(mode.height),
                             FormatOf(mode), primaryCaps, caps.pitchPaddingBytes);
        front->AttachBackBuffers(backBuffers, caps.pitchPaddingBytes);
        m_shared->primary = front;
        // Remembered so that TestCooperativeLevel can notice when the display mode no longer fits
        // this surface.
        m_shared->primaryMode = mode;
        *surface = front;
        return DD_OK;
    }

    std::shared_ptr<CHostDirectDrawShared> m_shared;
};

// Writable arrays, because the DirectDraw enumeration callbacks take non-const strings.
char gDriverDescription[] = "Primary Display Driver";
char gDriverName[] = "display";

bool IsPrimaryDriver(const GUID* guid) {
    // The enumeration functions pass a null GUID for the one driver, so handing that back to
    // DirectDrawCreate has to work.
    return !guid || *guid == GUID{};
}

} // namespace

HWND HostClipperWindow(IDirectDrawClipper* clipper) {
    HWND window = nullptr;
    if (clipper)
        clipper->GetHWnd(&window);
    // Checked on each call, as the window may have been destroyed since SetHWnd accepted it. A
    // null clipper ends here as null too.
    return IsWindow(window) ? window : nullptr;
}

// Constructors pass 1 and destructors -1; a class that misses either one skews
// HostLiveDirectDrawObjects.
void HostCountDirectDrawObject(int delta) {
    Display().liveObjects += delta;
}

bool HostIsExclusiveOwner(const CHostDirectDrawShared* owner) {
    const CDisplayState& d = Display();
    // The null test matters: with no exclusive owner, a null `owner` would otherwise compare
    // equal. A suspended owner does not count as one here.
    return owner && d.exclusiveOwner == owner && !d.suspended;
}

bool HostIsExclusiveSuspended(const CHostDirectDrawShared* owner) {
    const CDisplayState& d = Display();
    return owner && d.exclusiveOwner == owner && d.suspended;
}

HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** directDraw, IUnknown* outer) {
    if (!directDraw || outer)
        return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    if (!IsPrimaryDriver(guid))
        return DDERR_INVALIDDIRECTDRAWGUID;
    *directDraw = new CHostDirectDraw;
    return DD_OK;
}

HRESULT DirectDrawCreateEx(GUID* guid, void** directDraw, REFIID iid, IUnknown* outer) {
    if (!directDraw || outer || !(iid == IID_IDirectDraw7))
        return DDERR_INVALIDPARAMS;
    IDirectDraw* created = nullptr;
    // On a refused GUID `created` stays null, so the caller gets a null object along with the
    // error.
    HRESULT hr = DirectDrawCreate(guid, &created, nullptr);
    *directDraw = created;
    return hr;
}

HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, void* context) {
    if (!callback)
        return DDERR_INVALIDPARAMS;
    // There is a single driver, so the callback's answer about going on is not needed.
    callback(nullptr, gDriverDescription, gDriverName, context);
    return DD_OK;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD) {
    if (!callback)
        return DDERR_INVALIDPARAMS;
    callback(nullptr, gDriverDescription, gDriverName, context, nullptr);
    return DD_OK;
}

HRESULT DirectDrawCreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown* outer) {
    if (!clipper || outer)
        return DDERR_INVALIDPARAMS;
    *clipper = new CHostClipper;
    return DD_OK;
}

// The owner's mode counts only while it is set and the owner is active; in every other case the
// desktop mode holds. Suspending, resuming or releasing therefore switches modes by changing flags
// alone.
CDisplayMode HostCurrentDisplayMode() {
    const CDisplayState& d = Display();
    if (d.exclusiveOwner && d.ownerModeSet && !d.suspended)
        return d.ownerMode;
    return HostDisplay().Capabilities().desktop;
}

bool HostIsFullScreen() {
    const CDisplayState& d = Display();
    return d.exclusiveOwner && !d.suspended;
}

void HostDirectDrawActivate(bool active) {
    CDisplayState& d = Display();
    // Repeated notices of the same activation state stop here, so surfaces are not marked lost
    // twice for one deactivation.
    if (!d.exclusiveOwner || d.suspended == !active)
        return;
    // Resuming clears only the flag. Surfaces stay lost until the program restores them, which is
    // possible again from now on.
    if (active) {
        d.suspended = false;
        return;
    }
    d.suspended = true;
    // System memory surfaces keep their contents, and so do surfaces of DirectDraw objects that
    // are not the owner.
    for (CHostSurface* s : CHostSurface::All())
        if (s->Owner().get() == d.exclusiveOwner && s->InVideoMemory())
            s->SetLost();
}

// Unlike a deactivation, this reaches the surfaces of every DirectDraw object and leaves ownership
// and mode alone.
void HostDirectDrawLoseSurfaces() {
    for (CHostSurface* s : CHostSurface::All())
        if (s->InVideoMemory())
            s->SetLost();
}

int HostLiveDirectDrawObjects() {
    return Display().liveObjects;
}

// Sends no mode message and marks no surface lost. The live object count stays, because objects
// still alive will subtract themselves when they are released.
void HostResetDirectDraw() {
    CDisplayState& d = Display();
    d.exclusiveOwner = nullptr;
    d.ownerModeSet = false;
    d.suspended = false;
}
