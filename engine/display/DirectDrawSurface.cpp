/*
 * Presents a DirectDraw surface as an image whose pixels are reachable while it is locked.
 * Initialize creates a surface the object owns, while InitializeFrom borrows one, and Release
 * tells them apart by ImageOwnsStorage. Lock copies the address, pitch and size of the surface
 * memory into the image's fields, and Unlock puts the size back. The clearing functions choose
 * between software fill and blitter by the lock flags.
 */
#include "engine/display/DirectDrawSurface.h"

#include <algorithm>

#include "engine/display/DirectDraw.h"
#include "engine/display/DirectDrawPixelFormat.h"
#include "engine/display/DirectXError.h"

namespace {

constexpr const char* kInitializeContext = "CDirectDrawSurface::Initialize";
constexpr const char* kLockContext = "CDirectDrawSurface::Lock";
constexpr const char* kUnlockContext = "CDirectDrawSurface::Unlock";
constexpr const char* kGetDCContext = "CDirectDrawSurface::GetDC";
constexpr const char* kReleaseDCContext = "CDirectDrawSurface::ReleaseDC";
constexpr const char* kClearContext = "Clear";

constexpr DWORD kAnyPaletteIndexed =
    DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8;

DDSURFACEDESC2 EmptyDesc() {
    DDSURFACEDESC2 desc{};
    // DirectDraw refuses a description whose dwSize is not set, so each call that takes one starts
    // from here.
    desc.dwSize = kSurfaceDescSize32;
    return desc;
}

// A row's length in pixels of `format` from its length in bytes; the bytes themselves when the
// format has no whole-byte pixels.
std::int32_t PitchInPixels(LONG pitchBytes, const CPixelFormat& format) {
    const std::uint32_t bytes = format.BytesPerPixel();
    // A row of 1600 bytes in a 16-bit format is 800 pixels. The divisor is cast to LONG to keep
    // the division signed, since a pitch can be negative.
    return bytes ? static_cast<std::int32_t>(pitchBytes / static_cast<LONG>(bytes)) : pitchBytes;
}

bool IsDxt(const CPixelFormat& format) {
    const PixelFormatId id = format.GetId();
    // The range test relies on the DXT identifiers being consecutive in PixelFormatId.
    return id >= PixelFormatId::Dxt1 && id <= PixelFormatId::Dxt5;
}

} // namespace

CDirectDrawSurface::CDirectDrawSurface() = default;

CDirectDrawSurface::~CDirectDrawSurface() {
    Release();
}

