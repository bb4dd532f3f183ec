#include <gtest/gtest.h>

#include <string>

#include "game/core/Game.h"
#include "game/core/GameUi.h"
#include "game/script/ScriptManager.h"
#include "ui/cards/CardDatabase.h"
#include "ui/testing/UiTestSupport.h"

namespace {

GameCardRecord Card(int chapter, int subChapter, int title, const char* file = "Card.jpg") {
    GameCardRecord record;
    record.chapterId = chapter;
    record.subChapterId = subChapter;
    record.titleId = title;
    record.textIdA = title + 1;
    record.textIdB = title + 2;
    record.textIdC = title + 3;
    record.file = file;
    return record;
}

class CardDatabaseTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        Add("Q4.bin", UiStringFile({{1, "?"},
                                    {100, "Chapitre"},
                                    {200, "Jardins"},
                                    {201, "Salons"},
                                    {300, "Le bassin"},
                                    {310, "La grotte"},
                                    {320, "L'orangerie"},
                                    {330, "Autre"},
                                    {400, std::string(600, 'x') + "[fin]"}}));
        ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
    }

    // Chapter 7 ("Chapitre") with the sub-chapters 5 and 6, cards 11, 12, 13 in sub-chapter 5.
    void Fill() {
        ASSERT_TRUE(db.AddChapter(7, 100));
        ASSERT_TRUE(db.AddSubChapter(7, 5, 200));
        ASSERT_TRUE(db.AddSubChapter(7, 6, 201));
        GameCardRecord a = Card(7, 5, 300), b = Card(7, 5, 310), c = Card(7, 5, 320);
        ASSERT_TRUE(db.AddCard(11, &a));
        ASSERT_TRUE(db.AddCard(12, &b));
        ASSERT_TRUE(db.AddCard(13, &c));
    }

    CCardDatabase db;
};

