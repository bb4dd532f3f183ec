/*
 * Decodes APC files, 4-bit IMA ADPCM behind a 32-byte header, into 16-bit samples. Adpcm_Init must
 * succeed first, since the other calls except Apc_ErrorText check the shared flag it sets.
 * Apc_Decode converts a file in one call, while Apc_InitStream and Apc_DecodeStream keep the
 * position and channel state in a caller's ApcStreamState between calls. Both ways limit the frame
 * count up front and then share DecodeFrames, which does no bounds checks itself.
 */
#include "media/sound/Apc.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

const std::int32_t kImaStepTable[kImaStepCount] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the low three bits of a nibble. Small differences move one step down the table and
// large ones up to eight steps up, so the step size follows the loudness of the signal.
const std::int32_t kImaIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

namespace {

constexpr char kApcMagic[8] = {'T', 'A', 'R', 'N', '_', 'A', 'P', 'C'};
constexpr int kApcVersionMajor = 1;
constexpr int kApcVersionMinor = 20;
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kFramesOffset = 12;
constexpr std::size_t kRateOffset = 16;
constexpr std::size_t kLeftPredictorOffset = 20;
constexpr std::size_t kRightPredictorOffset = 24;
constexpr std::size_t kFlagsOffset = 28;
constexpr std::uint32_t kStereoFlag = 1;
constexpr std::int32_t kMaxIndex = kImaStepCount - 1;

// Indexed by result code, so the order must match the kApc constants in the header.
const char* const kErrorTexts[kApcCodeCount] = {
    "The request completed successfully.",
    "Wrong Adpcm library version.",
    "You must call Adpcm_Init() first.",
    "PcmSize parameter must be even (Pcm samples are 16 bits).",
    "PcmSize parameter must not be 0.",
    "PcmSize parameter must not be NULL.",
    "AdpcmBuf parameter must not be NULL.",
    "Frequency parameter must not be NULL.",
    "AdpcmSize parameter must not be 0.",
    "AdpcmSize parameter must not be NULL.",
    "AdpcmBuf parameter must not be NULL.",
    "fStereo parameter must not be NULL.",
    "StreamDatas parameter must not be NULL.",
    "File is not a valid APC file.",
    "Invalid APC file version.",
    "Unknown ErrorCode parameter",
    "szOutStr parameter must not be NULL.",
};

std::atomic<bool> gInitialised{false};

// Putting the value together byte by byte works at any alignment and in either host byte order: 44
// AC 00 00 in hex gives 44100.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Header {
    std::uint32_t frames;
    std::uint32_t rate;
    std::int32_t leftPredictor;
    std::int32_t rightPredictor;
    bool stereo;
};

// Reads up to byte 31, so the caller must first make sure that kApcHeaderSize bytes are there.
Header ReadHeader(const std::uint8_t* apc) {
    Header h;
    h.frames = ReadU32(apc + kFramesOffset);
    h.rate = ReadU32(apc + kRateOffset);
    h.leftPredictor = static_cast<std::int32_t>(ReadU32(apc + kLeftPredictorOffset));
    h.rightPredictor = static_cast<std::int32_t>(ReadU32(apc + kRightPredictorOffset));
    h.stereo = (ReadU32(apc + kFlagsOffset) & kStereoFlag) != 0;
    return h;
}

// The size is tested first, which keeps both memcmp calls inside the buffer.
int CheckHeader(const std::uint8_t* apc, std::size_t size) {
    if (size < kApcHeaderSize || std::memcmp(apc + kMagicOffset, kApcMagic, sizeof kApcMagic) != 0)
        return kApcNotApcFile;
    // Gives "1.20". The comparison takes just those four characters, as the file has no terminator
    // after them.
    char version[8];
    std::snprintf(version, sizeof version, "%1d.%02d", kApcVersionMajor, kApcVersionMinor);
    if (std::memcmp(apc + kVersionOffset, version, 4) != 0)
        return kApcBadFileVersion;
    return kApcOk;
}

// One channel's decoder. The predictor is 32 bits and never clamped: it wraps as a 32-bit register
// does, and the sample is its low 16 bits.
struct Channel {
    std::uint32_t predictor;
    std::int32_t index;
};

// Adds step/8 plus step, step/2 and step/4 for bits 2, 1 and 0; bit 3 makes the sum negative.
// Nibble 5 at index 0 has step 7: 0 + 7 + 1 = 8, and the index moves to 4. Nibble 13 gives -8
// instead. Each 0u - bit is a mask of all ones or all zeros, which saves a branch.
inline std::int16_t DecodeNibble(Channel& c, std::uint32_t nibble) {
    const std::uint32_t step = static_cast<std::uint32_t>(kImaStepTable[c.index]);
    std::uint32_t diff = step >> 3;
    diff += (0u - ((nibble >> 2) & 1u)) & step;
    diff += (0u - ((nibble >> 1) & 1u)) & (step >> 1);
    diff += (0u - (nibble & 1u)) & (step >> 2);
    const std::uint32_t negative = 0u - ((nibble >> 3) & 1u);
    // Flipping the bits and adding one negates diff when the mask is all ones; with a zero mask
    // diff is unchanged. Unsigned arithmetic keeps the wrap well defined.
    c.predictor += (diff ^ negative) - negative;
    c.index = std::clamp(c.index + kImaIndexAdjust[nibble & 7u], 0, kMaxIndex);
    return static_cast<std::int16_t>(c.predictor);
}