void CDirectDrawSurface::Initialize(unsigned newWidth, unsigned newHeight, const CPixelFormat& newFormat,
                                    unsigned newFlags) {
    Release();
    IDirectDraw4* directDraw = CDirectDraw::GetInterface();
    // Without a selected driver the object stays empty and nothing is thrown here. Lock, GetDC and
    // ReleaseDC then report DDERR_NOTINITIALIZED.
    if (!directDraw)
        return;

    DDSURFACEDESC2 desc = EmptyDesc();
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = newWidth;
    desc.dwHeight = newHeight;
    desc.ddpfPixelFormat = PixelFormatToDDPF(newFormat);
    // Textures are never made by this system; one asked for is a surface with the texture caps.
    DWORD caps = (newFlags & SurfaceTexture) || IsDxt(newFormat) ? DDSCAPS_TEXTURE : DDSCAPS_OFFSCREENPLAIN;
    // A depth format gets the Z-buffer capability even when the caller did not set the flag.
    if ((newFlags & SurfaceZBuffer) || (newFormat.flags & PixelFormatDepth))
        caps |= DDSCAPS_ZBUFFER;
    // Local video memory wins if both kinds are requested; with neither, the surface goes to
    // system memory.
    if (newFlags & SurfaceLocalVideoMemory)
        caps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    else if (newFlags & SurfaceNonLocalVideoMemory)
        caps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
    else
        caps |= DDSCAPS_SYSTEMMEMORY;
    desc.ddsCaps.dwCaps = caps;

    IDirectDrawSurface4* created = nullptr;
    HRESULT hr = directDraw->CreateSurface(&desc, &created, nullptr);
    if (FAILED(hr))
        ThrowDirectDrawError(kInitializeContext, hr);
    // The driver chooses the pitch and reports the format it really used, so both are read back
    // instead of being taken from the request.
    DDSURFACEDESC2 actual = EmptyDesc();
    hr = created->GetSurfaceDesc(&actual);
    if (FAILED(hr)) {
        // The new surface is not in m_surface yet, so Release would not find it and it must be
        // freed here.
        created->Release();
        ThrowDirectDrawError(kInitializeContext, hr);
    }
    m_surface = created;
    // With DDSD_LINEARSIZE, as for compressed formats, the description holds the total size in
    // bytes instead of a row length, and that number is stored unconverted.
    const std::int32_t pitchPixels = (actual.dwFlags & DDSD_LINEARSIZE)
                                         ? static_cast<std::int32_t>(actual.dwLinearSize)
                                         : PitchInPixels(actual.lPitch, newFormat);
    Set(newWidth, newHeight, DDPFToPixelFormat(actual.ddpfPixelFormat), pitchPixels,
        (newFlags & SurfaceCreationMask) | ImageOwnsStorage, 1);
    // The palette needs one entry per index value: 8 bits per pixel gives 1 << 8 = 256. The
    // surface is already recorded as owned, so if this step throws, a later Release still frees
    // it.
    if (actual.ddpfPixelFormat.dwFlags & kAnyPaletteIndexed) {
        m_palette.Initialize(1u << format.bitsPerPixel);
        m_surface->SetPalette(m_palette.GetInterface());
    }
}

void CDirectDrawSurface::InitializeFrom(IDirectDrawSurface4* surface) {
    Release();
    if (!surface)
        return;
    DDSURFACEDESC2 desc = EmptyDesc();
    HRESULT hr = surface->GetSurfaceDesc(&desc);
    if (FAILED(hr))
        ThrowDirectDrawError(kInitializeContext, hr);
    // No reference is added and the flags are 0, so Release will only forget this pointer. The
    // caller must keep the surface alive while this object uses it.
    m_surface = surface;
    const CPixelFormat surfaceFormat = DDPFToPixelFormat(desc.ddpfPixelFormat);
    Set(desc.dwWidth, desc.dwHeight, surfaceFormat, PitchInPixels(desc.lPitch, surfaceFormat), 0, 1);
}

void CDirectDrawSurface::Release() {
    if (pitch != 0) {
        // Unlocking has to come first, while the surface still exists.
        if (flags & ImageLockMask)
            Unlock();
        if (flags & ImageOwnsStorage) {
            if (m_texture)
                m_texture->Release();
            // A DirectDraw surface holds its own reference to an attached palette, so ours can be
            // dropped before the surface goes.
            m_palette.Release();
            if (m_surface)
                m_surface->Release();
        }
    }
    m_surface = nullptr;
    m_copySurface = nullptr;
    m_lockedSurface = nullptr;
    m_texture = nullptr;
    Reset();
}

void CDirectDrawSurface::Lock(int level) {
    if (!m_surface)
        ThrowDirectDrawError(kLockContext, DDERR_NOTINITIALIZED);
    DDSURFACEDESC2 desc = EmptyDesc();
    HRESULT hr = m_surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
    if (FAILED(hr))
        ThrowDirectDrawError(kLockContext, hr);
    m_lockedSurface = m_surface;
    // The image takes the locked description's size until Unlock, so the caller's size is saved
    // here. A linear-size surface keeps its width and height.
    m_savedWidth = width;
    m_savedHeight = height;
    if (desc.dwFlags & DDSD_LINEARSIZE) {
        pitch = static_cast<std::int32_t>(desc.dwLinearSize);
    } else {
        width = desc.dwWidth;
        height = desc.dwHeight;
        pitch = PitchInPixels(desc.lPitch, format);
    }
    pixels = static_cast<std::uint8_t*>(desc.lpSurface);
    m_lockedLevel = level;
}