TEST_F(CardDatabaseTest, SelectsChaptersAndListsThem) {
    EXPECT_EQ(db.SetCurChapter(0), -1);
    EXPECT_EQ(db.GetCurSubChapter(), 0);
    ASSERT_TRUE(db.AddChapter(7, 100));
    // The first chapter added is already current.
    EXPECT_NE(db.GetCurrentChapter(), nullptr);
    EXPECT_EQ(db.SetCurChapter(0), 7);
    EXPECT_EQ(db.SetCurChapter(1), -1);
    EXPECT_EQ(db.SetCurChapter(static_cast<std::uint32_t>(-1)), -1);
    EXPECT_FALSE(db.AddSubChapter(8, 5, 200));
    ASSERT_TRUE(db.AddSubChapter(7, 5, 200));
    ASSERT_TRUE(db.AddSubChapter(7, 6, 201));
    // The first sub-chapter added is the chapter's current one.
    EXPECT_EQ(db.GetCurSubChapter(), 5);

    std::string text = "old";
    ASSERT_TRUE(db.GetSubChapterList(0, text));
    EXPECT_EQ(text, "@5[Jardins]\n@6[Salons]\n");
    EXPECT_FALSE(db.GetSubChapterList(1, text));

    // A sub-chapter without cards lists as the empty text.
    ASSERT_TRUE(db.GetCardList(7, 6, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(db.GetCardList(7, 9, text));
    EXPECT_FALSE(db.GetCardList(9, 5, text));
}

TEST_F(CardDatabaseTest, FollowsThePartsEdgeCases) {
    Fill();
    ASSERT_TRUE(db.AddChapter(8, 100));
    ASSERT_TRUE(db.AddSubChapter(8, 9, 200));

    // Chapter 7 is current; x is unused by SetCurSubChapter.
    EXPECT_TRUE(db.SetCurSubChapter(8, 6));
    EXPECT_EQ(db.GetCurSubChapter(), 6);
    EXPECT_FALSE(db.SetCurSubChapter(7, 9));
    EXPECT_EQ(db.GetCurSubChapter(), 6);

    // A sub-chapter that exists only in another chapter refuses the card.
    GameCardRecord elsewhere = Card(7, 9, 330);
    EXPECT_FALSE(db.AddCard(14, &elsewhere));
    EXPECT_EQ(db.GetCard(14), nullptr);
    EXPECT_FALSE(db.AddCard(15, nullptr));

    // Next and previous wrap around the current sub-chapter's list.
    const struct {
        int selected;
        int next;
        int previous;
    } steps[] = {{11, 12, 13}, {12, 13, 11}, {13, 11, 12}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.selected);
        ASSERT_TRUE(db.SetCard(step.selected));
        EXPECT_EQ(db.GetCurSubChapter(), 5);
        EXPECT_EQ(db.GetNextCard(), step.next);
        EXPECT_EQ(db.GetPrevCard(), step.previous);
        EXPECT_EQ(db.GetCurrentCardId(), step.selected);
    }

    // Card 0 lies in no list: GetCard finds it, next and previous find nothing.
    GameCardRecord hidden = Card(99, 99, 330, "Hidden.jpg");
    ASSERT_TRUE(db.AddCard(0, &hidden));
    ASSERT_NE(db.GetCard(0), nullptr);
    EXPECT_EQ(db.GetCard(0)->file, "Hidden.jpg");
    EXPECT_FALSE(db.SetCard(0)); // its chapter does not exist
    EXPECT_EQ(db.GetCurrentCardId(), 0);
    EXPECT_EQ(db.GetCurrentChapter(), nullptr);
    EXPECT_EQ(db.GetNextCard(), -1);
    EXPECT_EQ(db.GetPrevCard(), -1);
    EXPECT_FALSE(db.SetCard(77));
    EXPECT_EQ(db.GetCurrentCardId(), 0);

    // A card of the current chapter that its sub-chapter does not list.
    ASSERT_TRUE(db.SetCard(11));
    GameCardRecord other = Card(7, 6, 330);
    ASSERT_TRUE(db.AddCard(21, &other));
    ASSERT_TRUE(db.SetCard(21));
    ASSERT_TRUE(db.SetCurSubChapter(7, 5));
    EXPECT_EQ(db.GetNextCard(), -1);
    EXPECT_EQ(db.GetPrevCard(), -1);

    // One card: both give its own id.
    ASSERT_TRUE(db.SetCard(21));
    EXPECT_EQ(db.GetNextCard(), 21);
    EXPECT_EQ(db.GetPrevCard(), 21);

    // Clear keeps the card id but no chapter: nothing until the next SetCard.
    db.Clear();
    EXPECT_EQ(db.GetCurrentCardId(), 21);
    EXPECT_EQ(db.GetNextCard(), -1);
    EXPECT_EQ(db.GetCard(11), nullptr);
    EXPECT_EQ(db.SetCurChapter(0), -1);
}

TEST_F(CardDatabaseTest, ChapterAddedAgainIsEmptiedAndListedTwice) {
    Fill();
    ASSERT_TRUE(db.AddChapter(8, 100));
    ASSERT_TRUE(db.AddChapter(7, 100));
    EXPECT_EQ(db.GetChapterCount(), 3u);
    EXPECT_EQ(db.SetCurChapter(2), 7);
    EXPECT_EQ(db.GetCurSubChapter(), 0);
    std::string text;
    ASSERT_TRUE(db.GetSubChapterList(0, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(db.GetCardList(7, 5, text));
    // The cards stay in the card map.
    ASSERT_NE(db.GetCard(12), nullptr);
}

TEST_F(CardDatabaseTest, ListsALongTitleWhole) {
    ASSERT_TRUE(db.AddChapter(1, 100));
    ASSERT_TRUE(db.AddSubChapter(1, 2, 200));
    GameCardRecord record = Card(1, 2, 400);
    ASSERT_TRUE(db.AddCard(123456, &record));
    std::string text;
    ASSERT_TRUE(db.GetCardList(1, 2, text));
    EXPECT_EQ(text, "@123456[" + std::string(600, 'x') + "[fin]]\n");
}

TEST_F(CardDatabaseTest, ReplacedCardShowsInEveryListThatNamesIt) {
    Fill();
    // Card 12 listed in sub-chapter 6 as well, then replaced while listed in both.
    GameCardRecord second = Card(7, 6, 330);
    ASSERT_TRUE(db.AddCard(12, &second));
    GameCardRecord third = Card(7, 5, 320, "New.jpg");
    ASSERT_TRUE(db.AddCard(12, &third));

    std::string text;
    ASSERT_TRUE(db.GetCardList(7, 5, text));
    EXPECT_EQ(text, "@11[Le bassin]\n@12[L'orangerie]\n@13[L'orangerie]\n@12[L'orangerie]\n");
    ASSERT_TRUE(db.GetCardList(7, 6, text));
    EXPECT_EQ(text, "@12[L'orangerie]\n");
    EXPECT_EQ(db.GetCard(12)->file, "New.jpg");

    // The first entry of the id counts for next and previous.
    ASSERT_TRUE(db.SetCard(12));
    EXPECT_EQ(db.GetNextCard(), 13);
    EXPECT_EQ(db.GetPrevCard(), 11);
}

TEST_F(CardDatabaseTest, CreateRunsATemporaryScript) {
    Fill();
    Add("Cards.scp", "CARDS = {}\n"
                     "function CARDS.Initialize() CardsRan = 1 end\n"
                     "function CARDS.UnInitialize() CardsDone = 1 end\n");
    CScriptManager* scripts = GetScriptManager();
    const std::size_t before = scripts->GetScriptCount();
    EXPECT_TRUE(db.Create(UiDataPath("Cards.scp").c_str()));
    EXPECT_EQ(scripts->GetScriptCount(), before);
    float ran = 0, done = 0;
    EXPECT_TRUE(GetScriptGlobalNumber("CardsRan", ran));
    EXPECT_TRUE(GetScriptGlobalNumber("CardsDone", done));
    EXPECT_EQ(ran, 1.0f);
    EXPECT_EQ(done, 1.0f);
    // The earlier content went first.
    EXPECT_EQ(db.GetCard(11), nullptr);
    EXPECT_EQ(db.SetCurChapter(0), -1);

    Fill();
    EXPECT_FALSE(db.Create(UiDataPath("Missing.scp").c_str()));
    EXPECT_EQ(db.GetCard(11), nullptr);
    EXPECT_EQ(scripts->GetScriptCount(), before);
}

TEST_F(CardDatabaseTest, IsTheGamesDatabase) {
    IGameCardDatabase* database = game->GetCardDatabase();
    ASSERT_NE(database, nullptr);
    EXPECT_NE(dynamic_cast<CCardDatabase*>(database), nullptr);
}

} // namespace
