/*
 * Runs the mixer functions and CMixer against a fake list of mixer devices. Each test installs its
 * devices with HostSetMixerDevices, calls the code and looks at raw line values through LineValue
 * or at the levels returned. The fixture then checks that no mixer handle was left open and
 * empties the list, so that it does not carry over into the next test. The tests cover the
 * conversion between levels and raw values, the choice of device, and what CMixer restores when it
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <optional>

#include "host/WinMM.h"
#include "media/sound/Mixer.h"

namespace {

constexpr DWORD kWave = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
constexpr DWORD kCd = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
constexpr DWORD kLine = MIXERLINE_COMPONENTTYPE_SRC_LINE;

// The value of a fake line, or nothing when the device has no such line.
std::optional<DWORD> LineValue(std::size_t device, DWORD type) {
    // A local copy keeps the lines alive during the loop; at() throws for a device that is not in
    // the list.
    const std::vector<HostMixerDevice> devices = HostGetMixerDevices();
    for (const HostMixerLine& line : devices.at(device).lines)
        if (line.componentType == type)
            return line.value;
    return std::nullopt;
}

class MixerTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(HostOpenMixerCount(), 0u);
        HostSetMixerDevices({});
    }
};

TEST_F(MixerTest, LevelsAreWrittenAsEightBitStepsInBothBytes) {
    HostSetMixerDevices({{"Mixer", {{kWave, true, 0}}}});
    struct Case {
        float level;
        DWORD value;
    };
    // A level becomes trunc(level * 255) * 257: 0.5 gives 127, 0.2 gives 51. Levels out of range
    // are clamped and NaN writes 0.
    for (const Case& c : {Case{1.0f, 65535}, Case{0.5f, 127 * 257}, Case{0.0f, 0}, Case{0.2f, 51 * 257},
                          Case{2.0f, 65535}, Case{-1.0f, 0}, Case{std::nanf(""), 0}}) {
        ASSERT_TRUE(SetMixerLevel(kWave, c.level)) << c.level;
        EXPECT_EQ(LineValue(0, kWave), c.value) << c.level;
    }
}

TEST_F(MixerTest, LevelsAreReadFromTheHighByte) {
    struct Case {
        DWORD value;
        float level;
    };
    // 0x8000 >> 8 = 128, while 0x00FF has only a low byte and reads as 0.
    for (const Case& c : {Case{0x8000, 128.0f / 255.0f}, Case{0xFFFF, 1.0f}, Case{0x00FF, 0.0f},
                          Case{127 * 257, 127.0f / 255.0f}}) {
        HostSetMixerDevices({{"Mixer", {{kWave, true, c.value}}}});
        float level = -1.0f;
        ASSERT_TRUE(GetMixerLevel(kWave, level));
        EXPECT_EQ(level, c.level) << c.value;
    }
}

TEST_F(MixerTest, TheFirstDeviceWithTheLineIsUsed) {
    // Only the second device has a CD line, but both have wave output, so the two writes must land
    // on different devices.
    HostSetMixerDevices({{"First", {{kWave, true, 0}}}, {"Second", {{kWave, true, 0}, {kCd, true, 0}}}});
    ASSERT_TRUE(SetMixerLevel(kCd, 1.0f));
    EXPECT_EQ(LineValue(1, kCd), 65535u);
    EXPECT_FALSE(LineValue(0, kCd));
    ASSERT_TRUE(SetMixerLevel(kWave, 1.0f));
    EXPECT_EQ(LineValue(0, kWave), 65535u);
    EXPECT_EQ(LineValue(1, kWave), 0u);
    // A line without a volume control does not count.
    HostSetMixerDevices({{"First", {{kLine, false, 0}}}, {"Second", {{kLine, true, 0}}}});
    ASSERT_TRUE(SetMixerLevel(kLine, 1.0f));
    EXPECT_EQ(LineValue(1, kLine), 65535u);
}

TEST_F(MixerTest, WithoutMixersNothingIsReadOrWritten) {
    HostSetMixerDevices({});
    // The failed read must leave this value alone.
    float level = 0.25f;
    EXPECT_FALSE(GetMixerLevel(kWave, level));
    EXPECT_EQ(level, 0.25f);
    EXPECT_FALSE(SetMixerLevel(kWave, 1.0f));
    CMixer mixer;
    EXPECT_EQ(mixer.WaveLevel(), 0.0f);
    EXPECT_FALSE(mixer.GetLevels());
    EXPECT_FALSE(mixer.SetWaveLevel(0.0f));
}

TEST_F(MixerTest, TheRecordKeepsTheLevelsFoundAtStartAndPutsThemBack) {
    HostSetMixerDevices(
        {{"Mixer", {{kWave, true, 200 * 257}, {kCd, true, 100 * 257}, {kLine, true, 50 * 257}}}});
    {
        CMixer mixer;
        EXPECT_EQ(mixer.WaveLevel(), 200.0f / 255.0f);
        EXPECT_EQ(mixer.CdLevel(), 100.0f / 255.0f);
        EXPECT_EQ(mixer.LineLevel(), 50.0f / 255.0f);
        // What sound start-up does: mute the wave output, then put the levels back.
        ASSERT_TRUE(mixer.SetWaveLevel(0.0f));
        EXPECT_EQ(LineValue(0, kWave), 0u);
        ASSERT_TRUE(mixer.SetLevels());
        EXPECT_EQ(LineValue(0, kWave), 200u * 257u);
        // Changed again just before the scope ends, so only the destructor can bring back 200 and
        // 100.
        ASSERT_TRUE(mixer.SetWaveLevel(0.0f));
        ASSERT_TRUE(mixer.SetCdLevel(1.0f));
    }
    // Put back at exit.
    EXPECT_EQ(LineValue(0, kWave), 200u * 257u);
    EXPECT_EQ(LineValue(0, kCd), 100u * 257u);
    EXPECT_EQ(LineValue(0, kLine), 50u * 257u);
}

TEST_F(MixerTest, LinesThatWereNeverReadAreNotRestored) {
    // Nothing could be read at start; the lines are there at exit and keep the user's levels.
    HostSetMixerDevices({});
    {
        // Built while there are no devices, so its record holds three zeros that must not be
        // written to the lines added before it is destroyed.
        CMixer mixer;
        HostSetMixerDevices(
            {{"Mixer", {{kWave, true, 200 * 257}, {kCd, true, 100 * 257}, {kLine, true, 50 * 257}}}});
    }
    EXPECT_EQ(LineValue(0, kWave), 200u * 257u);
    EXPECT_EQ(LineValue(0, kCd), 100u * 257u);
    EXPECT_EQ(LineValue(0, kLine), 50u * 257u);

    // No CD line: reading stops there, so line in is never read and never written.
    HostSetMixerDevices({{"Mixer", {{kWave, true, 200 * 257}, {kLine, true, 50 * 257}}}});
    {
        CMixer mixer;
        EXPECT_EQ(mixer.WaveLevel(), 200.0f / 255.0f);
        // 0 is the record's default, not a reading: the line itself stands at 50 * 257.
        EXPECT_EQ(mixer.LineLevel(), 0.0f);
        ASSERT_TRUE(mixer.SetWaveLevel(0.0f));
    }
    EXPECT_EQ(LineValue(0, kWave), 200u * 257u);
    EXPECT_EQ(LineValue(0, kLine), 50u * 257u);
}

} // namespace
