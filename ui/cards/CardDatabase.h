// The game's encyclopaedia: chapters, each with sub-chapters, each with a list of cards. A script
// fills it through the script functions AddChapter, AddSubChapter and AddCard; the menu's document
// pages read it as listing texts for their link lists and as one card's texts and picture.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/core/GameUi.h"

class CCardDatabase : public IGameCardDatabase {
public:
    using CardRecord = GameCardRecord;

    struct SubChapterRecord {
        std::int32_t titleId = 0;
        // Entries of the card map, in the order added; a card may appear more than once.
        std::vector<std::pair<std::int32_t, const CardRecord*>> cardOrder;
    };

    struct ChapterRecord {
        std::int32_t titleId = 0;
        std::map<std::int32_t, SubChapterRecord> subChapters;
        std::vector<std::pair<std::int32_t, SubChapterRecord*>> subChapterOrder;
        SubChapterRecord* currentSubChapter = nullptr;
        std::int32_t currentSubChapterId = 0;
    };

    // Listing lines: "@id[title]\n".
    static constexpr const char* kListingFormat = "@%d[%s]\n";

    CCardDatabase() = default;
    ~CCardDatabase() override = default;
    CCardDatabase(const CCardDatabase&) = delete;
    CCardDatabase& operator=(const CCardDatabase&) = delete;

    // Empties the database, then runs the script file as a temporary script (its Initialize fills the
    // database) and removes it again; false when the script cannot be added, else the removal's
    // result.
    bool Create(const char* scriptFile) override;
    // Empties cards and chapters and forgets the current chapter; the current card id stays.
    void Clear() override;
    bool AddChapter(std::int32_t chapterId, std::int32_t titleId) override;
    bool AddSubChapter(std::int32_t chapterId, std::int32_t subChapterId, std::int32_t titleId) override;
    bool AddCard(std::int32_t cardId, const CardRecord* record) override;
    std::int32_t SetCurChapter(std::uint32_t index) override;
    bool GetSubChapterList(std::uint32_t index, std::string& text) override;
    bool SetCurSubChapter(std::int32_t chapterId, std::int32_t subChapterId) override;
    bool GetCardList(std::int32_t chapterId, std::int32_t subChapterId, std::string& text) override;
    std::int32_t GetCurSubChapter() const override;
    const CardRecord* GetCard(std::int32_t cardId) const override;
    bool SetCard(std::int32_t cardId) override;
    std::int32_t GetNextCard() const override;
    std::int32_t GetPrevCard() const override;

    std::size_t GetChapterCount() const { return chapterOrder.size(); }
    std::int32_t GetCurrentCardId() const { return currentCardId; }
    const ChapterRecord* GetCurrentChapter() const { return currentChapter; }

    // One listing line, whole, whatever the length of the title.
    static void AppendListingLine(std::string& text, std::int32_t id, const char* title);

private:
    std::map<std::int32_t, CardRecord> cards;
    std::map<std::int32_t, ChapterRecord> chapters;
    std::vector<std::pair<std::int32_t, ChapterRecord*>> chapterOrder;
    ChapterRecord* currentChapter = nullptr;
    std::int32_t currentCardId = -1;

    // The card id `step` entries after (1) or before (-1) the current card in the current
    // sub-chapter's list, wrapping around; -1 when there is none.
    std::int32_t StepCard(int step) const;
};
