// What every warp polygon setup does first with a triangle: refuse vertices that are not finite, and
// order the three from top to bottom with the same tie rules, so all families cover the same rows.
#pragma once

#include <cmath>
#include <utility>

#include "scene/warp/WarpRenderer.h"

inline bool IsFiniteWarpVertex(const WarpVertex& v) {
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.InvZ) && std::isfinite(v.U) &&
           std::isfinite(v.V);
}

// The triangle's vertices by row: on a flat top the left one first, on a flat bottom the right one
// last.
struct WarpTriangleOrder {
    const WarpVertex* top;
    const WarpVertex* middle;
    const WarpVertex* bottom;
};

inline WarpTriangleOrder OrderWarpTriangle(const WarpVertex& a, const WarpVertex& b, const WarpVertex& c) {
    const WarpVertex* top = &a;
    const WarpVertex* middle = &b;
    const WarpVertex* bottom = &c;
    if (middle->Y < top->Y)
        std::swap(top, middle);
    if (bottom->Y < middle->Y)
        std::swap(middle, bottom);
    if (middle->Y < top->Y)
        std::swap(top, middle);
    if (top->Y == middle->Y && middle->X < top->X)
        std::swap(top, middle);
    if (middle->Y == bottom->Y && bottom->X > middle->X)
        std::swap(middle, bottom);
    return {top, middle, bottom};
}
