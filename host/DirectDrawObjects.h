// The objects behind the DirectDraw interfaces, shared by DirectDraw.cpp and DirectDrawSurface.cpp.
#pragma once

#include <memory>
#include <vector>

#include "host/DirectDraw.h"

// What a DirectDraw object's surfaces need to know of it; outlives the object, so a surface kept
// after its DirectDraw object is released stays usable memory.
struct CHostDirectDrawShared {
    bool alive = true;
    DWORD level = 0;
    HWND window = nullptr;
    class CHostSurface* primary = nullptr;
    CDisplayMode primaryMode;
};

class CHostSurface final : public IDirectDrawSurface4 {
public:
    CHostSurface(std::shared_ptr<CHostDirectDrawShared> owner, DWORD width, DWORD height,
                 const DDPIXELFORMAT& format, DWORD caps, int pitchPadding);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Blt(RECT* destRect, IDirectDrawSurface4* source, RECT* sourceRect, DWORD flags,
                DDBLTFX* fx) override;
    HRESULT Flip(IDirectDrawSurface4* target, DWORD flags) override;
    HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface4** surface) override;
    HRESULT GetCaps(DDSCAPS2* caps) override;
    HRESULT GetClipper(IDirectDrawClipper** clipper) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT GetPalette(IDirectDrawPalette** palette) override;
    HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
    HRESULT IsLost() override;
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT Restore() override;
    HRESULT SetClipper(IDirectDrawClipper* clipper) override;
    HRESULT SetPalette(IDirectDrawPalette* palette) override;
    HRESULT Unlock(RECT* rect) override;

    // Makes `count` back buffers behind this front buffer (a flip chain).
    void AttachBackBuffers(int count, int pitchPadding);
    const std::shared_ptr<CHostDirectDrawShared>& Owner() const { return m_owner; }
    bool InVideoMemory() const { return (m_caps & DDSCAPS_SYSTEMMEMORY) == 0; }
    void SetLost() { m_lost = true; }
    // Every surface alive in the process.
    static std::vector<CHostSurface*>& All();

private:
    ~CHostSurface() override;
    bool IsFront() const { return (m_caps & DDSCAPS_PRIMARYSURFACE) != 0; }
    bool Busy() const { return m_locked || m_dc; }
    int BytesPerPixel() const { return static_cast<int>((m_format.dwRGBBitCount + 7) / 8); }
    BYTE* PixelAt(int x, int y) {
        return m_pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_pitch) +
               static_cast<std::size_t>(x) * static_cast<std::size_t>(BytesPerPixel());
    }
    void FillDesc(DDSURFACEDESC2& desc) const;
    // Shows the front buffer when it is what the display shows.
    void Present(bool flip);
    // The destination rectangle after the clipper (or the check that it lies on the surface).
    bool ClipDestination(RECT& dest) const;

    ULONG m_refs = 1;
    std::shared_ptr<CHostDirectDrawShared> m_owner;
    DWORD m_width;
    DWORD m_height;
    LONG m_pitch;
    DDPIXELFORMAT m_format;
    DWORD m_caps;
    std::vector<BYTE> m_pixels;
    bool m_lost = false;
    bool m_locked = false;
    HDC m_dc = nullptr;
    IDirectDrawClipper* m_clipper = nullptr;
    IDirectDrawPalette* m_palette = nullptr;
    // Front buffer: its back buffers in flip order; a back buffer: its front.
    std::vector<CHostSurface*> m_backBuffers;
    CHostSurface* m_front = nullptr;
};

// The window a clipper clips to (null when none).
HWND HostClipperWindow(IDirectDrawClipper* clipper);
// Counts the objects alive (surfaces, DirectDraw objects, clippers, palettes).
void HostCountDirectDrawObject(int delta);
// Whether `owner` holds the display exclusively and is in the foreground.
bool HostIsExclusiveOwner(const CHostDirectDrawShared* owner);
bool HostIsExclusiveSuspended(const CHostDirectDrawShared* owner);
