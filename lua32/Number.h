// The language's numbers and their text: single-precision values, read from text by the language's
// rules (decimal only) and written as "%.16g". The functions on doubles serve the compiler (and the
// layer of the game that carries numbers in doubles); the runtime's own, in the namespace, work on
// its floats.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The nearest single-precision value, as a double; out-of-range values become infinities.
double RoundScriptNumber(double value);

// Reads text as the script language does: blanks, an optional sign, decimal digits with an
// optional point and exponent, blanks. No hexadecimal, no "inf" or "nan". The text ends at its
// first zero byte. The result is rounded to single precision.
bool ScriptTextToNumber(const char* text, std::size_t length, double& out);

// Reads a numeric literal of the source (digits, point, exponent; no sign, no blanks).
bool ScriptLiteralToNumber(std::string_view literal, double& out);

// "%.16g" of the value: 3 -> "3", 0.1f -> "0.1000000014901161", 1e16 -> "1e+16", -0 -> "-0".
std::string ScriptNumberToText(double value);
// The same into a caller's buffer of at least kScriptNumberTextSize bytes; returns the length.
constexpr std::size_t kScriptNumberTextSize = 40;
std::size_t ScriptNumberToText(double value, char* buffer);

namespace lua32 {

// A text's number by the language's rules (ScriptTextToNumber), as the runtime holds it.
inline bool TextToNumber(std::string_view text, float& out) {
    double value = 0;
    if (!ScriptTextToNumber(text.data(), text.size(), value))
        return false;
    out = static_cast<float>(value);
    return true;
}

// "%.16g" of a number into a buffer of at least kScriptNumberTextSize bytes; returns the length.
inline std::size_t NumberToText(float value, char* buffer) {
    return ScriptNumberToText(static_cast<double>(value), buffer);
}

} // namespace lua32
