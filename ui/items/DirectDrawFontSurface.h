// The font manager's view of a display surface: its device context, and the write lock taken back
// around text drawing, which goes through the device context and so needs the surface unlocked.
#pragma once

#include "media/text/FontSurface.h"

class CDirectDrawSurface;

class CDirectDrawFontSurface : public CFontSurface {
public:
    explicit CDirectDrawFontSurface(CDirectDrawSurface* surface) : m_surface(surface) {}

    // Null without a surface or when the surface has no device context to give.
    HDC GetDC() override;
    void ReleaseDC(HDC dc) override;
    // Locks for writing, as a caller holding the surface locked had it.
    void Lock() override;
    // Clears the lock bits and unlocks.
    void Unlock() override;

private:
    CDirectDrawSurface* m_surface;
};
