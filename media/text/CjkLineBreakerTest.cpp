/*
 * Checks East Asian line breaking at three levels: the contents of the character tables, the break
 * a breaker returns for a given overflow, and the lines the formatter finally draws. The texts are
 * raw bytes of a code page, so positions are byte offsets, and a break inside a double-byte
 * character shows up as a wrong number. CheckBreaks is the driver shared by the four breaker
 * tests: it sets up a font for a character set, confirms which breaker the font chose and compares
 * offsets. Fixed metrics make a device context unnecessary.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/text/JapaneseLineBreaker.h"
#include "media/text/KoreanLineBreaker.h"
#include "media/text/LineBreakTables.h"
#include "media/text/SimplifiedChineseLineBreaker.h"
#include "media/text/TextFont.h"
#include "media/text/TextFormatter.h"
#include "media/text/TextTestSupport.h"
#include "media/text/TraditionalChineseLineBreaker.h"

namespace {

// Compares whole entries, so a lone lead byte, or text that goes on past the character, is not
// found. LineBreakTableMatch, tested below, does accept text that goes on.
bool Contains(const CLineBreakTable& table, const std::string& bytes) {
    for (int i = 0; i < table.Count; ++i)
        if (bytes == table.Entries[i])
            return true;
    return false;
}

TEST(LineBreakTables, HoldEveryCharacterAsBytesOfItsCodePage) {
    struct Count {
        const CLineBreakTable& table;
        int count;
    } counts[] = {{kJapaneseHanging, 8},
                  {kJapaneseNoLineEnd, 20},
                  {kJapaneseNoLineStart, 81},
                  {kSimplifiedChineseHanging, 9},
                  {kSimplifiedChineseNoLineEnd, 26},
                  {kSimplifiedChineseNoLineStart, 44},
                  {kTraditionalChineseHanging, 9},
                  {kTraditionalChineseNoLineEnd, 26},
                  {kTraditionalChineseNoLineStart, 60},
                  {kKoreanNoLineEnd, 17},
                  {kKoreanNoLineStart, 35}};
    // The count catches an entry lost or added among the characters that the spot checks below
    // leave out.
    for (const Count& c : counts)
        EXPECT_EQ(c.table.Count, c.count);

    // The doubtful ones: bytes that are not the obvious encoding, single bytes among double ones,
    // and characters whose code differs between the code pages.
    struct Entry {
        const char* what;
        const CLineBreakTable& table;
        std::string bytes;
    } entries[] = {
        {"yen sign as byte 0x5C", kJapaneseNoLineEnd, "\x5C"},
        {"full-width yen", kJapaneseNoLineEnd, "\x81\x8F"},
        {"half-width ideographic full stop", kJapaneseHanging, "\xA1"},
        {"ideographic full stop", kJapaneseHanging, "\x81\x42"},
        {"half-width small tsu", kJapaneseNoLineStart, "\xAF"},
        {"half-width voiced mark", kJapaneseNoLineStart, "\xDE"},
        {"prolonged sound mark", kJapaneseNoLineStart, "\x81\x5B"},
        {"per mille", kJapaneseNoLineStart, "\x81\xF1"},
        {"middle dot, GB", kSimplifiedChineseNoLineStart, "\xA1\xA4"},
        {"em dash, GB", kSimplifiedChineseNoLineStart, "\xA1\xAA"},
        {"full-width tilde, GB", kSimplifiedChineseNoLineStart, "\xA1\xAB"},
        {"ratio, GB", kSimplifiedChineseNoLineStart, "\xA1\xC3"},
        {"full-width digit zero, GB", kSimplifiedChineseNoLineEnd, "\xA3\xB0"},
        {"middle dot, Big5", kTraditionalChineseNoLineStart, "\xA1\x50"},
        {"en dash, Big5", kTraditionalChineseNoLineStart, "\xA1\x56"},
        {"em dash, Big5", kTraditionalChineseNoLineStart, "\xA1\x58"},
        {"vertical left parenthesis, Big5", kTraditionalChineseNoLineEnd, "\xA1\x5D"},
        {"reversed prime, Big5", kTraditionalChineseNoLineEnd, "\xA1\xAB"},
        {"backslash, Korean", kKoreanNoLineEnd, "\x5C"},
        {"won sign may not end a line", kKoreanNoLineEnd, "\xA3\xDC"},
        {"won sign may not start one", kKoreanNoLineStart, "\xA3\xDC"},
        {"last entry is read", kKoreanNoLineStart, "\xA3\xFD"},
    };
    for (const Entry& e : entries)
        EXPECT_TRUE(Contains(e.table, e.bytes)) << e.what;
    // 0xA5 is the yen sign in Latin-1 but the half-width middle dot in Shift-JIS, where the yen
    // sign sits at 0x5C.
    EXPECT_FALSE(Contains(kJapaneseNoLineEnd, "\xA5"));
    // The GB2312 breaker test depends on this: there the ideographic full stop moves down together
    // with the character before it.
    EXPECT_FALSE(Contains(kSimplifiedChineseHanging, "\xA1\xA3"));
    // The match is made at the start of the text, and the string returned ends with the matched
    // character, so it is not a pointer into the text.
    EXPECT_STREQ(LineBreakTableMatch(kJapaneseHanging, "\x81\x42\x82\xA0"), "\x81\x42");
    // 0x8148 shares its lead byte with the full stop 0x8142; comparing the first byte alone would
    // wrongly match.
    EXPECT_EQ(LineBreakTableMatch(kJapaneseHanging, "\x81\x48"), nullptr);
}

// One overflow and its answer. With three double-byte characters and position 6, the third is the
// one that does not fit: expected 4 sends it to the next line, expected 6 lets it hang past the
// width, and expected 2 takes the second one down with it.
struct BreakCase {
    const char* name;
    std::string text;
    int position; // bytes, just after the first character that does not fit
    int expected; // where the next line begins
};

// Breaker is the class the font must choose for charSet. A fresh font is set up for each case, so
// no state carries over from one to the next.
template <typename Breaker>
void CheckBreaks(BYTE charSet, const std::vector<BreakCase>& cases) {
    for (const BreakCase& c : cases) {
        CTextFont font;
        UseFixedMetrics(font, 10, 20, 10, charSet);
        // A failed ASSERT leaves this function, so the remaining cases are skipped rather than run
        // with the wrong breaker.
        ASSERT_NE(dynamic_cast<Breaker*>(font.LineBreaker()), nullptr);
        ASSERT_TRUE(font.DoubleByte());
        const char* start = c.text.c_str();
        // Both start at -1, so a breaker that forgets to set them fails the checks for 0 below.
        int uncount = -1, skip = -1;
        const char* b = font.LineBreaker()->FindBreak(start, start + c.position, uncount, skip);
        EXPECT_EQ(b - start, c.expected) << c.name;
        EXPECT_EQ(uncount, 0) << c.name;
        EXPECT_EQ(skip, 0) << c.name;
    }
}

// Shift-JIS: あ 82A0, い 82A2, う 82A4, 。 8142, 「 8175, 」 8176, ー 815B, ソ 835C, ｯ AF.
TEST(CjkLineBreakers, JapaneseKeepsHangingPunctuationAndForbiddenCharactersTogether) {
    // The break starts before the overflowing character and backs up one character at a time while
    // a rule forbids it. With two prolonged sound marks, 6 and 4 would each put a mark at the
    // start of a line, which leaves 2. In the 0x835C case the byte before the break equals the yen
    // sign but is a trail byte, so the break stays at 2. When both characters are forbidden
    // starts, the search runs back to 0 and the line keeps nothing.
    CheckBreaks<CJapaneseLineBreaker>(
        SHIFTJIS_CHARSET,
        {
            {"an ordinary character moves", "\x82\xA0\x82\xA2\x82\xA4", 6, 4},
            {"the full stop hangs", "\x82\xA0\x82\xA2\x81\x42", 6, 6},
            {"a half-width comma hangs", "\x82\xA0\x82\xA2,", 5, 5},
            {"a closing bracket takes the character before it", "\x82\xA0\x82\xA2\x81\x76", 6, 2},
            {"two marks that may not start a line", "\x82\xA0\x82\xA2\x81\x5B\x81\x5B", 8, 2},
            {"a half-width small tsu is one byte", "\x82\xA0\x82\xA2\xAF", 5, 2},
            {"an opening bracket moves to the next line", "\x82\xA0\x81\x75\x82\xA2", 6, 2},
            {"the yen byte may not end a line", "\x82\xA0\x5C\x82\xA2", 5, 2},
            {"a trail byte 0x5C is no yen sign", "\x83\x5C\x82\xA2", 4, 2},
            {"nothing but forbidden starts", "\x81\x76\x81\x76", 4, 0},
        });
}

// GB2312: 中 D6D0, 文 CEC4, 。 A1A3, “ A1B0, ０ A3B0.
TEST(CjkLineBreakers, SimplifiedChineseHangsOnlyAsciiPunctuation) {
    // The ASCII comma hangs, so the break is 5, after it. The ideographic full stop may not start
    // a line either but does not hang, so the break backs up from 4 to 2. The full-width digit
    // restricts the other end: a break at 4 would leave it last on its line.
    CheckBreaks<CSimplifiedChineseLineBreaker>(
        GB2312_CHARSET, {
                            {"an ASCII comma hangs", "\xD6\xD0\xCE\xC4,", 5, 5},
                            {"the ideographic full stop does not hang", "\xD6\xD0\xCE\xC4\xA1\xA3", 6, 2},
                            {"an opening quote moves", "\xD6\xD0\xA1\xB0\xCE\xC4", 6, 2},
                            {"a full-width digit may not end a line", "\xD6\xD0\xA3\xB0\xCE\xC4", 6, 2},
                            {"an ordinary character moves", "\xD6\xD0\xCE\xC4\xD6\xD0", 6, 4},
                        });
}

// Big5: 中 A4A4, 文 A4E5, ， A141, ︵ A15D (its trail byte is ']').
TEST(CjkLineBreakers, TraditionalChineseSteppingKeepsTrailBytesInTheirCharacters) {
    // In the third case the vertical parenthesis is itself the overflowing character and opens the
    // next line at 2. Taken alone, its trail byte 0x5D would read as an ASCII bracket at offset 3,
    // in the middle of the character.
    CheckBreaks<CTraditionalChineseLineBreaker>(
        CHINESEBIG5_CHARSET,
        {
            {"a full-width comma takes the character before it", "\xA4\xA4\xA4\xE5\xA1\x41", 6, 2},
            {"a vertical parenthesis may not end a line", "\xA4\xA4\xA1\x5D\xA4\xE5", 6, 2},
            {"its trail byte is no bracket", "\xA4\xA4\xA1\x5D", 4, 2},
            {"an ASCII question mark hangs", "\xA4\xA4\xA4\xE5?", 5, 5},
        });
}

// Unified Hangul: 가 B0A1, 나 B3AA; “ A1B0; ￦ A3DC.
TEST(CjkLineBreakers, KoreanHasNoHangingPunctuation) {
    // Even the ASCII full stop does not hang here and takes a syllable down with it. The won sign
    // is barred from both ends: a break at 4 leaves it at the end of a line, a break at 2 puts it
    // at the start of one, so the result is 0.
    CheckBreaks<CKoreanLineBreaker>(
        HANGEUL_CHARSET,
        {
            {"a full stop takes the syllable before it", "\xB0\xA1\xB3\xAA.", 5, 2},
            {"an opening quote moves", "\xB0\xA1\xA1\xB0\xB3\xAA", 6, 2},
            {"an ordinary syllable moves", "\xB0\xA1\xB3\xAA", 4, 2},
            {"the won sign may neither end nor start a line", "\xB0\xA1\xA3\xDC\xB3\xAA", 6, 0},
        });
}

TEST(CjkLineBreakers, StepByCharactersOfTheFontsCodePage) {
    struct Case {
        BYTE charSet;
        // Some literals below are split because a hex escape takes in every hex digit that
        // follows: joined to the letter a, \xA0 would become the single escape \xA0a, too large
        // for a char.
        std::string text;
        std::vector<int> starts; // of each character
    } cases[] = {
        {SHIFTJIS_CHARSET,
         "\x82\xA0"
         "a\xB1\x83\x5C",
         {0, 2, 3, 4}},
        {GB2312_CHARSET,
         "\xD6\xD0"
         "a\xA1\xA3",
         {0, 2, 3}},
        {CHINESEBIG5_CHARSET,
         "\xA4\xA4\xA1\x5D"
         "b",
         {0, 2, 4}},
        {HANGEUL_CHARSET,
         "\xB0\xA1"
         "c\xB3\xAA",
         {0, 2, 3}},
        {ANSI_CHARSET,
         "\x82\xA0"
         "a",
         {0, 1, 2}},
        {SHIFTJIS_CHARSET, "a\x82", {0, 1}}, // a lead byte before the terminator is one character
    };
    for (const Case& c : cases) {
        CTextFont font;
        UseFixedMetrics(font, 10, 20, 10, c.charSet);
        const char* start = c.text.c_str();
        std::vector<int> forward;
        for (const char* p = start; *p; p = font.Next(p))
            forward.push_back(static_cast<int>(p - start));
        EXPECT_EQ(forward, c.starts) << int(c.charSet);
        std::vector<int> backward;
        // Prev gets the start of the text because a byte such as 0x5C or 0x5D does not tell by
        // itself whether it is a character or a trail byte. Walking back from the end must find
        // the same starts as walking forward.
        for (const char* p = start + c.text.size(); p > start;) {
            p = font.Prev(start, p);
            backward.insert(backward.begin(), static_cast<int>(p - start));
        }
        EXPECT_EQ(backward, c.starts) << int(c.charSet);
    }
}

TEST(CjkLineBreakers, TheFormatterWrapsJapaneseByTheRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"the full stop stays beyond the width",
         "\x82\xA0\x82\xA2\x82\xA4\x81\x42",
         {"\x82\xA0\x82\xA2\x82\xA4\x81\x42"}},
        {"plain wrap", "\x82\xA0\x82\xA2\x82\xA4\x82\xA6", {"\x82\xA0\x82\xA2\x82\xA4", "\x82\xA6"}},
        {"an opening bracket starts the next line",
         "\x82\xA0\x82\xA2\x81\x75\x82\xA6",
         {"\x82\xA0\x82\xA2", "\x81\x75\x82\xA6"}},
    };
    for (const Case& c : cases) {
        CTextFormatter f;
        CFixedWidthRenderer* renderer = UseFixedMetrics(f.Font, 10, 20, 10, SHIFTJIS_CHARSET);
        // A width of 30 holds three of these characters. In the first case the full stop is the
        // fourth and stays on the line; in the last the fourth does not fit, and the bracket
        // before it may not end a line, so both move down.
        f.Box = RECT{0, 0, 30, 1000};
        f.CutLongWords = true;
        f.Text = c.text.c_str();
        f.TextLength = static_cast<int>(c.text.size());
        ASSERT_TRUE(f.DrawText(nullptr, nullptr, nullptr)) << c.name;
        std::vector<std::string> lines;
        // Comparing runs with lines works because each of these lines is drawn as a single run.
        for (const CDrawnRun& r : renderer->Drawn)
            lines.push_back(r.Text);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

} // namespace
