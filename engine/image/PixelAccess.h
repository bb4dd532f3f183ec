// Reading and writing one little-endian pixel of 1 to 4 bytes.
#pragma once

#include <cstdint>
#include <cstring>

template <int Bytes>
inline std::uint32_t ReadPixel(const std::uint8_t* p) {
    static_assert(Bytes >= 1 && Bytes <= 4);
    if constexpr (Bytes == 1) {
        return *p;
    } else if constexpr (Bytes == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (Bytes == 3) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16;
    } else {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// A 3-byte pixel is the low two bytes of the value, then its third byte.
template <int Bytes>
inline void WritePixel(std::uint8_t* p, std::uint32_t v) {
    static_assert(Bytes >= 1 && Bytes <= 4);
    if constexpr (Bytes == 1) {
        *p = static_cast<std::uint8_t>(v);
    } else if constexpr (Bytes == 2) {
        const std::uint16_t w = static_cast<std::uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else if constexpr (Bytes == 3) {
        const std::uint16_t w = static_cast<std::uint16_t>(v);
        std::memcpy(p, &w, 2);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}
