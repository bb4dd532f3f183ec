/*
 * Runs the level file reader on byte strings built with CLevelBytes. The fixture's Open stores
 * such a string in a test install and returns a handle from its file manager, which the tests then
 * pass to the read functions. They check the value, the result and often the file position, since
 * a wrong position would spoil every later read. The last test uses no fixture and a handle that
 * was never opened.
 */
#include "scene/base/LevelFileReader.h"

#include <gtest/gtest.h>

#include "scene/base/testing/SceneTestSupport.h"
#include "tools/level/LevelWriter.h"

namespace {

// Opens `bytes` as a data file through the game's file manager.
class LevelFileReaderTest : public ::testing::Test {
protected:
    int Open(const std::string& bytes) {
        install.Add("data.lvl", bytes);
        // A failed open is recorded by EXPECT_TRUE but does not stop the test, which goes on with
        // whatever the handle then holds.
        int handle = 0;
        EXPECT_TRUE(install.files.Open(&handle, "C:\\data.lvl", "rb"));
        return handle;
    }

    // GoogleTest builds a new fixture for each test, so files added by one test are not there for
    // the next.
    CSceneDataInstall install;
};

TEST_F(LevelFileReaderTest, TextsReadByTheirLength) {
    struct Case {
        std::string bytes;
        std::string text;
        std::int64_t consumed;
    };
    // Bytes behind the text make reading too far visible as a wrong position; at the end of the
    // data it would go unnoticed.
    const std::string after = "tail";
    // `consumed` is the 4 length bytes plus the stored bytes: 4 + 4 = 8 for "Hall", and 4 + 5 = 9
    // for the text cut at its zero byte. A negative length consumes its own 4 bytes only.
    const Case cases[] = {
        {CLevelBytes().Text("Hall").Bytes(), "Hall", 8},
        {CLevelBytes().TextWithLength(0, "").Bytes(), "", 4},
        {CLevelBytes().TextWithLength(-5, "").Bytes(), "", 4},
        // The text ends at its first zero byte; the rest is read and dropped.
        {CLevelBytes().Text(std::string("ab\0cd", 5)).Bytes(), "ab", 9},
        {CLevelBytes().Text(std::string(kMaxLevelTextLength, 'x')).Bytes(),
         std::string(kMaxLevelTextLength, 'x'), 4 + kMaxLevelTextLength},
    };
    for (const Case& c : cases) {
        int handle = Open(c.bytes + after);
        // The old content shows that an empty text really clears the string.
        std::string text = "old";
        EXPECT_TRUE(ReadLevelText(handle, text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(LevelFilePosition(handle), c.consumed);
        install.files.Close(handle);
    }
}

TEST_F(LevelFileReaderTest, ATextLongerThanTheLimitIsRefusedWithALogLine) {
    CSceneLogCapture log;
    // The length is 65536, one above the limit. The three bytes behind it are there so that
    // position 4 proves they were not read.
    int handle = Open(CLevelBytes().TextWithLength(kMaxLevelTextLength + 1, "abc").Bytes());
    std::string text;
    EXPECT_FALSE(ReadLevelText(handle, text));
    EXPECT_EQ(LevelFilePosition(handle), 4);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "Erreur ( CLevel \\ Load ) : Texte trop long ( 65536 octets ) !");
}

TEST_F(LevelFileReaderTest, PastTheEndNothingIsRead) {
    // A text cut short keeps what is there; then counts read 0 and numbers keep their value.
    int handle = Open(CLevelBytes().TextWithLength(10, "abc").Bytes());
    std::string text;
    // A text cut short still gives true; only the overload with `whole` tells the difference.
    EXPECT_TRUE(ReadLevelText(handle, text));
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(LevelDataLeft(handle));
    EXPECT_EQ(ReadLevelCount(handle), 0u);
    float value = 2.5f;
    EXPECT_FALSE(ReadLevelFloat(handle, value));
    EXPECT_EQ(value, 2.5f);
    // Here the length itself cannot be read and stays 0, which is the empty text and again true.
    // The result alone therefore does not show the end of the data.
    EXPECT_TRUE(ReadLevelText(handle, text));
    EXPECT_EQ(text, "");
}

TEST_F(LevelFileReaderTest, APartialNumberOverwritesOnlyItsLowBytes) {
    int handle = Open(std::string("\x11\x22", 2));
    std::int32_t value = 0x55667788;
    EXPECT_FALSE(ReadLevelInt32(handle, value));
    // The bytes 11 22 replace 88 and 77, the two lowest, and 0x5566 stays above them.
    EXPECT_EQ(value, 0x55662211);
}

TEST_F(LevelFileReaderTest, NumbersAreLittleEndian) {
    int handle = Open(CLevelBytes().Int32(-2).Count(0xDEADBEEF).Float(-0.5f).Byte(7).Bytes());
    EXPECT_TRUE(LevelDataLeft(handle));
    std::int32_t i = 0;
    EXPECT_TRUE(ReadLevelInt32(handle, i));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(ReadLevelCount(handle), 0xDEADBEEFu);
    float f = 0.0f;
    EXPECT_TRUE(ReadLevelFloat(handle, f));
    EXPECT_EQ(f, -0.5f);
    std::uint8_t b = 0;
    EXPECT_TRUE(ReadLevelByte(handle, b));
    EXPECT_EQ(b, 7);
    EXPECT_FALSE(LevelDataLeft(handle));
    // Three values of 4 bytes and one single byte.
    EXPECT_EQ(LevelFileSize(handle), 13);
}

TEST(LevelFileReaderNoFilesTest, AnUnknownHandleReadsNothing) {
    EXPECT_EQ(ReadLevelCount(42), 0u);
    EXPECT_FALSE(LevelDataLeft(42));
    EXPECT_EQ(LevelFilePosition(42), -1);
    std::string text = "x";
    // No byte arrives, so the length stays 0 and the text is emptied as for a stored empty text.
    EXPECT_TRUE(ReadLevelText(42, text));
    EXPECT_EQ(text, "");
}

} // namespace
