/*
 * Implements a drawing surface as a plain byte vector plus state for loss, locking, device
 * context, clipper, palette and flip chain. Callers change pixels through Lock and Unlock, GetDC
 * and ReleaseDC, Blt or Flip, and when such a change ends the surface calls Present, which hands
 * the visible part to the display backend if this is the primary surface. A lock or device context
 * makes the surface busy, so blits, flips and further locks fail until it is given back. A front
 * buffer owns its back buffers, and the surfaces of one DirectDraw object share the state that
 * tells whether they may be shown.
 */
#include <algorithm>
#include <cstring>

#include "host/DirectDrawObjects.h"
#include "host/SurfaceDC.h"
#include "host/Window.h"

namespace {

constexpr DWORD kDescFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
constexpr DWORD kGreenMask565 = 0x07E0;

// Tests for null before reading dwSize, so callers can pass their argument straight in. The two
// constant sizes differ from sizeof, so FillDesc must not take dwSize as the real extent of the
// struct.
bool DescSizeOk(const DDSURFACEDESC2* desc) {
    return desc && (desc->dwSize == sizeof(DDSURFACEDESC2) || desc->dwSize == kSurfaceDescSize32 ||
                    desc->dwSize == kSurfaceDescSizeV1);
}

// Blt copies raw bytes without conversion, so bit count, colour masks and the kind of format must
// agree. Alpha masks and the alpha flag are not compared: two 32-bit formats that differ only in
// alpha count as the same.
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
    return a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask &&
           a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask &&
           (a.dwFlags & (DDPF_RGB | DDPF_PALETTEINDEXED8 | DDPF_ZBUFFER)) ==
               (b.dwFlags & (DDPF_RGB | DDPF_PALETTEINDEXED8 | DDPF_ZBUFFER));
}

// Right and bottom are exclusive, so {0, 0, 640, 480} fits a 640 by 480 surface. Empty and
// inverted rectangles fail as well.
bool Inside(const RECT& r, LONG width, LONG height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
           r.top < r.bottom;
}

// Rectangles that don't overlap give a result with left >= right or top >= bottom, which callers
// must test before using it.
RECT Intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Stores the low byte first: 0xF800 with two bytes becomes 00, F8. Higher bytes of the value are
// dropped.
void WritePixel(BYTE* p, int bytes, DWORD value) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<BYTE>(value >> (8 * i));
}

} // namespace

// Never destroyed: surfaces are released by static destructors at exit.
std::vector<CHostSurface*>& CHostSurface::All() {
    static auto* all = new std::vector<CHostSurface*>();
    return *all;
}

std::size_t HostLiveSurfaces() {
    return CHostSurface::All().size();
}

CHostSurface::CHostSurface(std::shared_ptr<CHostDirectDrawShared> owner, DWORD width, DWORD height,
                           const DDPIXELFORMAT& format, DWORD caps, int pitchPadding)
    : m_owner(std::move(owner)), m_width(width), m_height(height), m_format(format), m_caps(caps) {
    std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(BytesPerPixel());
    // Rounds the row up to a multiple of four bytes after adding the padding; a negative padding
    // counts as 0. Three 16-bit pixels without padding take 6 bytes, and (6 + 3) & ~3 gives a
    // pitch of 8.
    row = (row + static_cast<std::size_t>(std::max(pitchPadding, 0)) + 3) & ~static_cast<std::size_t>(3);
    m_pitch = static_cast<LONG>(row);
    m_pixels.assign(row * height, 0);
    All().push_back(this);
    HostCountDirectDrawObject(1);
}

// Gives back the device context first, while the pixels it draws on still exist, and then the
// references taken by SetClipper and SetPalette.
CHostSurface::~CHostSurface() {
    if (m_dc)
        HostReleaseSurfaceDC(m_dc);
    if (m_clipper)
        m_clipper->Release();
    if (m_palette)
        m_palette->Release();
    // Deleted directly, since Release never deletes a surface that has a front. Each back buffer
    // takes itself out of All() in its own destructor.
    for (CHostSurface* back : m_backBuffers)
        delete back;
    // The shared state can outlive this surface, so it must not keep a pointer to it.
    if (m_owner->primary == this)
        m_owner->primary = nullptr;
    auto& all = All();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    HostCountDirectDrawObject(-1);
}

