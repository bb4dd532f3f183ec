// The game's rectangle fill for the pages that draw boxes of their own.
#include <algorithm>

#include "engine/image/Color.h"
#include "engine/image/Image.h"
#include "engine/image/ImageRect.h"
#include "game/core/Game.h"

void CGame::FillRect(const CImageRect& rect, const CColor* colour, CDirectDrawSurface* surface, bool locked) {
    if (!surface || !colour)
        return;
    // A screen size of 0 would give an upper bound of -1, and std::clamp is undefined when its
    // upper bound is below its lower one.
    const int maxX = std::max(screenWidth - 1, 0);
    const int maxY = std::max(screenHeight - 1, 0);
    CImageRect box;
    box.Set(std::clamp(rect.left, 0, maxX), std::clamp(rect.top, 0, maxY), std::clamp(rect.right, 0, maxX),
            std::clamp(rect.bottom, 0, maxY));
    // The fill runs with the lock given up; afterwards the surface is locked for writing again, so
    // row pointers must be fetched anew.
    if (locked) {
        surface->flags &= ImageUnlockKeep;
        surface->Unlock();
    }
    CImage::FillRect(*surface, box, colour);
    if (locked) {
        surface->flags |= ImageLockWrite;
        surface->Lock(0);
    }
}
