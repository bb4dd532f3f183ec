// Code written byte by byte, for the tests of the loader and the decoder.
#pragma once

#include <initializer_list>
#include <string>

namespace lua32::test {

// The bytes, each an int from 0 to 255, as a string.
inline std::string Code(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

} // namespace lua32::test
