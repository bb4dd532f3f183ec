/*
 * Checks the WAV reader in three ways: on files from the project's own writer, on a file put
 * together chunk by chunk, and on damaged copies of a good file. The Put helpers append
 * little-endian fields for the hand-made file, while PatchU16 overwrites two bytes in a finished
 * one. The patched offsets hold only for the writer's plain layout, so a change to that layout
 * must be carried over to them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/apc/Wav.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& b, std::uint32_t v) {
    PutU16(b, static_cast<std::uint16_t>(v));
    PutU16(b, static_cast<std::uint16_t>(v >> 16));
}
void PutId(Bytes& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}
void PatchU16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

const WavPcm kStereo{2, 44100, {1, -2, 300, -32768, 32767, 0}};

// Offsets in the file WritePcmWav makes: the format chunk's body starts at 20, data's at 44.
constexpr std::size_t kFormatTag = 20, kChannels = 22, kBits = 34, kDataSize = 40;

TEST(Wav, ReadsWhatItWrites) {
    // The last case has no samples: an empty data chunk is valid and must not be taken for a
    // missing one.
    for (const WavPcm& pcm : {kStereo, WavPcm{1, 8000, {5, -5, 7}}, WavPcm{1, 22050, {}}}) {
        WavPcm back;
        std::string error;
        ASSERT_TRUE(ReadPcmWav(WritePcmWav(pcm), &back, &error)) << error;
        EXPECT_EQ(back.channels, pcm.channels);
        EXPECT_EQ(back.rate, pcm.rate);
        EXPECT_EQ(back.samples, pcm.samples);
    }
}

TEST(Wav, SkipsOtherChunksAndReadsExtensiblePcm) {
    Bytes b;
    PutId(b, "RIFF");
    // The RIFF size is left at 0, and the read must still succeed.
    PutU32(b, 0);
    PutId(b, "WAVE");
    PutId(b, "LIST"); // odd size: one byte of padding follows
    PutU32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});
    PutId(b, "fmt ");
    // 40 is the 16 bytes of the plain format, 2 for the extension size and the 22 bytes of the
    // extension itself.
    PutU32(b, 40);
    PutU16(b, 0xFFFE);
    PutU16(b, 1);
    PutU32(b, 11025);
    PutU32(b, 22050);
    PutU16(b, 2);
    PutU16(b, 16);
    PutU16(b, 22); // extension size, valid bits, channel mask
    PutU16(b, 16);
    PutU32(b, 4);
    PutU16(b, 1); // sub-format: PCM
    b.insert(b.end(), 14, 0);
    PutId(b, "data");
    PutU32(b, 4);
    PutU16(b, 0x1234);
    PutU16(b, 0xFFFF);
    WavPcm pcm;
    std::string error;
    ASSERT_TRUE(ReadPcmWav(b, &pcm, &error)) << error;
    EXPECT_EQ(pcm.channels, 1);
    EXPECT_EQ(pcm.rate, 11025u);
    EXPECT_EQ(pcm.samples, (std::vector<std::int16_t>{0x1234, -1}));
}

TEST(Wav, CutsADataChunkLongerThanTheFileToWholeFrames) {
    Bytes b = WritePcmWav(kStereo);
    // Stereo frames take 4 bytes. Of the 12 data bytes 11 remain, which is two whole frames, so
    // four samples are expected.
    b.pop_back(); // the last sample is now half there
    // Patching the low half of the 32-bit size is enough, as the high half is already zero for 12
    // bytes.
    PatchU16(b, kDataSize, 1000);
    WavPcm pcm;
    ASSERT_TRUE(ReadPcmWav(b, &pcm, nullptr));
    EXPECT_EQ(pcm.samples, (std::vector<std::int16_t>{1, -2, 300, -32768}));
}

TEST(Wav, RefusesWhatIsNotSixteenBitMonoOrStereoPcm) {
    struct Case {
        const char* name;
        void (*damage)(Bytes&);
    };
    // Sizes given to resize choose what is lost: 36 bytes end just before the data chunk's id, and
    // 28 leave 8 of the format body's 16 bytes.
    const Case cases[] = {
        {"not RIFF", [](Bytes& b) { b[0] = 'X'; }},
        {"not WAVE", [](Bytes& b) { b[8] = 'X'; }},
        {"too short", [](Bytes& b) { b.resize(10); }},
        {"float samples", [](Bytes& b) { PatchU16(b, kFormatTag, 3); }},
        {"8 bits", [](Bytes& b) { PatchU16(b, kBits, 8); }},
        {"3 channels", [](Bytes& b) { PatchU16(b, kChannels, 3); }},
        {"no channels", [](Bytes& b) { PatchU16(b, kChannels, 0); }},
        {"no data chunk", [](Bytes& b) { b.resize(kDataSize - 4); }},
        {"no format chunk", [](Bytes& b) { std::memcpy(&b[12], "junk", 4); }},
        {"format cut short", [](Bytes& b) { b.resize(kFormatTag + 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh file, so a refusal comes from that one change.
        Bytes b = WritePcmWav(kStereo);
        c.damage(b);
        WavPcm pcm;
        std::string error;
        EXPECT_FALSE(ReadPcmWav(b, &pcm, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
