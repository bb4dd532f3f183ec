#include "engine/math/InvSqrtTable.h"

#include <bit>
#include <cmath>

namespace {

constexpr uint32_t MantissaBits = 23;
constexpr uint32_t IndexMantissaBits = 11;
constexpr uint32_t ExponentOfTwo = 128u << MantissaBits; // exponent field of 2.0
constexpr uint32_t ExponentOfOne = 127u << MantissaBits; // exponent field of 1.0

constexpr std::array<uint16_t, InvSqrtTableSize> BuildInvSqrtTable() {
    std::array<uint16_t, InvSqrtTableSize> table{};
    constexpr int Half = InvSqrtTableSize / 2;
    for (int index = 0; index < InvSqrtTableSize; ++index) {
        const uint32_t exponent = index < Half ? ExponentOfTwo : ExponentOfOne;
        const uint32_t mantissa = static_cast<uint32_t>(index % Half) << (MantissaBits - IndexMantissaBits);
        const float x = std::bit_cast<float>(exponent | mantissa);
        const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(x)));
        table[index] = static_cast<uint16_t>(std::bit_cast<uint32_t>(r) >> 7);
    }
    // 1/sqrt(1) = 1.0 has the next exponent up; the largest mantissa stands in for it.
    table[Half] = 0xFFFF;
    return table;
}

} // namespace

// Computed while compiling, so it is ready before every static initialiser that might read it.
constexpr std::array<uint16_t, InvSqrtTableSize> InvSqrtTable = BuildInvSqrtTable();