HRESULT CHostSurface::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (iid == IID_IDirectDrawSurface || iid == IID_IDirectDrawSurface3 || iid == IID_IDirectDrawSurface4 ||
        iid == IID_IDirectDrawSurface7) {
        // The pointer handed out carries its own reference, which the caller has to release.
        AddRef();
        *object = static_cast<IDirectDrawSurface4*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CHostSurface::AddRef() {
    return ++m_refs;
}

ULONG CHostSurface::Release() {
    // A back buffer stays alive at count 0, so a further Release must not wrap the unsigned count.
    if (m_refs == 0)
        return 0;
    ULONG left = --m_refs;
    // Back buffers of a flip chain go with their front buffer, whatever their count says.
    if (left == 0 && !m_front)
        delete this;
    return left;
}

// Pass the padding the front buffer was built with: Flip exchanges pixel storage but not m_pitch,
// so all buffers of a chain need the same pitch.
void CHostSurface::AttachBackBuffers(int count, int pitchPadding) {
    // Without the primary flag IsFront is false, so drawing to a back buffer presents nothing
    // until a Flip.
    DWORD caps = (m_caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | DDSCAPS_BACKBUFFER;
    for (int i = 0; i < count; ++i) {
        auto* back = new CHostSurface(m_owner, m_width, m_height, m_format, caps, pitchPadding);
        back->m_front = this;
        // Only the first back buffer answers to DDSCAPS_BACKBUFFER.
        if (i > 0)
            back->m_caps &= ~DDSCAPS_BACKBUFFER;
        m_backBuffers.push_back(back);
    }
}

void CHostSurface::FillDesc(DDSURFACEDESC2& desc) const {
    DWORD size = desc.dwSize;
    // The accepted dwSize can be larger than the struct, so the clearing stops at its real end.
    // This also leaves lpSurface null; only Lock sets it.
    std::memset(&desc, 0, std::min<std::size_t>(size, sizeof(DDSURFACEDESC2)));
    desc.dwSize = size;
    desc.dwFlags = kDescFlags;
    desc.dwWidth = m_width;
    desc.dwHeight = m_height;
    desc.lPitch = m_pitch;
    desc.ddpfPixelFormat = m_format;
    desc.ddsCaps.dwCaps = m_caps;
    if (!m_backBuffers.empty()) {
        desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc.dwBackBufferCount = static_cast<DWORD>(m_backBuffers.size());
    }
}

// Without a clipper, a rectangle that reaches off the surface is refused; with one it is cut down,
// and false means nothing is left to draw. On a surface with a clipper but no window, {-10, 0, 50,
// 50} becomes {0, 0, 50, 50}.
bool CHostSurface::ClipDestination(RECT& dest) const {
    const RECT bounds{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    if (!m_clipper)
        return Inside(dest, bounds.right, bounds.bottom);
    RECT clip = bounds;
    if (HWND window = HostClipperWindow(m_clipper)) {
        RECT client{};
        GetClientRect(window, &client);
        // Client coordinates start at 0, 0, so the window's origin moves them to the screen
        // coordinates that the surface's pixels are addressed in here.
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        clip = Intersect(clip, {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
    }
    dest = Intersect(dest, clip);
    return dest.left < dest.right && dest.top < dest.bottom;
}

void CHostSurface::Present(bool flip) {
    // Callers present after each change without checking; back buffers, off-screen and lost
    // surfaces, and those whose DirectDraw object is gone, drop out here.
    if (!IsFront() || !m_owner->alive || m_lost)
        return;
    CPresentedFrame frame;
    frame.bitsPerPixel = static_cast<int>(m_format.dwRGBBitCount);
    frame.redMask = m_format.dwRBitMask;
    frame.greenMask = m_format.dwGBitMask;
    frame.blueMask = m_format.dwBBitMask;
    frame.pitchBytes = m_pitch;
    frame.flip = flip;
    if (HostIsExclusiveOwner(m_owner.get())) {
        frame.pixels = m_pixels.data();
        frame.width = static_cast<int>(m_width);
        frame.height = static_cast<int>(m_height);
        frame.fullScreen = true;
    } else {
        // An exclusive owner in the background must not draw over the desktop, not even in its
        // window.
        if (HostIsExclusiveSuspended(m_owner.get()))
            return;
        HWND window = HostMainWindow();
        if (!window || IsIconic(window))
            return;
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        // In windowed mode the primary surface stands for the whole screen, and only the part
        // under the client area is shown. With an 800 by 600 surface and a 640 by 480 client area
        // at (700, 50), this gives {700, 50, 800, 530}, a frame 100 wide and 480 high.
        RECT shown = Intersect({origin.x, origin.y, origin.x + client.right, origin.y + client.bottom},
                               {0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)});
        if (shown.left >= shown.right || shown.top >= shown.bottom)
            return;
        // Points into the middle of the surface, so pitchBytes stays the full row length rather
        // than the width of the frame.
        frame.pixels = PixelAt(shown.left, shown.top);
        frame.width = shown.right - shown.left;
        frame.height = shown.bottom - shown.top;
    }
    HostDisplay().Present(frame);
}

HRESULT CHostSurface::Blt(RECT* destRect, IDirectDrawSurface4* source, RECT* sourceRect, DWORD flags,
                          DDBLTFX* fx) {
    if (m_lost)
        return DDERR_SURFACELOST;
    if (Busy())
        return DDERR_SURFACEBUSY;
    RECT dest = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    // Kept unclipped, because the scale and the source offset must come from the rectangle the
    // caller asked for.
    const RECT requested = dest;
    const int bytes = BytesPerPixel();

    if (flags & DDBLT_COLORFILL) {
        if (!fx || fx->dwSize != sizeof(DDBLTFX))
            return DDERR_INVALIDPARAMS;
        // With a clipper, a fully hidden destination counts as success with nothing drawn.
        if (!ClipDestination(dest))
            return m_clipper ? DD_OK : DDERR_INVALIDRECT;
        for (LONG y = dest.top; y < dest.bottom; ++y)
            for (LONG x = dest.left; x < dest.right; ++x)
                WritePixel(PixelAt(x, y), bytes, fx->dwFillColor);
        Present(false);
        return DD_OK;
    }

    auto* src = static_cast<CHostSurface*>(source);
    if (!src)
        return DDERR_INVALIDPARAMS;
    if (src->m_lost)
        return DDERR_SURFACELOST;
    if (src->Busy())
        return DDERR_SURFACEBUSY;
    if (!SameFormat(m_format, src->m_format))
        return DDERR_INVALIDPIXELFORMAT;
    RECT from = sourceRect ? *sourceRect
                           : RECT{0, 0, static_cast<LONG>(src->m_width), static_cast<LONG>(src->m_height)};
    if (!Inside(from, static_cast<LONG>(src->m_width), static_cast<LONG>(src->m_height)))
        return DDERR_INVALIDRECT;
    // Checked before clipping, which would report an empty rectangle as hidden and so as success.
    // It also keeps dstW and dstH above zero for the divisions below.
    if (requested.left >= requested.right || requested.top >= requested.bottom)
        return DDERR_INVALIDRECT;
    if (!ClipDestination(dest))
        return m_clipper ? DD_OK : DDERR_INVALIDRECT;

    // Nearest source pixel for every destination pixel of the requested (unclipped) rectangle.
    const std::int64_t srcW = from.right - from.left;
    // The 64-bit type keeps the products of offset and size below from overflowing.
    const std::int64_t srcH = from.bottom - from.top;
    const std::int64_t dstW = requested.right - requested.left;
    const std::int64_t dstH = requested.bottom - requested.top;
    std::vector<BYTE> copy;
    const BYTE* srcBase = src->m_pixels.data();
    // A blit within one surface reads from a snapshot, so overlapping rectangles don't pick up
    // pixels already written.
    if (src == this) {
        copy = m_pixels;
        srcBase = copy.data();
    }
    for (LONG y = dest.top; y < dest.bottom; ++y) {
        // Measured from the requested top, so clipping cuts the picture instead of shifting or
        // rescaling it. Stretching 2 rows to 4, destination rows 0 to 3 read source rows 0, 0, 1,
        // 1.
        LONG sy = from.top + static_cast<LONG>((y - requested.top) * srcH / dstH);
        const BYTE* srcRow = srcBase + static_cast<std::size_t>(sy) * static_cast<std::size_t>(src->m_pitch);
        BYTE* out = PixelAt(dest.left, y);
        // With equal widths a whole row is copied at once, even when the height is stretched.
        if (srcW == dstW) {
            std::memcpy(out,
                        srcRow + static_cast<std::size_t>(from.left + (dest.left - requested.left)) * bytes,
                        static_cast<std::size_t>(dest.right - dest.left) * bytes);
            continue;
        }
        for (LONG x = dest.left; x < dest.right; ++x, out += bytes) {
            LONG sx = from.left + static_cast<LONG>((x - requested.left) * srcW / dstW);
            std::memcpy(out, srcRow + static_cast<std::size_t>(sx) * bytes, static_cast<std::size_t>(bytes));
        }
    }
    Present(false);
    return DD_OK;
}

HRESULT CHostSurface::Flip(IDirectDrawSurface4* target, DWORD) {
    if (target)
        return DDERR_INVALIDPARAMS;
    if (m_backBuffers.empty())
        return DDERR_NOTFLIPPABLE;
    if (m_lost || HostIsExclusiveSuspended(m_owner.get()))
        return DDERR_SURFACELOST;
    // All buffers are checked before the first swap, so a Flip that fails leaves the chain as it
    // was. A busy buffer has to stop it, because a lock or device context points into storage that
    // would move to another surface.
    for (CHostSurface* back : m_backBuffers) {
        if (back->m_lost)
            return DDERR_SURFACELOST;
        if (back->Busy())
            return DDERR_SURFACEBUSY;
    }
    if (Busy())
        return DDERR_SURFACEBUSY;
    // The first back buffer becomes visible; the old front goes to the end of the chain.
    std::vector<BYTE>* previous = &m_pixels;
    // Swaps storage without copying pixels. With front A and back buffers B and C, the first swap
    // gives B, A, C and the second B, C, A.
    for (CHostSurface* back : m_backBuffers) {
        std::swap(*previous, back->m_pixels);
        previous = &back->m_pixels;
    }
    Present(true);
    return DD_OK;
}

// Walks the chain one step at a time: the front gives the first back buffer, and a back buffer
// gives the one after it. The last one leads back to the front only when DDSCAPS_FLIP is asked for
// without DDSCAPS_BACKBUFFER. The surface returned carries a reference for the caller.
HRESULT CHostSurface::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface4** surface) {
    if (!caps || !surface)
        return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (!(caps->dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP)))
        return DDERR_NOTFOUND;
    CHostSurface* next = nullptr;
    if (!m_backBuffers.empty()) {
        next = m_backBuffers.front();
    } else if (m_front) {
        auto& chain = m_front->m_backBuffers;
        auto it = std::find(chain.begin(), chain.end(), this);
        if (it != chain.end() && it + 1 != chain.end())
            next = *(it + 1);
        else if (!(caps->dwCaps & DDSCAPS_BACKBUFFER))
            next = m_front;
    }
    if (!next)
        return DDERR_NOTFOUND;
    next->AddRef();
    *surface = next;
    return DD_OK;
}

HRESULT CHostSurface::GetCaps(DDSCAPS2* caps) {
    if (!caps)
        return DDERR_INVALIDPARAMS;
    *caps = {m_caps, 0, 0, 0};
    return DD_OK;
}

HRESULT CHostSurface::GetClipper(IDirectDrawClipper** clipper) {
    if (!clipper)
        return DDERR_INVALIDPARAMS;
    *clipper = m_clipper;
    if (!m_clipper)
        return DDERR_NOCLIPPERATTACHED;
    m_clipper->AddRef();
    return DD_OK;
}

HRESULT CHostSurface::GetDC(HDC* dc) {
    if (!dc)
        return DDERR_INVALIDPARAMS;
    *dc = nullptr;
    if (m_lost)
        return DDERR_SURFACELOST;
    // Tested before m_locked and apart from Busy, so that an open device context gets its own
    // error code.
    if (m_dc)
        return DDERR_DCALREADYCREATED;
    if (m_locked)
        return DDERR_SURFACEBUSY;
    if (m_format.dwRGBBitCount != 16 || !(m_format.dwFlags & DDPF_RGB))
        return DDERR_CANTCREATEDC;
    HostSurfacePixels target;
    target.pixels = m_pixels.data();
    target.width = static_cast<int>(m_width);
    target.height = static_cast<int>(m_height);
    target.pitchBytes = m_pitch;
    // Six green bits mark the 5-6-5 layout; any other 16-bit RGB layout passes false.
    target.rgb565 = m_format.dwGBitMask == kGreenMask565;
    m_dc = HostCreateSurfaceDC(target);
    *dc = m_dc;
    return DD_OK;
}

HRESULT CHostSurface::ReleaseDC(HDC dc) {
    if (!m_dc)
        return DDERR_NODC;
    if (dc != m_dc)
        return DDERR_INVALIDPARAMS;
    HostReleaseSurfaceDC(m_dc);
    m_dc = nullptr;
    // Drawing through the device context is presented only here, once the surface is no longer
    // busy.
    Present(false);
    return DD_OK;
}

HRESULT CHostSurface::GetPalette(IDirectDrawPalette** palette) {
    if (!palette)
        return DDERR_INVALIDPARAMS;
    *palette = m_palette;
    if (!m_palette)
        return DDERR_NOPALETTEATTACHED;
    m_palette->AddRef();
    return DD_OK;
}

HRESULT CHostSurface::GetPixelFormat(DDPIXELFORMAT* format) {
    // The caller must set dwSize before the call.
    if (!format || format->dwSize != sizeof(DDPIXELFORMAT))
        return DDERR_INVALIDPARAMS;
    *format = m_format;
    return DD_OK;
}

HRESULT CHostSurface::GetSurfaceDesc(DDSURFACEDESC2* desc) {
    if (!DescSizeOk(desc))
        return DDERR_INVALIDPARAMS;
    FillDesc(*desc);
    return DD_OK;
}

HRESULT CHostSurface::IsLost() {
    return m_lost ? DDERR_SURFACELOST : DD_OK;
}

// Never waits, whatever the flags say: a busy surface fails at once. Only one lock can be held at
// a time, even for separate rectangles.
HRESULT CHostSurface::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE) {
    if (!DescSizeOk(desc))
        return DDERR_INVALIDPARAMS;
    if (m_lost)
        return DDERR_SURFACELOST;
    if (Busy())
        return DDERR_SURFACEBUSY;
    RECT area = rect ? *rect : RECT{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    if (!Inside(area, static_cast<LONG>(m_width), static_cast<LONG>(m_height)))
        return DDERR_INVALIDRECT;
    FillDesc(*desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    // Points at the rectangle's top left pixel, while lPitch remains that of the whole surface.
    // With a pitch of 1280 and 16-bit pixels, left 10 and top 2 give an offset of 2 * 1280 + 20 =
    // 2580 bytes.
    desc->lpSurface = PixelAt(area.left, area.top);
    m_locked = true;
    return DD_OK;
}

// Doesn't test m_lost, so a surface lost while locked can still be unlocked; Present then shows
// nothing.
HRESULT CHostSurface::Unlock(RECT*) {
    if (!m_locked)
        return DDERR_NOTLOCKED;
    m_locked = false;
    Present(false);
    return DD_OK;
}

// Clears the lost marks only; the pixel memory was kept and is not reset. While the exclusive
// owner is in the background the surfaces stay lost.
HRESULT CHostSurface::Restore() {
    if (!m_lost)
        return DD_OK;
    CHostSurface* front = m_front ? m_front : this;
    if (HostIsExclusiveSuspended(front->m_owner.get()))
        return DDERR_WRONGMODE;
    // A flip chain comes back whole.
    front->m_lost = false;
    for (CHostSurface* back : front->m_backBuffers)
        back->m_lost = false;
    return DD_OK;
}

HRESULT CHostSurface::SetClipper(IDirectDrawClipper* clipper) {
    // The new reference is taken before the old one is dropped, so setting the clipper already
    // attached can't destroy it. Null detaches the current one.
    if (clipper)
        clipper->AddRef();
    if (m_clipper)
        m_clipper->Release();
    m_clipper = clipper;
    return DD_OK;
}

HRESULT CHostSurface::SetPalette(IDirectDrawPalette* palette) {
    // Null passes for every format, so a palette can always be detached.
    if (palette && !(m_format.dwFlags & (DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 |
                                         DDPF_PALETTEINDEXED8)))
        return DDERR_NOTPALETTIZED;
    if (palette)
        palette->AddRef();
    if (m_palette)
        m_palette->Release();
    m_palette = palette;
    return DD_OK;
}
