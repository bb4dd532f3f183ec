// The APC ADPCM decoder (the "Adpcm library"): "TARN_APC" files of 4-bit IMA ADPCM into 16-bit PCM,
// either a whole file at once or as a stream a number of frames at a time.
//
// Every call is told how many bytes it may read: a file whose frame count promises more data than
// it holds decodes what is there. PCM is written in host byte order (little-endian here).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int32_t kAdpcmVersion = 182;
constexpr std::size_t kApcHeaderSize = 32;

// Result codes; Apc_ErrorText gives the library's text for each.
constexpr int kApcOk = 0;
constexpr int kApcWrongVersion = 1;
constexpr int kApcNotInitialised = 2;
constexpr int kApcPcmSizeOdd = 3;
constexpr int kApcPcmSizeZero = 4;
constexpr int kApcPcmSizeNull = 5;
constexpr int kApcAdpcmBufferNull = 6;
constexpr int kApcFrequencyNull = 7;
constexpr int kApcAdpcmSizeZero = 8;
constexpr int kApcAdpcmSizeNull = 9;
constexpr int kApcBufferNull = 10;
constexpr int kApcStereoNull = 11;
constexpr int kApcStreamNull = 12;
constexpr int kApcNotApcFile = 13;
constexpr int kApcBadFileVersion = 14;
constexpr int kApcUnknownCode = 15;
constexpr int kApcOutTextNull = 16;
constexpr int kApcCodeCount = 17;

// A decoding stream, owned by the caller. `data` and `dataEnd` bound the ADPCM bytes that may be
// read; a caller that points the stream at a new block of data sets both.
struct ApcStreamState {
    std::int32_t stereo = 0;
    const std::uint8_t* data = nullptr; // the next ADPCM byte to read
    const std::uint8_t* dataEnd = nullptr;
    std::int32_t phase = 0; // mono: 1 when the held byte's low nibble is next
    std::uint32_t rate = 0;
    std::uint32_t frames = 0;
    std::uint32_t framesLeft = 0;
    std::int32_t leftPredictor = 0;
    std::int32_t rightPredictor = 0;
    std::int32_t leftIndex = 0;
    std::int32_t rightIndex = 0;
    std::int32_t leftStep = 0;
    std::int32_t rightStep = 0;
    std::uint8_t heldByte = 0;
};

// kAdpcmVersion sets the library's initialised flag; any other version returns kApcWrongVersion.
int Adpcm_Init(std::int32_t version);
// Clears the initialised flag (tests).
void Adpcm_ResetForTest();

// Checks the header of `apc` (`size` bytes, at least the header) and reports the PCM size in bytes
// of the whole file, the rate and the stereo flag. Outputs are written only on success.
int Apc_GetInfo(const void* apc, std::size_t size, std::uint32_t* pcmSize, std::uint32_t* rate,
                std::int32_t* stereo);
// Decodes a whole file of `size` bytes into `pcm` of `pcmSize` bytes. Frames beyond the data or
// beyond the output are not decoded; the output they would have filled is silence.
int Apc_Decode(const void* apc, std::size_t size, void* pcm, std::size_t pcmSize);
// Checks the header and starts `state` on the data behind it, up to the end of the `size` bytes.
int Apc_InitStream(const void* apc, std::size_t size, ApcStreamState* state);
// Decodes up to `frames` frames at *out and advances *out past them. `shortfall` (when given) is
// always set: the frames asked for that were not decoded, because the stream had no more frames
// or its data ended.
int Apc_DecodeStream(std::int16_t** out, ApcStreamState* state, std::uint32_t frames,
                     std::uint32_t* shortfall);

// The library's text for a code; the text of kApcUnknownCode for any other value.
const char* Apc_ErrorText(int code);

// The standard IMA ADPCM tables.
constexpr int kImaStepCount = 89;
extern const std::int32_t kImaStepTable[kImaStepCount];
extern const std::int32_t kImaIndexAdjust[8];
