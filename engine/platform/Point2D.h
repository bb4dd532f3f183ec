// A screen point or a mouse delta in pixels.
#pragma once

#include <cstdint>

struct CPoint2D {
    std::int32_t x = 0;
    std::int32_t y = 0;

    CPoint2D() = default;
    CPoint2D(std::int32_t px, std::int32_t py) : x(px), y(py) {}
};