// Copies bytes so that the output need not be aligned for 16-bit writes.
inline void Put(std::uint8_t*& out, std::int16_t sample) {
    std::memcpy(out, &sample, sizeof sample);
    out += sizeof sample;
}

struct Cursor {
    const std::uint8_t* data;
    std::int32_t phase;
    std::uint8_t heldByte;
};

// Decodes `count` frames; the caller has made sure the data holds them.
void DecodeFrames(Channel& left, Channel& right, bool stereo, Cursor& cur, std::uint32_t count,
                  std::uint8_t* out) {
    const std::uint8_t* data = cur.data;
    // In stereo a byte is one whole frame, left in the high nibble and right in the low one, so no
    // nibble is ever held over.
    if (stereo) {
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t byte = *data++;
            Put(out, DecodeNibble(left, byte >> 4));
            Put(out, DecodeNibble(right, byte & 15u));
        }
        cur.data = data;
        return;
    }
    std::uint32_t k = 0;
    std::uint32_t held = cur.heldByte;
    // An earlier call stopped in the middle of a byte. Its low nibble comes first and uses no new
    // data.
    if (cur.phase == 1 && count > 0) {
        Put(out, DecodeNibble(left, held & 15u));
        cur.phase = 0;
        ++k;
    }
    for (; k + 2 <= count; k += 2) {
        held = *data++;
        Put(out, DecodeNibble(left, held >> 4));
        Put(out, DecodeNibble(left, held & 15u));
    }
    // An odd frame is left: it takes the high nibble and leaves the low one for the next call.
    // Three frames from phase 0 read two bytes and end in phase 1.
    if (k < count) {
        held = *data++;
        Put(out, DecodeNibble(left, held >> 4));
        cur.phase = 1;
    }
    cur.heldByte = static_cast<std::uint8_t>(held);
    cur.data = data;
}

// Frames that `bytes` of ADPCM data hold, with a pending low nibble for mono.
std::uint64_t FramesInData(bool stereo, std::uint64_t bytes, bool pendingNibble) {
    return stereo ? bytes : bytes * 2 + (pendingNibble ? 1 : 0);
}

} // namespace

// A wrong version leaves the flag as it was, so an earlier successful call still counts.
int Adpcm_Init(std::int32_t version) {
    if (version != kAdpcmVersion)
        return kApcWrongVersion;
    gInitialised = true;
    return kApcOk;
}

void Adpcm_ResetForTest() {
    gInitialised = false;
}

int Apc_GetInfo(const void* apc, std::size_t size, std::uint32_t* pcmSize, std::uint32_t* rate,
                std::int32_t* stereo) {
    if (!gInitialised)
        return kApcNotInitialised;
    if (!apc)
        return kApcBufferNull;
    if (!pcmSize)
        return kApcPcmSizeNull;
    if (!rate)
        return kApcFrequencyNull;
    if (!stereo)
        return kApcStereoNull;
    const auto* bytes = static_cast<const std::uint8_t*>(apc);
    if (int code = CheckHeader(bytes, size); code != kApcOk)
        return code;
    const Header h = ReadHeader(bytes);
    // The PCM size is a 32-bit value: a frame count too large for it is no real file.
    const std::uint64_t pcm = std::uint64_t{h.frames} * (h.stereo ? 4 : 2);
    // For example, 3,000,000,000 mono frames would need 6,000,000,000 bytes, more than 32 bits can
    // hold.
    if (pcm > UINT32_MAX)
        return kApcNotApcFile;
    *pcmSize = static_cast<std::uint32_t>(pcm);
    *rate = h.rate;
    *stereo = h.stereo ? 1 : 0;
    return kApcOk;
}

