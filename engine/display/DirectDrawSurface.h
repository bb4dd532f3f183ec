// The engine's image backed by a DirectDraw surface: lockable, with a device context for GDI text
// and colour fills by the blitter.
#pragma once

#include <cstdint>

#include "engine/display/DirectDrawPalette.h"
#include "engine/display/DirectXRegistry.h"
#include "engine/image/Color.h"
#include "engine/image/Image.h"
#include "engine/image/ImageRect.h"
#include "host/DirectDraw.h"

// Creation flags (bits 0-27 of the image flags).
enum DirectDrawSurfaceFlags : std::uint32_t {
    SurfaceTexture = 0x01,
    SurfaceSystemMemory = 0x02,
    SurfaceLocalVideoMemory = 0x04,
    SurfaceNonLocalVideoMemory = 0x08,
    SurfaceZBuffer = 0x80,
    SurfaceCreationMask = 0x0FFFFFFF,
};

class CDirectDrawSurface : public CImage {
public:
    CDirectDrawSurface();
    ~CDirectDrawSurface() override;
    CDirectDrawSurface(const CDirectDrawSurface&) = delete;
    CDirectDrawSurface& operator=(const CDirectDrawSurface&) = delete;

    // Locks the surface (any level is the surface itself here). Throws Vendral::CDirectDrawException.
    void Lock(int level) override;
    void Unlock() override;

    // Creates a surface of its own: in system memory unless a video-memory flag is given, a Z
    // buffer with 0x80 or a depth format. Without a DirectDraw interface there is no surface.
    // Throws Vendral::CDirectDrawException.
    void Initialize(unsigned width, unsigned height, const CPixelFormat& format, unsigned flags);
    // Wraps a surface it does not own.
    void InitializeFrom(IDirectDrawSurface4* surface);
    // Unlocks if needed, releases what it owns, resets the image.
    void Release();
    // Adds the lock-request bits of `requestFlags`, then locks; a failed lock takes them back.
    void LockFlags(unsigned requestFlags, int level);
    // Throw Vendral::CDirectDrawException on failure.
    HDC GetDC();
    int ReleaseDC(HDC dc);

    // Fill the surface, or the inclusive rectangle, with the colour: in software while the surface
    // is locked, else by the blitter. The rectangle is clipped to the surface.
    static void Clear(CDirectDrawSurface& surface, const CColor& colour);
    static void ClearRect(CDirectDrawSurface& surface, const CImageRect& rect, const CColor& colour);

    IDirectDrawSurface4* GetSurface() const { return m_surface; }
    CDirectDrawPalette& GetPalette() { return m_palette; }

private:
    static void FillByBlitter(CDirectDrawSurface& surface, RECT* area, const CColor& colour);

    IDirectDrawSurface4* m_surface = nullptr;
    // Textures that cannot be locked: never made here.
    IDirectDrawSurface4* m_copySurface = nullptr;
    IDirectDrawSurface4* m_lockedSurface = nullptr;
    std::uint32_t m_savedWidth = 0;
    std::uint32_t m_savedHeight = 0;
    int m_lockedLevel = 0;
    CDirectDrawPalette m_palette;
    IDirect3DTexture2* m_texture = nullptr;
};
