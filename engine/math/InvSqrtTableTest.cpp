#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/math/InvSqrtTable.h"

namespace {

// Entries worked out by hand from correctly rounded 1/sqrt(x).
TEST(InvSqrtTable, KnownEntries) {
    struct {
        int index;
        uint16_t entry;
    } const cases[] = {
        {0, 0x6A09},    // x = 2: 1/sqrt(2) = 0x3F3504F3
        {1, 0x69F3},    // x = 2 + 1/1024
        {1023, 0x27A6}, // x = 2 + 1023/1024
        {1024, 0x279A}, // x = 3
        {2047, 0x0008}, // x just below 4
        {2048, 0xFFFF}, // x = 1: the result 1.0 stands apart
        {2049, 0xFFE0}, // x = 1 + 1/2048
        {3072, 0xA20B}, // x = 1.5
        {4095, 0x6A15}, // x just below 2
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvSqrtTable[c.index], c.entry) << "index " << c.index;
}

TEST(InvSqrtTable, EveryEntryIsTheTopOfTheRoundedMantissa) {
    for (int i = 0; i < InvSqrtTableSize; ++i) {
        if (i == 2048)
            continue;
        const double x = i < 2048 ? 2.0 + i / 1024.0 : 1.0 + (i - 2048) / 2048.0;
        const float r = static_cast<float>(1.0 / std::sqrt(x));
        EXPECT_EQ(InvSqrtTable[i], (std::bit_cast<uint32_t>(r) >> 7) & 0xFFFF) << "index " << i;
    }
}

// The reader indexes by (bits >> 12) & 0xFFF and rebuilds the exponent itself; the halves must
// line up with the exponent's lowest bit for that to approximate 1/sqrt(v) to about 2^-11.
TEST(InvSqrtTable, ReadAsTheRasterizerDoesItApproximatesTheReciprocalRoot) {
    for (float v : {1.0f, 1.5f, 2.0f, 3.0f, 3.999f, 0.01f, 0.5f, 7.0f, 100.0f, 12345.0f, 1e-6f, 1e6f}) {
        const uint32_t u = std::bit_cast<uint32_t>(v);
        const uint32_t mantissa = static_cast<uint32_t>(InvSqrtTable[(u >> 12) & 0xFFF]) << 7;
        const uint32_t exponent = ((0xBE7FFFFFu - u) >> 1) & 0x7F800000u;
        const float approx = std::bit_cast<float>(mantissa | exponent);
        const double exact = 1.0 / std::sqrt(static_cast<double>(v));
        EXPECT_NEAR(approx / exact, 1.0, 1.0 / 2048) << "v " << v;
    }
}

} // namespace
