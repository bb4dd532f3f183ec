/*
 * Converts between WAV bytes and 16-bit samples in memory. Reading walks the RIFF chunks in order,
 * takes the layout from the format chunk, skips chunks it does not know and stops at the first
 * data chunk, so the format must come before the data. Writing produces the plain form with just
 * those two chunks. Both go through little-endian helpers, so the result does not depend on the
 * host's byte order.
 */
#include "tools/apc/Wav.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kFmtMinSize = 16;
constexpr std::size_t kFmtExtensibleSize = 40;
constexpr std::size_t kSubFormatOffset = 24;

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(U16(p)) | static_cast<std::uint32_t>(U16(p + 2)) << 16;
}
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, static_cast<std::uint16_t>(v));
    PutU16(out, static_cast<std::uint16_t>(v >> 16));
}
// Byte by byte: a range insert into the still-empty vector makes GCC 12 warn of an overflow that
// cannot happen.
void PutId(std::vector<std::uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}
bool Fail(std::string* error, const char* why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

// The output is touched only once a data chunk is reached, and the error text only on failure;
// error may be null.
bool ReadPcmWav(const std::vector<std::uint8_t>& bytes, WavPcm* out, std::string* error) {
    const std::uint8_t* b = bytes.data();
    if (bytes.size() < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF WAVE file");
    bool haveFormat = false;
    int channels = 0;
    std::uint32_t rate = 0;
    std::size_t pos = 12;
    // pos never exceeds the size, here or after the check at the loop's end, so the unsigned
    // subtraction cannot wrap.
    while (bytes.size() - pos >= 8) {
        const std::uint8_t* chunk = b + pos;
        const std::uint64_t size = U32(chunk + 4);
        const std::size_t body = pos + 8;
        const std::size_t present = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < kFmtMinSize || present < kFmtMinSize)
                return Fail(error, "format chunk too short");
            const std::uint8_t* f = b + body;
            std::uint16_t format = U16(f);
            if (format == kFormatExtensible) {
                if (size < kFmtExtensibleSize || present < kFmtExtensibleSize)
                    return Fail(error, "format chunk too short");
                // In the extensible form the real format code is the first two bytes of the
                // subformat identifier.
                format = U16(f + kSubFormatOffset);
            }
            if (format != kFormatPcm)
                return Fail(error, "not PCM");
            channels = U16(f + 2);
            rate = U32(f + 4);
            if (U16(f + 14) != 16)
                return Fail(error, "not 16 bits per sample");
            if (channels != 1 && channels != 2)
                return Fail(error, "not mono or stereo");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return Fail(error, "data before format");
            const std::size_t frameBytes = 2 * static_cast<std::size_t>(channels);
            // A data chunk that claims more bytes than there are is read as far as the bytes go.
            const std::size_t usable = static_cast<std::size_t>(std::min<std::uint64_t>(size, present));
            // Dividing first drops a partial frame: 10 usable stereo bytes make 10 / 4 = 2 frames,
            // so 4 samples.
            const std::size_t count = usable / frameBytes * static_cast<std::size_t>(channels);
            out->channels = channels;
            out->rate = rate;
            out->samples.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                out->samples[i] = static_cast<std::int16_t>(U16(b + body + 2 * i));
            return true;
        }
        // Chunks of odd size are followed by a padding byte: a body at 20 with size 5 puts the
        // next chunk at 26. The sum is 64-bit, so a huge size cannot wrap.
        const std::uint64_t next = std::uint64_t{body} + size + (size & 1);
        if (next > bytes.size())
            break;
        pos = static_cast<std::size_t>(next);
    }
    return Fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

std::vector<std::uint8_t> WritePcmWav(const WavPcm& pcm) {
    const auto dataSize = static_cast<std::uint32_t>(pcm.samples.size() * 2);
    const auto blockAlign = static_cast<std::uint16_t>(2 * pcm.channels);
    std::vector<std::uint8_t> out;
    PutId(out, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 8 + 16 for the format chunk and
    // 8 for the data header make 36.
    PutU32(out, 36 + dataSize);
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, kFormatPcm);
    PutU16(out, static_cast<std::uint16_t>(pcm.channels));
    PutU32(out, pcm.rate);
    // Bytes per second: 22050 frames of stereo at 4 bytes each give 88200.
    PutU32(out, pcm.rate * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, 16);
    PutId(out, "data");
    PutU32(out, dataSize);
    for (std::int16_t s : pcm.samples)
        PutU16(out, static_cast<std::uint16_t>(s));
    return out;
}
