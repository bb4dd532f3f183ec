/*
 * Holds chapters, sub-chapters and cards in maps and, beside them, lists of ids with pointers into
 * those maps that keep the order of adding. Map entries do not move when others are inserted, so
 * the pointers hold until an entry is removed. Filling runs from the top down, since a sub-chapter
 * or a listed card is refused while its parent is absent. For reading, the lists become texts with
 * titles from the string file, and SetCard lines up the current chapter, sub-chapter and card for
 * stepping.
 */
#include "ui/cards/CardDatabase.h"

#include <string>

#include "game/core/Game.h"
#include "game/script/ScriptManager.h"

namespace {

const char* TitleText(std::int32_t titleId) {
    CGame* game = GetGame();
    if (!game)
        return "";
    const char* text = game->stringManager.GetString(static_cast<std::uint32_t>(titleId));
    return text ? text : "";
}

} // namespace

void CCardDatabase::AppendListingLine(std::string& text, std::int32_t id, const char* title) {
    // Built whole: a title from the string file may be of any length.
    text += '@';
    text += std::to_string(id);
    text += '[';
    // Appending a null pointer to a string is undefined, so a null title becomes empty brackets:
    // id 5 gives @5[].
    text += title ? title : "";
    text += "]\n";
}

bool CCardDatabase::Create(const char* scriptFile) {
    // The old content goes before the script is even looked for, so a failed load leaves the
    // database without it.
    Clear();
    CScriptManager* scripts = GetScriptManager();
    if (!scripts)
        return false;
    std::uint32_t id = scripts->GetNextId();
    if (!scripts->AddScript(nullptr, id, scriptFile))
        return false;
    return scripts->RemoveScript(id);
}

void CCardDatabase::Clear() {
    // The list and the current pointer refer to entries of the chapter map and must not outlive
    // them.
    chapterOrder.clear();
    currentChapter = nullptr;
    chapters.clear();
    cards.clear();
}

bool CCardDatabase::AddChapter(std::int32_t chapterId, std::int32_t titleId) {
    // An id added again reuses its entry, which is emptied, but gets another place in the list:
    // after 7, 8, 7 the places 0 and 2 share one record.
    ChapterRecord& chapter = chapters[chapterId];
    chapter.titleId = titleId;
    chapter.subChapterOrder.clear();
    chapter.currentSubChapter = nullptr;
    chapter.currentSubChapterId = 0;
    chapter.subChapters.clear();
    chapterOrder.emplace_back(chapterId, &chapter);
    if (chapterOrder.size() == 1)
        currentChapter = &chapter;
    return true;
}

bool CCardDatabase::AddSubChapter(std::int32_t chapterId, std::int32_t subChapterId, std::int32_t titleId) {
    auto found = chapters.find(chapterId);
    if (found == chapters.end())
        return false;
    ChapterRecord& chapter = found->second;
    SubChapterRecord& subChapter = chapter.subChapters[subChapterId];
    subChapter.titleId = titleId;
    subChapter.cardOrder.clear();
    chapter.subChapterOrder.emplace_back(subChapterId, &subChapter);
    if (chapter.subChapterOrder.size() == 1) {
        chapter.currentSubChapter = &subChapter;
        chapter.currentSubChapterId = subChapterId;
    }
    return true;
}

bool CCardDatabase::AddCard(std::int32_t cardId, const CardRecord* record) {
    if (!record)
        return false;
    // Card 0 is stored without looking at its chapter and enters no list; any other card needs
    // both parents, checked before the card map is touched.
    if (cardId == 0) {
        cards[0] = *record;
        return true;
    }
    auto chapter = chapters.find(record->chapterId);
    if (chapter == chapters.end())
        return false;
    auto subChapter = chapter->second.subChapters.find(record->subChapterId);
    if (subChapter == chapter->second.subChapters.end())
        return false;
    // Assigned in place: the sub-chapter lists that already name this card keep pointing at its
    // entry, which now holds the new record.
    CardRecord& entry = cards[cardId];
    entry = *record;
    subChapter->second.cardOrder.emplace_back(cardId, &entry);
    return true;
}

