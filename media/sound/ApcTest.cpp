/*
 * Checks the APC decoder against hand-worked samples, and the encoder against the decoder. MakeApc
 * builds a file in memory; DecodeWhole and DecodeInCalls then take it through the one-shot and the
 * streaming interface, which must give the same samples. Further tests cover short data, small
 * output buffers, damaged headers, argument checks and use before initialisation. The round trips
 * encode generated tones and compare decoded frames with the error that the step size allows. The
 * fixture initialises the library before each test, since its initialised state is global.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "media/sound/Apc.h"
#include "tools/apc/ApcEncoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// The frame count goes into the header without regard to the length of the data, so a test can
// promise more samples than it supplies. Mono data holds two samples a byte, stereo data one frame
// a byte.
Bytes MakeApc(std::uint32_t frames, std::int32_t left, std::int32_t right, bool stereo, const Bytes& data,
              std::uint32_t rate = 22050) {
    Bytes apc = ApcHeader(frames, rate, left, right, stereo);
    apc.insert(apc.end(), data.begin(), data.end());
    return apc;
}

// Decodes a whole file into a buffer of exactly the reported size.
Samples DecodeWhole(const Bytes& apc) {
    std::uint32_t pcmSize = 0, rate = 0;
    std::int32_t stereo = 0;
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, so they fit only in
    // void functions.
    EXPECT_EQ(Apc_GetInfo(apc.data(), apc.size(), &pcmSize, &rate, &stereo), kApcOk);
    // Exactly the reported size, so that the sanitizer build catches a write past it.
    auto pcm = std::make_unique<std::int16_t[]>(pcmSize / 2 + (pcmSize == 0));
    EXPECT_EQ(Apc_Decode(apc.data(), apc.size(), pcm.get(), pcmSize), kApcOk);
    return Samples(pcm.get(), pcm.get() + pcmSize / 2);
}

// Decodes a stream in calls of the given frame counts, repeated until the frames run out.
Samples DecodeInCalls(const Bytes& apc, const std::vector<std::uint32_t>& calls) {
    ApcStreamState state;
    EXPECT_EQ(Apc_InitStream(apc.data(), apc.size(), &state), kApcOk);
    const std::uint32_t channels = state.stereo ? 2 : 1;
    Samples pcm(std::size_t{state.frames} * channels);
    std::int16_t* out = pcm.data();
    for (std::size_t i = 0; state.framesLeft > 0; ++i) {
        // Capped at the frames left, because asking for more is reported as a shortfall and the
        // loop expects none. With calls {1, 2, 3} a file of 7 frames is read as 1, 2, 3, 1.
        std::uint32_t n = std::min(calls[i % calls.size()], state.framesLeft);
        std::uint32_t shortfall = 12345;
        EXPECT_EQ(Apc_DecodeStream(&out, &state, n, &shortfall), kApcOk);
        EXPECT_EQ(shortfall, 0u);
    }
    EXPECT_EQ(out, pcm.data() + pcm.size());
    return pcm;
}

// SetUp runs before each test, so the one that resets the library does not leave the next without
// it.
class Apc : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Adpcm_Init(kAdpcmVersion), kApcOk); }
};

// Worked by hand from the IMA arithmetic: a mono file of odd length whose predictor runs past
// 32767 (the output wraps, the predictor goes on unclamped), and a stereo file wrapping below -32768.
const Bytes kMonoData = {0x07, 0x77, 0x77, 0x3F};
// High nibble first. From step 7, nibble 0 adds 0 and nibble 7 adds 0 + 7 + 3 + 1 = 11, giving
// 32511; the step grows to 16, where 7 adds 30. The sixth sample takes the predictor to 32740 +
// 293 = 33033, written as 33033 - 65536 = -32503. The seventh adds 294 to 33033, not to the
// wrapped value. The last low nibble is unused.
const Samples kMonoExpected = {32500, 32511, 32541, 32604, 32740, -32503, -32209};
const Bytes kStereoData = {0xF0, 0xE1, 0xD2, 0x9C, 0x44};
// The high nibble of each byte is the left sample, the low nibble the right. In 0xF0, F takes 11
// from -32700 and 0 leaves 100. The third left value is -32737 - 38 = -32775, written as 32761,
// and the fourth goes on from -32775 to -32790, written as 32746.
const Samples kStereoExpected = {-32711, 100, -32737, 101, 32761, 104, 32746, 97, -32749, 107};

TEST_F(Apc, DecodesWorkedExamplesExactly) {
    EXPECT_EQ(DecodeWhole(MakeApc(7, 32500, 0, false, kMonoData)), kMonoExpected);
    EXPECT_EQ(DecodeWhole(MakeApc(5, -32700, 100, true, kStereoData)), kStereoExpected);
    // A predictor of 32767 + 1000 is written as its low 16 bits, not saturated.
    EXPECT_EQ(DecodeWhole(MakeApc(1, 32767 + 1000, 0, false, {0x00})), Samples{-31769});
    // Stereo comes from flag bit 0 alone; the right predictor of a mono file is ignored.
    Bytes flags = MakeApc(5, -32700, 100, true, kStereoData);
    flags[28] = 0xFF;
    EXPECT_EQ(DecodeWhole(flags), kStereoExpected);
    EXPECT_EQ(DecodeWhole(MakeApc(7, 32500, -999, false, kMonoData)), kMonoExpected);
    EXPECT_TRUE(DecodeWhole(MakeApc(0, 5, 5, false, {})).empty());
}

TEST_F(Apc, ReportsSizeRateAndChannels) {
    struct Case {
        std::uint32_t frames;
        bool stereo;
        std::uint32_t rate;
        std::uint32_t pcmSize;
    };
    // The last case is the largest stereo file whose size fits: 0x3FFFFFFF frames of 4 bytes are
    // 0xFFFFFFFC. The files have no data after the header, so the answers must come from the
    // header alone.
    for (const Case& c : {Case{7, false, 22050, 14}, Case{5, true, 44100, 20}, Case{0, true, 11025, 0},
                          Case{0x3FFFFFFF, true, 1, 0xFFFFFFFC}}) {
        Bytes apc = MakeApc(c.frames, 0, 0, c.stereo, {}, c.rate);
        std::uint32_t pcmSize = 1, rate = 1;
        std::int32_t stereo = 7;
        EXPECT_EQ(Apc_GetInfo(apc.data(), apc.size(), &pcmSize, &rate, &stereo), kApcOk);
        EXPECT_EQ(pcmSize, c.pcmSize);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(stereo, c.stereo ? 1 : 0);
    }
}

TEST_F(Apc, StreamSplitAnywhereGivesTheWholeFileDecode) {
    const Bytes mono = MakeApc(7, 32500, 0, false, kMonoData);
    const Bytes stereo = MakeApc(5, -32700, 100, true, kStereoData);
    // Odd counts stop a mono stream between the two nibbles of a byte, so the state has to carry
    // the unread one into the next call.
    for (const auto& calls : std::vector<std::vector<std::uint32_t>>{{7}, {1, 2, 3}, {1}, {2}, {3, 1}}) {
        EXPECT_EQ(DecodeInCalls(mono, calls), kMonoExpected);
        EXPECT_EQ(DecodeInCalls(stereo, calls), kStereoExpected);
    }
    // A call of zero frames changes nothing.
    ApcStreamState state;
    ASSERT_EQ(Apc_InitStream(mono.data(), mono.size(), &state), kApcOk);
    std::int16_t sample = 0;
    std::int16_t* out = &sample;
    // The shortfall pointer is optional here. One mono frame leaves the stream in the middle of a
    // byte, where a zero-frame call that wrongly fetched or dropped a nibble would show.
    ASSERT_EQ(Apc_DecodeStream(&out, &state, 1, nullptr), kApcOk);
    const ApcStreamState before = state;
    std::uint32_t shortfall = 99;
    EXPECT_EQ(Apc_DecodeStream(&out, &state, 0, &shortfall), kApcOk);
    EXPECT_EQ(shortfall, 0u);
    EXPECT_EQ(out, &sample + 1);
    EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
    // Phase 1 goes with a held byte, 0x07, whose low nibble is still to be decoded.
    EXPECT_EQ(state.phase, 1);
    EXPECT_EQ(state.heldByte, 0x07);
    // Nibble 0 lowers the step index by one, but it stops at 0, so the step stays 7.
    EXPECT_EQ(state.leftIndex, 0);
    EXPECT_EQ(state.leftStep, 7);
}

TEST_F(Apc, StreamReportsShortfallPastTheLastFrame) {
    const Bytes apc = MakeApc(7, 32500, 0, false, kMonoData);
    ApcStreamState state;
    ASSERT_EQ(Apc_InitStream(apc.data(), apc.size(), &state), kApcOk);
    Samples pcm(10, 0x5555);
    std::int16_t* out = pcm.data();
    std::uint32_t shortfall = 0;
    ASSERT_EQ(Apc_DecodeStream(&out, &state, 4, &shortfall), kApcOk);
    EXPECT_EQ(shortfall, 0u);
    // Three frames are left after the first call; asking for 6 gives those 3 and a shortfall of 6
    // - 3 = 3, still with kApcOk.
    ASSERT_EQ(Apc_DecodeStream(&out, &state, 6, &shortfall), kApcOk);
    EXPECT_EQ(shortfall, 3u);
    EXPECT_EQ(state.framesLeft, 0u);
    EXPECT_EQ(out, pcm.data() + 7);
    ASSERT_EQ(Apc_DecodeStream(&out, &state, 6, &shortfall), kApcOk);
    EXPECT_EQ(shortfall, 6u);
    EXPECT_EQ(out, pcm.data() + 7);
    EXPECT_EQ(Samples(pcm.begin(), pcm.begin() + 7), kMonoExpected);
    EXPECT_EQ(Samples(pcm.begin() + 7, pcm.end()), Samples(3, 0x5555));
}

// A frame count that promises more data than there is: the decoders read only the bytes they were
// given (the sanitizer build catches any read past them), decode what is there, and say so.
TEST_F(Apc, DataShorterThanTheFrameCountIsNeverReadPast) {
    // Three bytes hold 6 of the 1000 mono samples promised.
    const Bytes apc = MakeApc(1000, 32500, 0, false, Bytes(kMonoData.begin(), kMonoData.begin() + 3));
    const Samples head(kMonoExpected.begin(), kMonoExpected.begin() + 6);

    Samples whole = DecodeWhole(apc);
    ASSERT_EQ(whole.size(), 1000u);
    EXPECT_EQ(Samples(whole.begin(), whole.begin() + 6), head);
    EXPECT_EQ(Samples(whole.begin() + 6, whole.end()), Samples(994, 0)) << "the missing frames are silence";

    ApcStreamState state;
    ASSERT_EQ(Apc_InitStream(apc.data(), apc.size(), &state), kApcOk);
    Samples pcm(100, 0x5555);
    std::int16_t* out = pcm.data();
    std::uint32_t shortfall = 0;
    ASSERT_EQ(Apc_DecodeStream(&out, &state, 100, &shortfall), kApcOk);
    EXPECT_EQ(shortfall, 94u);
    EXPECT_EQ(out, pcm.data() + 6);
    // The frame count goes down by what was decoded, not by what was asked: 1000 - 6 = 994. The
    // stream can therefore go on when more data arrives.
    EXPECT_EQ(state.framesLeft, 994u);
    EXPECT_EQ(Samples(pcm.begin(), pcm.begin() + 6), head);
    // Unlike the one-shot decoder, the stream leaves the missing part of the output unwritten.
    EXPECT_EQ(pcm[6], 0x5555);

    // The sound callbacks point the stream at each new block of data they read.
    const Bytes next = {0x3F};
    // Only the data pointers change; predictor, step index and frame count carry on, so the high
    // nibble 3 of the new byte gives the seventh sample of the worked example.
    state.data = next.data();
    state.dataEnd = next.data() + next.size();
    ASSERT_EQ(Apc_DecodeStream(&out, &state, 1, &shortfall), kApcOk);
    EXPECT_EQ(shortfall, 0u);
    EXPECT_EQ(pcm[6], kMonoExpected[6]);

    // Pointed at no data, it decodes only the low nibble of the byte it holds.
    state.data = nullptr;
    state.dataEnd = nullptr;
    // The low nibble F gives one sample, so 5 - 1 = 4 are missing; the next call finds nothing and
    // misses all 5.
    ASSERT_EQ(Apc_DecodeStream(&out, &state, 5, &shortfall), kApcOk);
    EXPECT_EQ(shortfall, 4u);
    ASSERT_EQ(Apc_DecodeStream(&out, &state, 5, &shortfall), kApcOk);
    EXPECT_EQ(shortfall, 5u);
    EXPECT_EQ(out, pcm.data() + 8);
}

TEST_F(Apc, WholeDecodeStaysWithinTheOutputItIsGiven) {
    const Bytes apc = MakeApc(5, -32700, 100, true, kStereoData);
    Samples pcm(8, 0x5555); // 14 bytes given: 3 frames and a half; the last sample guards
    ASSERT_EQ(Apc_Decode(apc.data(), apc.size(), pcm.data(), 14), kApcOk);
    EXPECT_EQ(Samples(pcm.begin(), pcm.begin() + 6),
              Samples(kStereoExpected.begin(), kStereoExpected.begin() + 6));
    EXPECT_EQ(pcm[6], 0) << "the half frame is silence";
    EXPECT_EQ(pcm[7], 0x5555);
}

TEST_F(Apc, RefusesDamagedHeadersAndMissingArguments) {
    const Bytes good = MakeApc(7, 32500, 0, false, kMonoData);
    // Bytes to write over a good file at an offset, and the code expected. The length is given
    // because one of the replacements contains a zero byte.
    struct Case {
        const char* name;
        std::size_t offset;
        const char* bytes;
        std::size_t length;
        int code;
    };
    const Case damaged[] = {
        {"magic in lower case", 0, "tarn_apc", 8, kApcNotApcFile},
        {"one magic byte", 7, "c", 1, kApcNotApcFile},
        {"version 1.50", 8, "1.50", 4, kApcBadFileVersion},
        {"version 1.2 and a zero", 8, "1.2\0", 4, kApcBadFileVersion},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        Bytes apc = good;
        std::memcpy(apc.data() + c.offset, c.bytes, c.length);
        std::uint32_t pcmSize = 77, rate = 77;
        std::int32_t stereo = 77;
        EXPECT_EQ(Apc_GetInfo(apc.data(), apc.size(), &pcmSize, &rate, &stereo), c.code);
        EXPECT_EQ(pcmSize + rate + static_cast<std::uint32_t>(stereo), 3 * 77u)
            << "outputs written on failure";
        ApcStreamState state;
        EXPECT_EQ(Apc_InitStream(apc.data(), apc.size(), &state), c.code);
    }

    std::uint32_t u = 0;
    std::int32_t s = 0;
    ApcStreamState state;
    EXPECT_EQ(Apc_GetInfo(good.data(), kApcHeaderSize - 1, &u, &u, &s), kApcNotApcFile);
    EXPECT_EQ(Apc_InitStream(good.data(), kApcHeaderSize - 1, &state), kApcNotApcFile);
    EXPECT_EQ(Apc_Decode(good.data(), kApcHeaderSize - 1, &s, 4), kApcNotApcFile);
    // A frame count whose PCM size does not fit 32 bits.
    Bytes huge = MakeApc(0x40000000, 0, 0, true, {});
    // 0x40000000 stereo frames of 4 bytes need 2^32 bytes, one frame more than the largest size
    // accepted in the test of reported sizes.
    EXPECT_EQ(Apc_GetInfo(huge.data(), huge.size(), &u, &u, &s), kApcNotApcFile);

    // Argument checks, in the library's order.
    EXPECT_EQ(Apc_GetInfo(nullptr, 0, nullptr, nullptr, nullptr), kApcBufferNull);
    EXPECT_EQ(Apc_GetInfo(good.data(), good.size(), nullptr, nullptr, nullptr), kApcPcmSizeNull);
    EXPECT_EQ(Apc_GetInfo(good.data(), good.size(), &u, nullptr, nullptr), kApcFrequencyNull);
    EXPECT_EQ(Apc_GetInfo(good.data(), good.size(), &u, &u, nullptr), kApcStereoNull);
    EXPECT_EQ(Apc_InitStream(nullptr, 0, nullptr), kApcBufferNull);
    EXPECT_EQ(Apc_InitStream(good.data(), good.size(), nullptr), kApcStreamNull);
    EXPECT_EQ(Apc_Decode(nullptr, 0, nullptr, 0), kApcBufferNull);
    Bytes zeroed = good;
    // With the first four bytes zero, Apc_Decode answers kApcPcmSizeZero, not the kApcNotApcFile
    // that the damaged magic above gives.
    std::memset(zeroed.data(), 0, 4);
    EXPECT_EQ(Apc_Decode(zeroed.data(), zeroed.size(), nullptr, 0), kApcPcmSizeZero);
    EXPECT_EQ(Apc_Decode(good.data(), good.size(), nullptr, 14), kApcBufferNull);
    std::int16_t* none = nullptr;
    EXPECT_EQ(Apc_DecodeStream(nullptr, &state, 1, &u), kApcPcmSizeZero);
    EXPECT_EQ(Apc_DecodeStream(&none, &state, 1, &u), kApcPcmSizeZero);
    std::int16_t sample;
    std::int16_t* out = &sample;
    EXPECT_EQ(Apc_DecodeStream(&out, nullptr, 1, &u), kApcBufferNull);
}

TEST_F(Apc, EverythingWaitsForInitialisationWithTheRightVersion) {
    // Undoes the initialisation made by SetUp. The wrong version must fail without counting as
    // one, so the four calls after it still report kApcNotInitialised.
    Adpcm_ResetForTest();
    EXPECT_EQ(Adpcm_Init(181), kApcWrongVersion);
    const Bytes apc = MakeApc(7, 32500, 0, false, kMonoData);
    std::uint32_t u = 0;
    std::int32_t s = 0;
    std::int16_t pcm[7];
    std::int16_t* out = pcm;
    ApcStreamState state;
    EXPECT_EQ(Apc_GetInfo(apc.data(), apc.size(), &u, &u, &s), kApcNotInitialised);
    EXPECT_EQ(Apc_Decode(apc.data(), apc.size(), pcm, sizeof pcm), kApcNotInitialised);
    EXPECT_EQ(Apc_InitStream(apc.data(), apc.size(), &state), kApcNotInitialised);
    EXPECT_EQ(Apc_DecodeStream(&out, &state, 1, &u), kApcNotInitialised);
    EXPECT_EQ(Adpcm_Init(kAdpcmVersion), kApcOk);
    EXPECT_EQ(Apc_GetInfo(apc.data(), apc.size(), &u, &u, &s), kApcOk);
}

TEST_F(Apc, KeepsTheLibraryTexts) {
    EXPECT_STREQ(Apc_ErrorText(kApcOk), "The request completed successfully.");
    EXPECT_STREQ(Apc_ErrorText(kApcNotInitialised), "You must call Adpcm_Init() first.");
    EXPECT_STREQ(Apc_ErrorText(kApcNotApcFile), "File is not a valid APC file.");
    EXPECT_STREQ(Apc_ErrorText(kApcOutTextNull), "szOutStr parameter must not be NULL.");
    EXPECT_STREQ(Apc_ErrorText(kApcCodeCount), "Unknown ErrorCode parameter");
    EXPECT_STREQ(Apc_ErrorText(-1), "Unknown ErrorCode parameter");
}

// --- Round trips through our encoder ---

// A tone with a rising pitch, then `silence` zero samples.
Samples Signal(std::size_t sounding, std::size_t silence, double amplitude, double hz) {
    Samples s;
    for (std::size_t i = 0; i < sounding; ++i) {
        // The factor (1 + t) in the phase makes the pitch hz * (1 + 2t): 300 Hz rises to about 409
        // Hz over 4001 samples. Amplitudes beyond 32767 would not fit the 16-bit sample.
        const double t = static_cast<double>(i) / 22050.0;
        s.push_back(
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * t * (1 + t)))));
    }
    s.insert(s.end(), silence, 0);
    return s;
}

// Both channels need the same length: the loop runs over the left one and indexes the right with
// it.
Samples Interleave(const Samples& left, const Samples& right) {
    Samples s;
    for (std::size_t i = 0; i < left.size(); ++i) {
        s.push_back(left[i]);
        s.push_back(right[i]);
    }
    return s;
}

// The 4-bit quantiser's bound: from the previous sample, a change within the largest step the
// current step size allows comes out within an eighth of the step (plus one for the truncated
// shifts); a larger change comes out as that largest step toward the target. Near full scale the
// nearest choice may leave 16 bits, which the decoder would wrap: the encoder takes the next one
// inside, within a quarter step.
void ExpectWithinAdpcmBound(const Samples& input, const Bytes& apc, int channels) {
    ApcStreamState state;
    ASSERT_EQ(Apc_InitStream(apc.data(), apc.size(), &state), kApcOk);
    ASSERT_EQ(state.frames, input.size() / channels);
    std::int32_t previous[2] = {state.leftPredictor, state.rightPredictor};
    std::int16_t frame[2];
    int failures = 0;
    for (std::size_t f = 0; f < state.frames && failures < 5; ++f) {
        // Read before the call, because decoding a frame moves the step on to the one for the next
        // frame.
        const std::int32_t steps[2] = {state.leftStep, state.rightStep};
        std::int16_t* out = frame;
        std::uint32_t shortfall = 1;
        ASSERT_EQ(Apc_DecodeStream(&out, &state, 1, &shortfall), kApcOk);
        ASSERT_EQ(shortfall, 0u);
        for (int c = 0; c < channels; ++c) {
            const std::int32_t s = steps[c];
            // The change made by code 7, the sum of all its parts: step 16 gives 2 + 16 + 8 + 4 =
            // 30.
            const std::int32_t largest = (s >> 3) + s + (s >> 1) + (s >> 2);
            const std::int32_t target = input[f * channels + c];
            const std::int32_t change = target - previous[c];
            const std::int32_t got = frame[c];
            // With step 16 the usual tolerance is 2 + 1 = 3, and near full scale 4 + 2 = 6.
            const std::int32_t nearest = (s >> 3) + 1;
            const bool nearFullScale = target + nearest > 32767 || target - nearest < -32768;
            if (std::abs(change) <= largest) {
                if (std::abs(got - target) > (nearFullScale ? (s >> 2) + 2 : nearest)) {
                    ADD_FAILURE() << "frame " << f << " channel " << c << ": " << got << " for " << target
                                  << " with step " << s;
                    ++failures;
                }
            } else if (got != previous[c] + (change > 0 ? largest : -largest)) {
                ADD_FAILURE() << "frame " << f << " channel " << c << ": overload gave " << got;
                ++failures;
            }
            // The decoder's output, not the input, is the base of the next change, so quantising
            // errors do not add up.
            previous[c] = got;
        }
    }
}

TEST_F(Apc, EncoderOutputDecodesWithinTheAdpcmBound) {
    struct Case {
        const char* name;
        Samples samples;
        int channels;
    };
    const Case cases[] = {
        {"mono, odd length", Signal(4001, 0, 16000, 300), 1},
        {"mono, full scale", Signal(3000, 0, 32767, 1500), 1},
        {"stereo, odd length", Interleave(Signal(2999, 0, 12000, 440), Signal(2999, 0, -20000, 90)), 2},
        {"one frame", Samples{-1234}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes apc = ApcEncode(c.samples, c.channels, 22050);
        const std::size_t frames = c.samples.size() / c.channels;
        // Stereo takes one byte a frame, mono half a byte rounded up: 4001 samples give 2001
        // bytes.
        EXPECT_EQ(apc.size(), kApcHeaderSize + (c.channels == 2 ? frames : (frames + 1) / 2));
        EXPECT_EQ(DecodeWhole(apc).size(), c.samples.size());
        ExpectWithinAdpcmBound(c.samples, apc, c.channels);
        EXPECT_EQ(DecodeInCalls(apc, {689}), DecodeWhole(apc));
    }
}

TEST_F(Apc, ASilentTailDecodesToExactSilence) {
    // Both channels are 3501 frames long, as Interleave needs: 2000 + 1501 and 1000 + 2501.
    const Samples left = Signal(2000, 1501, 30000, 700);
    const Samples right = Signal(1000, 2501, 8000, 200);
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const Samples input = channels == 1 ? left : Interleave(left, right);
        const Samples pcm = DecodeWhole(ApcEncode(input, channels, 22050));
        ASSERT_EQ(pcm.size(), input.size());
        // Once the step has shrunk back to its smallest, every silent sample is exactly zero.
        const std::size_t settled = (2000 + 200) * channels;
        EXPECT_EQ(Samples(pcm.begin() + settled, pcm.end()), Samples(pcm.size() - settled, 0));
    }
}

} // namespace
