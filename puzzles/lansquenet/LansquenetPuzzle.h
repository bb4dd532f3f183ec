// The card game: the player and three computer players around a green table, one card each per
// deal. The player bets gold, the others bet by a fixed table, and cards are drawn into the middle
// until one pairs with a position's card; that position takes the pot. The game ends when the
// player's gold reaches the target or runs out, and sets the script variable "bWinLQ" (1 won, 0 lost).
#pragma once

#include <cstdint>

#include "puzzles/dragdrop/DragDropPuzzle.h"

class CSpriteItem;
class CTxtItem;

class CLansquenetPuzzle : public CDragDropPuzzle {
public:
    static constexpr int kSeatCount = 4;
    static constexpr int kPlayer = 3;
    static constexpr int kCardCount = 52;
    static constexpr std::uint32_t kLargestTurnBet = 50;
    // The player's bet in a deal from which the next draw pairs with the player's card.
    static constexpr std::uint32_t kSureBet = 150;
    static constexpr std::uint32_t kSureDraw = 5;
    static constexpr int kEndState = 13;

    CLansquenetPuzzle();
    ~CLansquenetPuzzle() override;

    // Builds the page. False when an item, a text, a sprite, the sound manager or the music cannot be
    // made.
    bool Create(std::uint32_t gold, std::uint32_t goldTarget, std::uint32_t betStep, std::int32_t dealDelayMs,
                std::int32_t pileDelayMs, std::int32_t drawDelayMs, std::int32_t moveMs);

    int UpdateLogic() override;

    // The card a pick of `n` (0 to 52) takes: the (n + 1)-th card not yet used, counted from card 0
    // and on from 0 again after 51. -1 when every card is used.
    static int PickCard(int n, const bool (&used)[kCardCount]);
    // The pick of one number of the game's generator.
    static int PickOf(int r) { return static_cast<int>(static_cast<float>(r) * (1.0f / 32767) * 52); }
    // The computer players' bets (positions 0, 1, 2) for the player's bet of a turn and a column order
    // (0 to 5).
    static void OthersBets(std::uint32_t turnBet, int order, std::uint32_t (&out)[3]);

    // For tests.
    int GetState() const { return state; }
    std::uint32_t GetGold() const { return gold; }
    std::uint32_t GetBet(int seat) const { return seat >= 0 && seat < kSeatCount ? bets[seat] : 0; }
    std::uint32_t GetTurnBet() const { return turnBet; }
    std::uint32_t GetPot() const { return pot; }
    std::uint32_t GetDrawCount() const { return drawCount; }
    int GetSeatCard(int seat) const { return seat >= 0 && seat < kSeatCount ? seatCards[seat] : -1; }
    int GetDrawnCard() const { return drawnCard; }
    bool IsUsed(int card) const { return card >= 0 && card < kCardCount && usedCards[card]; }
    CSpriteItem* GetPile(int seat) const { return seat >= 0 && seat < kSeatCount ? piles[seat] : nullptr; }
    CSpriteItem* GetCard(int seat) const {
        return seat >= 0 && seat < kSeatCount ? cardSprites[seat] : nullptr;
    }
    CSpriteItem* GetMiddleCard() const { return middleCard; }
    CItem* GetSeat(int seat) const { return seat >= 0 && seat < kSeatCount ? seats[seat] : nullptr; }
    CItem* GetDeckArea() const { return deckArea; }
    CSpriteItem* GetDownButton() const { return btnDown; }
    CSpriteItem* GetUpButton() const { return btnUp; }
    CTxtItem* GetHintText(int seat) const {
        return seat >= 0 && seat < kSeatCount ? hintTexts[seat] : nullptr;
    }
    CTxtItem* GetBetPrompt() const { return betPrompt; }
    CTxtItem* GetSeatPrompt() const { return seatPrompt; }
    CTxtItem* GetDeckPrompt() const { return deckPrompt; }

private:
    void PlayEffect(const char* name, const char* file);
    // A card from the deck, marked used.
    int DrawCard();
    void Deal(int seat, int placement);
    void SetCardFrame(CSpriteItem* sprite, int card);
    void SetNumberLabel(CItem* item, std::uint32_t value, int placement);
    void ShowHints(int mouseX, int mouseY);
    void ShowPile(int seat);
    void PlacePiles();
    void Bet(int mouseX, int mouseY, bool released);
    void Settle();

    std::uint8_t seatCards[kSeatCount] = {};
    std::uint8_t drawnCard = 0;
    std::uint32_t gold = 0;
    std::uint32_t goldTarget = 0;
    std::uint32_t betStep = 0;
    std::uint32_t bets[kSeatCount] = {};
    std::uint32_t turnBet = 0;
    std::uint32_t pot = 0;
    std::uint32_t drawCount = 0;
    std::int32_t dealDelayMs = 0;
    std::int32_t pileDelayMs = 0;
    std::int32_t drawDelayMs = 0;
    std::int32_t moveMs = 0;
    std::int32_t state = 12;
    CSpriteItem* piles[kSeatCount] = {};
    CSpriteItem* cardSprites[kSeatCount] = {};
    CSpriteItem* middleCard = nullptr;
    CItem* seats[kSeatCount] = {};
    CItem* deckArea = nullptr;
    CSpriteItem* btnDown = nullptr;
    CSpriteItem* btnUp = nullptr;
    CTxtItem* betPrompt = nullptr;
    CTxtItem* seatPrompt = nullptr;
    CTxtItem* deckPrompt = nullptr;
    CTxtItem* hintTexts[kSeatCount] = {};
    bool usedCards[kCardCount] = {};
};
