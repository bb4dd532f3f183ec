#include "engine/math/InvSqrtTable.h"

#include <bit>
#include <cstdint>

namespace {

constexpr uint32_t MantissaBits = 23;
constexpr uint32_t IndexMantissaBits = 11;
constexpr uint32_t ExponentOfTwo = 128u << MantissaBits; // exponent field of 2.0
constexpr uint32_t ExponentOfOne = 127u << MantissaBits; // exponent field of 1.0

// sqrt(x) rounded to the nearest double, as std::sqrt gives it, for a float x in [1, 4). Worked out
// in integers: std::sqrt is a constant expression for some compilers only.
constexpr double SqrtOfFloat(float x) {
    // x = f / 2^24 exactly, so sqrt(x) x 2^52 = sqrt(f x 2^80), below 2^53.
    const auto f = static_cast<uint64_t>(x * 16777216.0f);
    const unsigned __int128 n = static_cast<unsigned __int128>(f) << 80;
    unsigned __int128 root = 0;
    for (int bit = 53; bit >= 0; --bit) {
        const unsigned __int128 candidate = root | (static_cast<unsigned __int128>(1) << bit);
        if (candidate * candidate <= n)
            root = candidate;
    }
    // To the nearest: n lies past (root + 1/2)^2 = root^2 + root + 1/4 when n - root^2 > root; an
    // integer n never lies on it.
    if (n - root * root > root)
        ++root;
    return static_cast<double>(static_cast<uint64_t>(root)) / 4503599627370496.0; // 2^52
}

constexpr std::array<uint16_t, InvSqrtTableSize> BuildInvSqrtTable() {
    std::array<uint16_t, InvSqrtTableSize> table{};
    constexpr int Half = InvSqrtTableSize / 2;
    for (int index = 0; index < InvSqrtTableSize; ++index) {
        const uint32_t exponent = index < Half ? ExponentOfTwo : ExponentOfOne;
        const uint32_t mantissa = static_cast<uint32_t>(index % Half) << (MantissaBits - IndexMantissaBits);
        const float x = std::bit_cast<float>(exponent | mantissa);
        const float r = static_cast<float>(1.0 / SqrtOfFloat(x));
        table[index] = static_cast<uint16_t>(std::bit_cast<uint32_t>(r) >> 7);
    }
    // 1/sqrt(1) = 1.0 has the next exponent up; the largest mantissa stands in for it.
    table[Half] = 0xFFFF;
    return table;
}

} // namespace

// Computed while compiling, so it is ready before every static initialiser that might read it.
constexpr std::array<uint16_t, InvSqrtTableSize> InvSqrtTable = BuildInvSqrtTable();
