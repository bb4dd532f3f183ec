#include "lua32/Number.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace {

// Half a unit in the last place above the largest float: from here on, rounding gives infinity.
constexpr double kFloatOverflow = 340282356779733661637539395458142568448.0; // 2^128 - 2^103

// strtod of the "C" locale, whatever locale the process runs in.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A numeral is read as its digits, taken as one whole number W, times ten to the power E (its
// exponent less the count of digits after its point), both in doubles: W times 10^E, or W divided by
// 10^-E. Where 10^|E| is finite and so is W, that rounds to the float strtod's reading rounds to.
// Otherwise the doubles decide: from 309 on, 10^|E| is infinite, and W is infinite from about 309
// digits on. Then W times or by the power is 0, infinite, or NaN (zero times infinity, infinity by
// infinity: the processor's own NaN, its sign bit set), where a correctly rounded reading could give
// any number. Sets `out` and gives true in those cases only.
bool ReadBeyondDoubles(const char* s, const char* end, double& out) {
    double whole = 0;
    long long point = -1; // digits after the point, -1 before it
    const char* p = s;
    for (; p < end && (IsDigit(static_cast<unsigned char>(*p)) || *p == '.'); ++p) {
        if (*p == '.') {
            point = 0;
            continue;
        }
        whole = whole * 10 + (*p - '0');
        if (point >= 0)
            ++point;
    }
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        for (; p < end && IsDigit(static_cast<unsigned char>(*p)); ++p)
            if (exponent < 1000000000)
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    exponent -= point < 0 ? 0 : point;
    constexpr long long kFirstInfinitePower = 309;
    constexpr double kNaN = -std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    if (exponent >= kFirstInfinitePower)
        out = whole == 0 ? kNaN : kInfinity;
    else if (exponent <= -kFirstInfinitePower)
        out = std::isinf(whole) ? kNaN : 0;
    else if (std::isinf(whole))
        out = kInfinity;
    else
        return false;
    return true;
}

