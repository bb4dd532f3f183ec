// Script numbers: single precision and the language's text conversions.
#include "lua32/Number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ScriptNumberTest, RoundsToSinglePrecision) {
    struct Case {
        double in;
        double out;
    };
    const Case cases[] = {
        {0.1, static_cast<double>(0.1f)},
        {16777217.0, 16777216.0},
        {-16777219.0, -16777220.0},
        {1e-50, 0.0},
        {1e-40, static_cast<double>(1e-40f)}, // a denormal float
        {FLT_MAX, FLT_MAX},
        {3.4028235677973362e38, FLT_MAX}, // just below the half-way point
        {3.4028235677973366e38, kInf},    // the half-way point rounds to even: infinity
        {-1e39, -kInf},
        {kInf, kInf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundScriptNumber(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(RoundScriptNumber(std::nan(""))));
    EXPECT_TRUE(std::signbit(RoundScriptNumber(-0.0)));
}

TEST(ScriptNumberTest, ReadsTextAsTheLanguageDoes) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"10", true, 10},
        {" 2.5 ", true, 2.5},
        {"\t-3\n", true, -3},
        {"+4", true, 4},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"1e2", true, 100},
        {"1E+2", true, 100},
        {"1e-2", true, static_cast<double>(0.01f)},
        {"0.1", true, static_cast<double>(0.1f)},
        {"1e39", true, kInf},
        {"0x10", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"e5", true, 0}, // the interpreter's reader: a digit in second place will do, no mantissa is 0
        {"xe5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1 2", false, 0},
        {"- 1", false, 0},
        {"--1", false, 0},
        {"1.2.3", false, 0},
        {"12abc", false, 0},
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(ScriptTextToNumber(c.text, std::strlen(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // The text ends at its first zero byte, as the interpreter's C strings do.
    double value = 0;
    EXPECT_TRUE(ScriptTextToNumber("12\0abc", 6, value));
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(ScriptTextToNumber(nullptr, 0, value));
}

TEST(ScriptNumberTest, WritesWithSixteenDigits) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {3, "3"},
        {0.5, "0.5"},
        {0, "0"},
        {-7, "-7"},
        {999999999999999, "999999999999999"},
        {-999999999999999, "-999999999999999"},
        {1e15, "1000000000000000"},
        {-1e15, "-1000000000000000"},
        {1e16, "1e+16"},
        {static_cast<double>(0.1f), "0.1000000014901161"},
        {static_cast<double>(1.0f / 3.0f), "0.3333333432674408"},
        {-0.0, "-0"},
        {-2.5, "-2.5"},
        {static_cast<double>(FLT_MAX), "3.402823466385289e+38"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptNumberToText(c.value), c.text) << c.value;
}

} // namespace
