/*
 * Checks the Latin line breaker by a table of texts and overflow positions, comparing the break,
 * the blanks to uncount and the characters to skip. The breaker is taken from a font with fixed
 * metrics, so no device context is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/text/LatinLineBreaker.h"
#include "media/text/TextFont.h"
#include "media/text/TextTestSupport.h"

namespace {

TEST(LatinLineBreaker, BreaksAtTheRunOfBlanksBeforeTheOverflow) {
    struct Case {
        const char* name;
        std::string text;
        int position; // just after the first character that does not fit
        int expected; // where the next line begins; 0 means no break
        int uncount;
        int skip;
    } cases[] = {
        {"at the blank before the word", "un deux x", 9, 7, 1, 1},
        {"the overflowing character is a blank", "abc def", 4, 3, 1, 1},
        {"a run of blanks", "abc  def", 6, 3, 2, 2},
        {"a run ending at a blank counts its tab", "abc\t def", 6, 3, 2, 2},
        {"a run ending at a tab counts no blank", "abc \tdef", 6, 3, 0, 2},
        {"French: the word moves with its question mark", "un deux ?", 9, 2, 2, 1},
        {"French: the overflow at the blank before the mark", "un deux ?", 8, 2, 2, 1},
        {"French: exclamation mark", "oui non !", 9, 3, 2, 1},
        {"French: colon", "voici ceci :", 12, 5, 2, 1},
        {"French: the mark alone after the only word", "mot ?", 5, 0, 1, 0},
        {"no blank at all", "abcdef", 4, 0, 0, 0},
        {"blanks only at the start", "  abc", 4, 0, 2, 2},
        {"nothing before the position", "abc", 0, 0, 0, 0},
    };
    // Traced for "un deux ?" at 9: the search starts on the question mark, passes over the blank
    // at 7 and breaks at the blank at 2. Both blanks are uncounted, but only the one at the break
    // is skipped.
    for (const Case& c : cases) {
        CTextFont font;
        UseFixedMetrics(font, 10, 20);
        // The font chose this breaker itself; the cast confirms the choice.
        ASSERT_NE(dynamic_cast<CLatinLineBreaker*>(font.LineBreaker()), nullptr);
        const char* start = c.text.c_str();
        // FindBreak starts by zeroing both, so a -1 left over would show that it never wrote them.
        int uncount = -1, skip = -1;
        const char* b = font.LineBreaker()->FindBreak(start, start + c.position, uncount, skip);
        EXPECT_EQ(b - start, c.expected) << c.name;
        // Without a break the counts are not compared, so those rows' numbers are not checked.
        if (c.expected > 0) {
            EXPECT_EQ(uncount, c.uncount) << c.name;
            EXPECT_EQ(skip, c.skip) << c.name;
        }
    }
}

TEST(LatinLineBreaker, UsesTheFontsBlankAndTab) {
    CTextFont font;
    UseFixedMetrics(font, 10, 20);
    font.BlankChar = '_';
    font.TabChar = '|';
    const std::string text = "ab_cd|ef gh";
    int uncount = 0, skip = 0;
    // The search starts at 'g' and passes the ordinary space at 8, which is no blank for this
    // font, to reach the tab at 5.
    EXPECT_EQ(font.LineBreaker()->FindBreak(text.c_str(), text.c_str() + 10, uncount, skip) - text.c_str(),
              5);
    EXPECT_EQ(uncount, 0);
    EXPECT_EQ(skip, 1);
    EXPECT_EQ(font.LineBreaker()->FindBreak(text.c_str(), text.c_str() + 5, uncount, skip) - text.c_str(), 2);
    EXPECT_EQ(uncount, 1);
}

} // namespace
