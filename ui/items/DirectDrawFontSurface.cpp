/*
 * Passes the font code's requests on to a display surface, doing nothing without one and turning
 * an exception from the context calls into a null or an ignored release.
 */
#include "ui/items/DirectDrawFontSurface.h"

#include "engine/display/Exception.h"

#include "engine/display/DirectDrawSurface.h"

HDC CDirectDrawFontSurface::GetDC() {
    if (!m_surface)
        return nullptr;
    try {
        return m_surface->GetDC();
    } catch (const Vendral::CDirectDrawException&) {
        return nullptr;
    }
}

void CDirectDrawFontSurface::ReleaseDC(HDC dc) {
    if (!m_surface || !dc)
        return;
    try {
        m_surface->ReleaseDC(dc);
    } catch (const Vendral::CDirectDrawException&) {
        // The context is gone with the surface; nothing is left to give back.
    }
}

void CDirectDrawFontSurface::Lock() {
    if (!m_surface)
        return;
    m_surface->flags |= ImageLockWrite;
    m_surface->Lock(0);
}

void CDirectDrawFontSurface::Unlock() {
    if (!m_surface)
        return;
    // ImageUnlockKeep is a mask: the flags outside it are cleared before the surface is unlocked.
    m_surface->flags &= ImageUnlockKeep;
    m_surface->Unlock();
}