void CDirectDrawSurface::Unlock() {
    // Without a lock there is nothing to undo, so a second call has no effect.
    if (!m_lockedSurface)
        return;
    HRESULT hr = m_lockedSurface->Unlock(nullptr);
    // When DirectDraw refuses, m_lockedSurface stays set and the size is not restored, so the
    // object still counts as locked.
    if (FAILED(hr))
        ThrowDirectDrawError(kUnlockContext, hr);
    width = m_savedWidth;
    height = m_savedHeight;
    m_lockedSurface = nullptr;
}

void CDirectDrawSurface::LockFlags(unsigned requestFlags, int level) {
    // Remembers just the lock bits this call adds. If one bit is already set and two are
    // requested, a failure clears only the new one and the earlier lock keeps its mark.
    const std::uint32_t added = requestFlags & ImageLockMask & ~flags;
    flags |= requestFlags & ImageLockMask;
    try {
        Lock(level);
    } catch (...) {
        // A surface that could not be locked is not marked locked.
        flags &= ~added;
        throw;
    }
}

HDC CDirectDrawSurface::GetDC() {
    if (!m_surface)
        ThrowDirectDrawError(kGetDCContext, DDERR_NOTINITIALIZED);
    // DirectDraw keeps the surface locked while a DC is out, so each one obtained here must go
    // back through ReleaseDC before other access.
    HDC dc = nullptr;
    HRESULT hr = m_surface->GetDC(&dc);
    if (FAILED(hr))
        ThrowDirectDrawError(kGetDCContext, hr);
    return dc;
}

int CDirectDrawSurface::ReleaseDC(HDC dc) {
    if (!m_surface)
        ThrowDirectDrawError(kReleaseDCContext, DDERR_NOTINITIALIZED);
    HRESULT hr = m_surface->ReleaseDC(dc);
    if (FAILED(hr))
        ThrowDirectDrawError(kReleaseDCContext, hr);
    return 0;
}

void CDirectDrawSurface::FillByBlitter(CDirectDrawSurface& surface, RECT* area, const CColor& colour) {
    if (!surface.m_surface)
        return;
    DDBLTFX fx{};
    fx.dwSize = sizeof(DDBLTFX);
    // The blitter writes this value as a raw pixel, so the colour is packed in the surface's own
    // format first.
    fx.dwFillColor = surface.format.PackColor(&colour);
    HRESULT hr = surface.m_surface->Blt(area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    if (FAILED(hr))
        ThrowDirectDrawError(kClearContext, hr);
}

void CDirectDrawSurface::Clear(CDirectDrawSurface& surface, const CColor& colour) {
    // DirectDraw does not blit to a locked surface, so a locked one is filled through its memory.
    // The test looks at the image's flags, which LockFlags sets and a plain Lock leaves alone.
    if (surface.flags & ImageLockMask) {
        CImage::Fill(surface, &colour);
        return;
    }
    FillByBlitter(surface, nullptr, colour);
}

// The rectangle's right and bottom are inclusive while RECT's are exclusive, hence the added 1. On
// a surface 800 wide, left -10 and right 799 become 0 and 800. The sum is done in 64 bits so that
// the largest int does not overflow.
void CDirectDrawSurface::ClearRect(CDirectDrawSurface& surface, const CImageRect& rect,
                                   const CColor& colour) {
    if (surface.flags & ImageLockMask) {
        CImage::FillRect(surface, rect, &colour);
        return;
    }
    // The blitter refuses a rectangle that leaves the surface; the software fill clips it.
    RECT area{
        std::max(rect.left, 0), std::max(rect.top, 0),
        static_cast<LONG>(std::min<std::int64_t>(static_cast<std::int64_t>(rect.right) + 1, surface.width)),
        static_cast<LONG>(
            std::min<std::int64_t>(static_cast<std::int64_t>(rect.bottom) + 1, surface.height))};
    // A rectangle wholly outside ends up empty or reversed, for example left 900 against a right
    // clamped to 800, and there is nothing to fill.
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    FillByBlitter(surface, &area, colour);
}
