// A colour as the drawing routines take it: 0xAARRGGBB, or a palette index for palette images.
#pragma once

#include <cstdint>

struct CColor {
    std::uint32_t value = 0;

    constexpr CColor() = default;
    constexpr CColor(std::uint32_t argb) : value(argb) {}
    constexpr operator std::uint32_t() const { return value; }

    // Each component above 255 (a negative one read as unsigned included) becomes 255.
    CColor& Set(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha);
};