std::int32_t CCardDatabase::SetCurChapter(std::uint32_t index) {
    // The index is a place in the list, not an id. It is unsigned, so a -1 passed in becomes a
    // huge value and is refused.
    if (index >= chapterOrder.size())
        return -1;
    currentChapter = chapterOrder[index].second;
    return chapterOrder[index].first;
}

bool CCardDatabase::GetSubChapterList(std::uint32_t index, std::string& text) {
    if (index >= chapterOrder.size())
        return false;
    text.clear();
    for (const auto& [id, subChapter] : chapterOrder[index].second->subChapterOrder)
        AppendListingLine(text, id, TitleText(subChapter->titleId));
    return true;
}

// The search stays in the current chapter; the chapter id passed in has no effect.
bool CCardDatabase::SetCurSubChapter(std::int32_t /*chapterId*/, std::int32_t subChapterId) {
    if (!currentChapter)
        return false;
    auto found = currentChapter->subChapters.find(subChapterId);
    if (found == currentChapter->subChapters.end())
        return false;
    currentChapter->currentSubChapter = &found->second;
    currentChapter->currentSubChapterId = subChapterId;
    return true;
}

bool CCardDatabase::GetCardList(std::int32_t chapterId, std::int32_t subChapterId, std::string& text) {
    auto chapter = chapters.find(chapterId);
    if (chapter == chapters.end())
        return false;
    auto subChapter = chapter->second.subChapters.find(subChapterId);
    if (subChapter == chapter->second.subChapters.end())
        return false;
    text.clear();
    for (const auto& [id, card] : subChapter->second.cardOrder)
        AppendListingLine(text, id, TitleText(card->titleId));
    return true;
}

std::int32_t CCardDatabase::GetCurSubChapter() const {
    if (!currentChapter || !currentChapter->currentSubChapter)
        return 0;
    return currentChapter->currentSubChapterId;
}

const CCardDatabase::CardRecord* CCardDatabase::GetCard(std::int32_t cardId) const {
    auto found = cards.find(cardId);
    return found == cards.end() ? nullptr : &found->second;
}

// An unknown card changes nothing. A known card whose chapter is missing still becomes the current
// card, but leaves no current chapter, so stepping then gives -1.
bool CCardDatabase::SetCard(std::int32_t cardId) {
    auto card = cards.find(cardId);
    if (card == cards.end())
        return false;
    currentCardId = cardId;
    auto chapter = chapters.find(card->second.chapterId);
    if (chapter == chapters.end()) {
        currentChapter = nullptr;
        return false;
    }
    currentChapter = &chapter->second;
    auto subChapter = chapter->second.subChapters.find(card->second.subChapterId);
    if (subChapter == chapter->second.subChapters.end())
        return false;
    currentChapter->currentSubChapter = &subChapter->second;
    currentChapter->currentSubChapterId = subChapter->first;
    return true;
}

std::int32_t CCardDatabase::StepCard(int step) const {
    if (currentCardId == -1 || !currentChapter || !currentChapter->currentSubChapter)
        return -1;
    const auto& order = currentChapter->currentSubChapter->cardOrder;
    if (order.empty())
        return -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].first != currentCardId)
            continue;
        // Adding the size before taking 1 keeps the unsigned sum from wrapping below zero: from
        // place 0 of 3, (0 + 3 - 1) % 3 is place 2. A card listed twice steps from its first
        // place.
        std::size_t next = step > 0 ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
        return order[next].first;
    }
    return -1;
}

std::int32_t CCardDatabase::GetNextCard() const {
    return StepCard(1);
}

std::int32_t CCardDatabase::GetPrevCard() const {
    return StepCard(-1);
}