int Apc_Decode(const void* apc, std::size_t size, void* pcm, std::size_t pcmSize) {
    if (!gInitialised)
        return kApcNotInitialised;
    if (!apc)
        return kApcBufferNull;
    const auto* bytes = static_cast<const std::uint8_t*>(apc);
    if (size < kApcHeaderSize)
        return kApcNotApcFile;
    if (ReadU32(bytes) == 0)
        return kApcPcmSizeZero;
    if (!pcm)
        return kApcBufferNull;

    const Header h = ReadHeader(bytes);
    const std::uint64_t frameBytes = h.stereo ? 4 : 2;
    const std::uint64_t wanted = std::min<std::uint64_t>(h.frames, pcmSize / frameBytes);
    const std::uint64_t inData = FramesInData(h.stereo, size - kApcHeaderSize, false);
    // The smallest of three limits: frames in the header, room in the output and data present. A
    // stereo file of 100 frames with 40 data bytes and a 200-byte output has room for 50 frames
    // but decodes 40.
    const auto count = static_cast<std::uint32_t>(std::min(wanted, inData));

    Channel left{static_cast<std::uint32_t>(h.leftPredictor), 0};
    Channel right{static_cast<std::uint32_t>(h.rightPredictor), 0};
    Cursor cur{bytes + kApcHeaderSize, 0, 0};
    auto* out = static_cast<std::uint8_t*>(pcm);
    DecodeFrames(left, right, h.stereo, cur, count, out);
    // What the data could not fill is silence rather than whatever the buffer held.
    const std::uint64_t filled = std::uint64_t{count} * frameBytes;
    const std::uint64_t promised = std::min<std::uint64_t>(pcmSize, std::uint64_t{h.frames} * frameBytes);
    // In that example 160 bytes are filled and 200 promised, so the last 40 are cleared. Output
    // beyond the header's frame count is left alone.
    if (promised > filled)
        std::memset(out + filled, 0, static_cast<std::size_t>(promised - filled));
    return kApcOk;
}

int Apc_InitStream(const void* apc, std::size_t size, ApcStreamState* state) {
    if (!gInitialised)
        return kApcNotInitialised;
    if (!apc)
        return kApcBufferNull;
    if (!state)
        return kApcStreamNull;
    const auto* bytes = static_cast<const std::uint8_t*>(apc);
    if (int code = CheckHeader(bytes, size); code != kApcOk)
        return code;
    const Header h = ReadHeader(bytes);
    state->stereo = h.stereo ? 1 : 0;
    // The stream points into the caller's buffer and copies nothing, so the buffer must stay alive
    // while the stream reads from it.
    state->data = bytes + kApcHeaderSize;
    state->dataEnd = bytes + size;
    state->phase = 0;
    state->rate = h.rate;
    state->frames = h.frames;
    state->framesLeft = h.frames;
    state->leftPredictor = h.leftPredictor;
    state->rightPredictor = h.rightPredictor;
    state->leftIndex = 0;
    state->rightIndex = 0;
    state->leftStep = kImaStepTable[0];
    state->rightStep = kImaStepTable[0];
    state->heldByte = 0;
    return kApcOk;
}

int Apc_DecodeStream(std::int16_t** out, ApcStreamState* state, std::uint32_t frames,
                     std::uint32_t* shortfall) {
    if (!gInitialised)
        return kApcNotInitialised;
    if (!out || !*out)
        return kApcPcmSizeZero;
    if (!state)
        return kApcBufferNull;

    const bool stereo = state->stereo != 0;
    const bool pending = !stereo && state->phase == 1;
    std::uint64_t bytes = 0;
    // With no data, or none left, bytes stays 0, and a held low nibble can still give one mono
    // frame.
    if (state->data && state->dataEnd > state->data)
        bytes = static_cast<std::uint64_t>(state->dataEnd - state->data);
    const std::uint64_t available = FramesInData(stereo, bytes, pending);
    // Mono with a held nibble and 2 bytes left has 5 frames available. A request for 10 then
    // decodes 5 and reports a shortfall of 5.
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>({frames, state->framesLeft, available}));

    // Indexes outside the table are clamped, so a damaged state cannot read beyond it.
    Channel left{static_cast<std::uint32_t>(state->leftPredictor),
                 std::clamp(state->leftIndex, 0, kMaxIndex)};
    Channel right{static_cast<std::uint32_t>(state->rightPredictor),
                  std::clamp(state->rightIndex, 0, kMaxIndex)};
    Cursor cur{state->data, state->phase == 1 ? 1 : 0, state->heldByte};
    auto* dst = reinterpret_cast<std::uint8_t*>(*out);
    DecodeFrames(left, right, stereo, cur, count, dst);

    // Everything needed to go on is stored back, so the next call continues in the middle of a
    // byte if need be, even when the caller has set data and dataEnd to a new block.
    state->data = cur.data;
    state->phase = cur.phase;
    state->heldByte = cur.heldByte;
    state->leftPredictor = static_cast<std::int32_t>(left.predictor);
    state->rightPredictor = static_cast<std::int32_t>(right.predictor);
    state->leftIndex = left.index;
    state->rightIndex = right.index;
    // The steps are derived from the indexes and kept for the state's owner; decoding looks them
    // up by index again.
    state->leftStep = kImaStepTable[left.index];
    state->rightStep = kImaStepTable[right.index];
    // Cannot go below zero, because count was limited to framesLeft.
    state->framesLeft -= count;
    *out += std::size_t{count} * (stereo ? 2 : 1);
    if (shortfall)
        *shortfall = frames - count;
    return kApcOk;
}

const char* Apc_ErrorText(int code) {
    if (code < 0 || code >= kApcCodeCount)
        return kErrorTexts[kApcUnknownCode];
    return kErrorTexts[code];
}
