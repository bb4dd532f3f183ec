// The inclusive rectangle of the image library's fills, blits and converters.
#pragma once

#include <cstdint>

// (right, bottom) is the last pixel inside: a whole w x h image is left 0, top 0, right w - 1, bottom h - 1.
struct CImageRect {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
    std::int32_t left = 0;

    CImageRect& Set(std::int32_t newLeft, std::int32_t newTop, std::int32_t newRight, std::int32_t newBottom);
    // Stores the overlap of a and b and returns true when they overlap (touching counts); otherwise
    // stores a copy of a and returns false. Either argument may be this rectangle.
    bool Intersect(const CImageRect& a, const CImageRect& b);
    CImageRect& Copy(const CImageRect& other);
};
