// Script numbers: single-precision values carried in the interpreter's doubles, with the text
// conversions of the script language (decimal only, "%.16g" for output).
#pragma once

#include <cstddef>
#include <string>

// The nearest single-precision value, as a double; out-of-range values become infinities.
double RoundScriptNumber(double value);

// Reads text as the script language does: blanks, an optional sign, decimal digits with an
// optional point and exponent, blanks. No hexadecimal, no "inf" or "nan". The text ends at its
// first zero byte. The result is rounded to single precision.
bool ScriptTextToNumber(const char* text, std::size_t length, double& out);

// Reads a numeric literal of the source (digits, point, exponent; no sign, no blanks).
bool ScriptLiteralToNumber(const std::string& literal, double& out);

// "%.16g" of the value: 3 -> "3", 0.1f -> "0.1000000014901161", 1e16 -> "1e+16", -0 -> "-0".
std::string ScriptNumberToText(double value);
// The same into a caller's buffer of at least kScriptNumberTextSize bytes; returns the length.
constexpr std::size_t kScriptNumberTextSize = 40;
std::size_t ScriptNumberToText(double value, char* buffer);
