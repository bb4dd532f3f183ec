/*
 * Checks that a subtitle track built from a timing file and a text file picks the right text for a
 * time, and what it keeps when a load fails. The fixture turns hand-made records and sections into
 * file contents, writes them to a temporary directory and loads them into one track, which the
 * loads of a test share. Times are then put to SetTime, whose answer depends on the calls before
 * it, so the order of the steps matters. Damaged pairs alter one part at a time, to reach the
 * separate checks of the two readers.
 */
#include "scene/video/SubtitleTrack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "tools/video/SubtitleWriter.h"

namespace {

class SubtitleTrackTest : public ::testing::Test {
protected:
    // Writes the pair and loads it.
    bool LoadPair(const std::string& timing, const std::string& text) {
        std::string timingPath = m_dir.Write("CINE.SYN", timing);
        std::string textPath = m_dir.Write("CINE.TXT", text);
        // Load takes the text path first, the reverse of this helper's own parameters.
        return m_track.Load(textPath.c_str(), timingPath.c_str());
    }

    // The count is passed apart from the records so that a test can make the header disagree with
    // what follows it.
    static std::string Timing(std::int32_t count, std::vector<CSubtitleTimingRecord> records) {
        return BuildSubtitleTiming(count, records);
    }

    // The count is a string because it is a line of the text file; its leading number must equal
    // the timing file's count.
    static std::string Text(const std::string& count, std::vector<CSubtitleSection> sections,
                            const std::string& lineEnd = "\r\n") {
        CSubtitleTextDescription description;
        description.countLine = count;
        description.sections = std::move(sections);
        description.lineEnd = lineEnd;
        return BuildSubtitleText(description);
    }

    CTempDir m_dir;
    CSubtitleTrack m_track;
};

class SubtitleTrackLineEndTest : public SubtitleTrackTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(SubtitleTrackLineEndTest, ShowsEachSubtitleInItsIntervalWithTheLowerIndexWinning) {
    std::vector<CSubtitle> subtitles = {
        {2, 5, {"Bonjour"}},
        {4, 8, {"Deux", "lignes"}},
        {1, 20, {"Tout le temps"}},
        // An empty first line ends the section at once; the line after it lies between sections.
        {30, 31, {"", "ignored"}},
    };
    std::string text = m_dir / "CINE.TXT";
    std::string timing = m_dir / "CINE.SYN";
    ASSERT_TRUE(WriteSubtitlePair(text, timing, subtitles, GetParam()));
    ASSERT_TRUE(m_track.Load(text.c_str(), timing.c_str()));
    EXPECT_EQ(m_track.GetCount(), 4);

