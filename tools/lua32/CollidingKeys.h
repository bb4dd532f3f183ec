// Keys that collide: texts of 8 bytes that all share one hash under the string hash the runtime
// had before it took a key per state (a fixed mix of the text's words, which anyone holding the
// program can invert), and random texts of the same length to set beside them. The tests and the
// benchmark show with them that the keyed hash spreads what the fixed one piled up.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lua32tools {

// The fixed hash, word for word as it was.
inline std::uint32_t FixedStringHash(std::string_view text) {
    auto load64 = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    auto load32 = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return static_cast<std::uint64_t>(w);
    };
    const char* p = text.data();
    const std::size_t length = text.size();
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ length;
    std::uint64_t w = 0;
    if (length >= 8) {
        const char* last = p + length - 8;
        for (; p < last; p += 8) {
            h = (h ^ load64(p)) * 0xff51afd7ed558ccdull;
            h ^= h >> 29;
        }
        w = load64(last);
    } else if (length >= 4) {
        w = load32(p) | (load32(p + length - 4) << 32);
    } else if (length > 0) {
        w = static_cast<unsigned char>(p[0]) |
            (static_cast<std::uint64_t>(static_cast<unsigned char>(p[length / 2])) << 8) |
            (static_cast<std::uint64_t>(static_cast<unsigned char>(p[length - 1])) << 16);
    }
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// `count` distinct texts of 8 bytes whose FixedStringHash is `target`. For 8 bytes the hash is
// x's two halves xored, x = (seed ^ word) * odd: each x whose halves xor to `target` gives one
// word by the odd factor's inverse.
inline std::vector<std::string> KeysOfOneFixedHash(std::size_t count, std::uint32_t target) {
    constexpr std::uint64_t kFactor = 0xc4ceb9fe1a85ec53ull;
    constexpr std::uint64_t kSeed = 0x9e3779b97f4a7c15ull ^ 8;
    std::uint64_t inverse = kFactor; // Newton's steps: each doubles the bits that are right
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - kFactor * inverse;
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::uint64_t i = 1; keys.size() < count; ++i) {
        const std::uint64_t x = (i << 32) | (target ^ static_cast<std::uint32_t>(i));
        const std::uint64_t word = (x * inverse) ^ kSeed;
        std::string key(8, '\0');
        std::memcpy(key.data(), &word, 8);
        keys.push_back(key);
    }
    return keys;
}

// `count` distinct texts of 8 random bytes, the same for the same `seed`.
inline std::vector<std::string> RandomKeys(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::unordered_set<std::string> seen;
    std::vector<std::string> keys;
    keys.reserve(count);
    while (keys.size() < count) {
        const std::uint64_t word = random();
        std::string key(8, '\0');
        std::memcpy(key.data(), &word, 8);
        if (seen.insert(key).second)
            keys.push_back(key);
    }
    return keys;
}

// A script that fills a table with `keys` (each "\ddd" escaped), `rounds` times, and prints the
// count of the last table's keys: what lua32run and the reference time side by side.
inline std::string KeysScript(const std::vector<std::string>& keys, int rounds) {
    std::string out = "keys = {\n";
    for (const std::string& key : keys) {
        out += '"';
        for (unsigned char c : key)
            out += "\\" + std::to_string(c);
        out += "\",\n";
    }
    out += "}\n"
           "n = getn(keys) rounds = " +
           std::to_string(rounds) +
           "\n"
           "while rounds > 0 do\n"
           "  t = {} i = 1\n"
           "  while i <= n do t[keys[i]] = i i = i + 1 end\n"
           "  rounds = rounds - 1\n"
           "end\n"
           "c = 0 k = next(t, nil)\n"
           "while k do c = c + 1 k = next(t, k) end\n"
           "print(c)\n";
    return out;
}

} // namespace lua32tools
