/*
 * Writes the header and then one 4-bit code per sample, each chosen by trying all sixteen and
 * keeping the one that decodes closest. EncodeSample advances its Channel just as decoding would,
 * so errors do not build up unseen, but samples must be encoded in playing order. Stereo uses two
 * independent Channel states, mono one.
 */
#include "tools/apc/ApcEncoder.h"

#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

// The encoder keeps its own copy of the IMA tables and of the decoder's arithmetic, so that a test
// of the two against each other checks both.
constexpr std::int32_t kSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::int32_t kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr char kMagic[] = "TARN_APC";
constexpr char kVersion[] = "1.20";
constexpr std::uint32_t kStereoFlag = 1;

struct Channel {
    std::int64_t predictor;
    int index;
};

// Each term is shifted on its own, so the rounding down happens per term: step 7 with nibble 5
// gives 0 + 7 + 1 = 8. Bit 3 is the sign.
std::int64_t Difference(std::int32_t step, int nibble) {
    std::int64_t diff = step >> 3;
    if (nibble & 4)
        diff += step;
    if (nibble & 2)
        diff += step >> 1;
    if (nibble & 1)
        diff += step >> 2;
    return (nibble & 8) ? -diff : diff;
}

// The nibble whose decoded sample lies nearest the target. The decoder does not clamp, so only
// nibbles that keep the predictor within 16 bits are candidates (one of 0 and 8 always does).
int EncodeSample(Channel& c, std::int32_t target) {
    const std::int32_t step = kSteps[c.index];
    int best = -1;
    std::int64_t bestError = std::numeric_limits<std::int64_t>::max();
    for (int nibble = 0; nibble < 16; ++nibble) {
        const std::int64_t next = c.predictor + Difference(step, nibble);
        if (next < std::numeric_limits<std::int16_t>::min() ||
            next > std::numeric_limits<std::int16_t>::max())
            continue;
        const std::int64_t error = std::llabs(next - target);
        // Strictly less, so the lowest nibble wins a tie. At step 7, nibbles 0 and 8 both change
        // nothing, and 0 is taken.
        if (error < bestError) {
            bestError = error;
            best = nibble;
        }
    }
    c.predictor += Difference(step, best);
    // The sign bit does not affect the step. From index 0, nibble 7 moves to index 8, where the
    // step is 16; small codes move down by one. The limits below keep the index inside kSteps.
    c.index += kIndexAdjust[best & 7];
    if (c.index < 0)
        c.index = 0;
    if (c.index > 88)
        c.index = 88;
    return best;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

std::vector<std::uint8_t> ApcHeader(std::uint32_t frames, std::uint32_t rate, std::int32_t leftPredictor,
                                    std::int32_t rightPredictor, bool stereo) {
    std::vector<std::uint8_t> out;
    out.reserve(32);
    // The string views leave out the terminating zeros, so the texts take 8 + 4 bytes, and the
    // five words after them bring the header to 32.
    for (std::string_view text : {std::string_view(kMagic), std::string_view(kVersion)})
        for (char c : text)
            out.push_back(static_cast<std::uint8_t>(c));
    PutU32(out, frames);
    PutU32(out, rate);
    PutU32(out, static_cast<std::uint32_t>(leftPredictor));
    PutU32(out, static_cast<std::uint32_t>(rightPredictor));
    PutU32(out, stereo ? kStereoFlag : 0);
    return out;
}

std::vector<std::uint8_t> ApcEncode(const std::vector<std::int16_t>& samples, int channels,
                                    std::uint32_t rate) {
    // Any channel count other than 2 is handled as mono.
    const bool stereo = channels == 2;
    const std::size_t frames = samples.size() / (stereo ? 2 : 1);
    // The first sample is still encoded as a nibble, though the predictor already equals it; at
    // step 7 nibble 0 adds nothing, so it decodes exactly. Empty input gives zero predictors and a
    // header alone.
    Channel left{frames ? samples[0] : 0, 0};
    Channel right{frames && stereo ? samples[1] : 0, 0};

    std::vector<std::uint8_t> out =
        ApcHeader(static_cast<std::uint32_t>(frames), rate, static_cast<std::int32_t>(left.predictor),
                  static_cast<std::int32_t>(right.predictor), stereo);

    if (stereo) {
        for (std::size_t f = 0; f < frames; ++f) {
            // One byte holds one frame, left in the high nibble and right in the low.
            const int high = EncodeSample(left, samples[2 * f]);
            const int low = EncodeSample(right, samples[2 * f + 1]);
            out.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
        return out;
    }
    // One byte holds two successive samples, the earlier in the high nibble. It must be encoded
    // first, because both calls advance the same state. Three samples take two bytes.
    for (std::size_t f = 0; f < frames; f += 2) {
        const int high = EncodeSample(left, samples[f]);
        // An odd count leaves the last low nibble unused.
        const int low = f + 1 < frames ? EncodeSample(left, samples[f + 1]) : 0;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}
