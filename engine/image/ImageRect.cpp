#include "engine/image/ImageRect.h"

#include <algorithm>

CImageRect& CImageRect::Set(std::int32_t newLeft, std::int32_t newTop, std::int32_t newRight,
                            std::int32_t newBottom) {
    top = newTop;
    bottom = newBottom;
    right = newRight;
    left = newLeft;
    return *this;
}

bool CImageRect::Intersect(const CImageRect& a, const CImageRect& b) {
    const CImageRect ca = a;
    const CImageRect cb = b;
    if (ca.bottom >= cb.top && cb.bottom >= ca.top && cb.right >= ca.left && ca.right >= cb.left) {
        top = std::max(ca.top, cb.top);
        bottom = std::min(ca.bottom, cb.bottom);
        right = std::min(ca.right, cb.right);
        left = std::max(ca.left, cb.left);
        return true;
    }
    *this = ca;
    return false;
}

CImageRect& CImageRect::Copy(const CImageRect& other) {
    *this = other;
    return *this;
}