// Digits with a point or an exponent or neither, at most 15 digits in all, whose value is a whole
// number times a power of ten that a double holds exactly (10^22 at most): one multiplication or
// division of exact values, so the nearest double to the numeral, as the C library's reading gives
// it, without the library. False for anything else, and for zero times an infinite power of ten
// (ReadBeyondDoubles' NaN).
bool ReadExactly(std::string_view literal, double& out) {
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kExactTens = 22;
    std::int64_t value = 0;
    int digits = 0;
    int fraction = -1; // digits after the point, -1 before it
    std::size_t i = 0;
    for (; i < literal.size(); ++i) {
        const auto c = static_cast<unsigned char>(literal[i]);
        if (IsDigit(c)) {
            if (++digits > 15)
                return false;
            value = value * 10 + (c - '0');
            fraction += fraction >= 0;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    int exponent = 0;
    if (i < literal.size()) {
        if (literal[i] != 'e' && literal[i] != 'E')
            return false;
        bool negative = false;
        if (++i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
            negative = literal[i++] == '-';
        if (i == literal.size() || literal.size() - i > 4)
            return false;
        for (; i < literal.size(); ++i) {
            if (!IsDigit(static_cast<unsigned char>(literal[i])))
                return false;
            exponent = exponent * 10 + (literal[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    exponent -= fraction < 0 ? 0 : fraction;
    double v = static_cast<double>(value);
    if (value == 0 && exponent >= 309) {
        return false;
    } else if (value == 0 || exponent == 0) {
    } else if (exponent > 0 && exponent <= kExactTens) {
        v *= kTens[exponent];
    } else if (exponent < 0 && exponent >= -kExactTens) {
        v /= kTens[-exponent];
    } else if (exponent > kExactTens && exponent - kExactTens <= 15 &&
               v * kTens[exponent - kExactTens] < 9007199254740992.0) {
        v = v * kTens[exponent - kExactTens] * kTens[kExactTens]; // the first product exact
    } else {
        return false;
    }
    out = RoundScriptNumber(v);
    return true;
}

// Digits with an optional point and exponent, then blanks up to `end`. At least one digit must
// stand right at the start or right after it (".5" and "5." are numbers, "." is not).
bool ParseDecimal(const char* s, const char* end, double& out) {
    const char* p = s;
    bool digitFirst = p < end && IsDigit(static_cast<unsigned char>(p[0]));
    bool digitSecond = p + 1 < end && IsDigit(static_cast<unsigned char>(p[1]));
    if (!digitFirst && !digitSecond)
        return false;
    while (p < end && IsDigit(static_cast<unsigned char>(*p)))
        ++p;
    if (p < end && *p == '.')
        ++p;
    while (p < end && IsDigit(static_cast<unsigned char>(*p)))
        ++p;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !IsDigit(static_cast<unsigned char>(*p)))
            return false;
        while (p < end && IsDigit(static_cast<unsigned char>(*p)))
            ++p;
    }
    const char* numberEnd = p;
    while (p < end && IsSpace(static_cast<unsigned char>(*p)))
        ++p;
    if (p != end)
        return false;
    if (ReadExactly(std::string_view(s, static_cast<std::size_t>(numberEnd - s)), out))
        return true;
    std::string digits(s, numberEnd);
    if (!ReadBeyondDoubles(s, numberEnd, out))
        out = RoundScriptNumber(strtod_l(digits.c_str(), nullptr, CLocale()));
    return true;
}

} // namespace

double RoundScriptNumber(double value) {
    if (std::isnan(value))
        return value;
    if (value >= kFloatOverflow)
        return std::numeric_limits<double>::infinity();
    if (value <= -kFloatOverflow)
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>(static_cast<float>(value));
}

bool ScriptTextToNumber(const char* text, std::size_t length, double& out) {
    if (!text)
        return false;
    const void* zero = std::memchr(text, 0, length);
    const char* end = zero ? static_cast<const char*>(zero) : text + length;
    const char* p = text;
    while (p < end && IsSpace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    double value = 0;
    if (!ParseDecimal(p, end, value))
        return false;
    // The sign goes with the digits, before the power of ten: a NaN made there keeps its own.
    out = negative && !std::isnan(value) ? -value : value;
    return true;
}

bool ScriptLiteralToNumber(std::string_view literal, double& out) {
    for (char c : literal)
        if (IsSpace(static_cast<unsigned char>(c)))
            return false;
    return ParseDecimal(literal.data(), literal.data() + literal.size(), out);
}

std::size_t ScriptNumberToText(double value, char* buffer) {
    // Whole numbers below 10^15 are written as "%.16g" writes them, digit by digit: the commonest
    // case (keys made as "name" .. i) without the C library's general conversion.
    if (value >= 0 ? value < 1e15 : value > -1e15) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value))) {
            char digits[20];
            int count = 0;
            std::uint64_t u =
                whole < 0 ? static_cast<std::uint64_t>(-whole) : static_cast<std::uint64_t>(whole);
            do {
                digits[count++] = static_cast<char>('0' + u % 10);
                u /= 10;
            } while (u != 0);
            std::size_t n = 0;
            if (whole < 0)
                buffer[n++] = '-';
            while (count > 0)
                buffer[n++] = digits[--count];
            buffer[n] = 0;
            return n;
        }
    }
    // The decimal point of the "C" locale, whatever locale the process runs in.
    locale_t previous = uselocale(CLocale());
    int n = std::snprintf(buffer, kScriptNumberTextSize, "%.16g", value);
    uselocale(previous);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<std::size_t>(n) < kScriptNumberTextSize ? static_cast<std::size_t>(n)
                                                               : kScriptNumberTextSize - 1;
}

std::string ScriptNumberToText(double value) {
    char buffer[kScriptNumberTextSize];
    std::size_t n = ScriptNumberToText(value, buffer);
    return std::string(buffer, n);
}