    // The steps share one track and must stay in this order. The first 4.5 comes while 1 to 20 is
    // current and keeps that text; 21.0 clears the current interval, so the second 4.5 searches
    // from index 0 and finds 2 to 5.
    struct {
        double time;
        const char* shown;
    } steps[] = {
        {0.0, ""},
        {1.0, "Tout le temps"},
        // The current subtitle holds while its interval lasts, though a lower index now matches.
        {4.5, "Tout le temps"},
        {21.0, ""},
        // From nothing, the lowest index whose interval holds the time.
        {4.5, "Bonjour"},
        // The end is inclusive; one second more moves on.
        {5.0, "Bonjour"},
        {6.0, "Deux\r\nlignes"},
        {8.0, "Deux\r\nlignes"},
        {8.5, "Tout le temps"},
        {30.5, ""},
    };
    for (const auto& step : steps)
        EXPECT_STREQ(m_track.SetTime(step.time), step.shown) << "at " << step.time;
}

// ReadLine drops a single CR before the line end, so with "\r\r\n" the text-mode reading beneath
// it has to take the other; otherwise the signature line would not compare equal.
INSTANTIATE_TEST_SUITE_P(LineEnds, SubtitleTrackLineEndTest, ::testing::Values("\n", "\r\n", "\r\r\n"));

TEST_F(SubtitleTrackTest, RefusesMismatchedCountsAndMissingParts) {
    // The fields are index, value, start and end: {2, 0, 4, 5} times entry 2 from 4 to 5 seconds.
    std::vector<CSubtitleTimingRecord> four = {{0, 0, 0, 1}, {1, 0, 2, 3}, {2, 0, 4, 5}, {3, 0, 6, 7}};
    std::vector<CSubtitleSection> sections = {{0, {"a"}}, {1, {"b"}}, {2, {"c"}}, {3, {"d"}}};
    CSubtitleTextDescription wrongSignature{"STTX", "v01.00.00", "4", sections};
    CSubtitleTextDescription wrongVersion{"STTT", "v01.00.01", "4", sections};
    // Two cases depend on exact sizes. The first 10 characters of the text are "[HEADER]" and its
    // CR LF. The timing header is 4 + 9 + 4 = 17 bytes, so a cut at 15 leaves only half of the
    // count.
    struct {
        const char* name;
        std::string timing;
        std::string text;
    } cases[] = {
        {"count 3 against 4", Timing(4, four), Text("3", sections)},
        {"a section missing", Timing(4, four), Text("4", {{0, {"a"}}, {1, {"b"}}, {3, {"d"}}})},
        {"timing signature", BuildSubtitleTiming(4, four, "STTA"), Text("4", sections)},
        {"timing version", BuildSubtitleTiming(4, four, "STTB", "v02.00.00"), Text("4", sections)},
        {"text signature", Timing(4, four), BuildSubtitleText(wrongSignature)},
        {"text version", Timing(4, four), BuildSubtitleText(wrongVersion)},
        {"no header", Timing(4, four), Text("4", sections).substr(10)},
        {"timing cut in its header", Timing(4, four).substr(0, 15), Text("4", sections)},
        {"empty timing file", "", Text("4", sections)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(LoadPair(c.timing, c.text)) << c.name;
    // The unaltered pair must load, which ties the refusals above to the altered parts and shows
    // that a failed load does not spoil the next one.
    EXPECT_TRUE(LoadPair(Timing(4, four), Text("4", sections)));

    std::string text = m_dir.Write("ok.TXT", Text("4", sections));
    std::string timing = m_dir.Write("ok.SYN", Timing(4, four));
    EXPECT_FALSE(m_track.Load((m_dir / "none.TXT").c_str(), timing.c_str()));
    EXPECT_FALSE(m_track.Load(text.c_str(), (m_dir / "none.SYN").c_str()));
    EXPECT_FALSE(m_track.Load(nullptr, timing.c_str()));
}

TEST_F(SubtitleTrackTest, SectionsOutOfOrderFailAfterWhatWasRead) {
    std::vector<CSubtitleTimingRecord> records = {{0, 0, 0, 1}, {1, 0, 2, 3}, {2, 0, 4, 5}};
    // Looking for section 1 passes over section 2, which is then never found.
    ASSERT_FALSE(LoadPair(Timing(3, records), Text("3", {{0, {"zero"}}, {2, {"two"}}, {1, {"one"}}})));
    // Each text is stored as soon as its section is read, so entries 0 and 1 keep theirs although
    // Load returned false.
    EXPECT_STREQ(m_track.SetTime(0.5), "zero");
    EXPECT_STREQ(m_track.SetTime(2.5), "one");
    // Timed but without text: shown as nothing.
    EXPECT_STREQ(m_track.SetTime(4.5), "");
}

TEST_F(SubtitleTrackTest, AFailedTextFileKeepsTheTimes) {
    std::string timing = m_dir.Write("t.SYN", Timing(1, {{0, 0, 3, 4}}));
    EXPECT_FALSE(m_track.Load((m_dir / "none.TXT").c_str(), timing.c_str()));
    // The count is what proves that the timing was kept: the empty text below would also come from
    // a track with no entries.
    EXPECT_EQ(m_track.GetCount(), 1);
    EXPECT_STREQ(m_track.SetTime(3.5), "");
}

TEST_F(SubtitleTrackTest, TimingRecordsAreCheckedAgainstTheCountAndTheFile) {
    // Records naming no entry are ignored; the others still count.
    std::vector<CSubtitleTimingRecord> records = {{7, 0, 0, 100}, {-1, 0, 0, 100}, {1, 5, 10, 11}};
    ASSERT_TRUE(LoadPair(Timing(3, records), Text("3", {{0, {"a"}}, {1, {"b"}}, {2, {"c"}}})));
    // Entries no record timed stay at 0 to 0.
    EXPECT_STREQ(m_track.SetTime(0.0), "a");
    // 50 lies within the 0 to 100 of the two ignored records, so any text here would mean that one
    // of them had been stored.
    EXPECT_STREQ(m_track.SetTime(50.0), "");
    EXPECT_STREQ(m_track.SetTime(10.5), "b");

    // A count promising more records than the file holds, or a negative one, is refused before
    // anything is allocated.
    for (std::int32_t count : {4, -1, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000u)})
        EXPECT_FALSE(LoadPair(Timing(count, records), Text(std::to_string(count), {}))) << count;
    // Load clears the track first and sets the count only after the size check. Three records make
    // 17 + 48 = 65 bytes, room for (65 - 17) / 16 = 3, so a count of 4 is already refused.
    EXPECT_EQ(m_track.GetCount(), 0);

    // No subtitles at all is a valid pair.
    EXPECT_TRUE(LoadPair(Timing(0, {}), Text("0", {})));
    EXPECT_STREQ(m_track.SetTime(1.0), "");
}

TEST_F(SubtitleTrackTest, TheLastSectionMayRunToTheEndAndLongSectionsAreCapped) {
    CSubtitleTextDescription description;
    description.countLine = "2";
    std::string longLine(40'000, 'x');
    description.sections = {{0, {longLine, longLine, "tail"}}, {1, {"first", "last"}}};
    description.blankAfterLast = false;
    description.lineEnd = "\n";
    ASSERT_TRUE(LoadPair(Timing(2, {{0, 0, 0, 1}, {1, 0, 2, 3}}), BuildSubtitleText(description)));
    std::string shown = m_track.SetTime(0.5);
    // The two long lines with their CR LF make 80,002 bytes, cut to 65,536; "tail" is then added
    // and cut off again. The lines are still read up to the empty one, so section 1 is found
    // afterwards.
    EXPECT_EQ(shown.size(), CSubtitleTrack::kMaxSectionBytes);
    EXPECT_EQ(shown.substr(0, 40'002), longLine + "\r\n");
    EXPECT_STREQ(m_track.SetTime(2.0), "first\r\nlast");
}

TEST_F(SubtitleTrackTest, LoadingAgainReplacesTheEntries) {
    ASSERT_TRUE(LoadPair(Timing(1, {{0, 0, 0, 9}}), Text("1", {{0, {"old"}}})));
    EXPECT_STREQ(m_track.SetTime(1.0), "old");
    ASSERT_TRUE(LoadPair(Timing(1, {{0, 0, 5, 9}}), Text("1", {{0, {"new"}}})));
    // The earlier SetTime left 0 to 9 as the current interval. Unless Load reset it, 1.0 would
    // still match and return a pointer into the text of an entry already freed.
    EXPECT_STREQ(m_track.SetTime(1.0), "");
    EXPECT_STREQ(m_track.SetTime(5.0), "new");
}

} // namespace
