// The spinning-top betting game: the player stakes gold (or, in diamond mode, a diamond) on one of
// six boxes, an opponent stakes on another, the player launches a top and the owner of the box it
// falls on takes both stakes; on nobody's box both raise and the top is launched again. The page ends
// when the purse reaches the goal or runs out, or after the single spin of diamond mode. It writes no
// script variable.
#pragma once

#include <cstdint>

#include "puzzles/dragdrop/DragDropPuzzle.h"

class CSpriteItem;
class CTxtItem;

class CToupiePuzzle : public CDragDropPuzzle {
public:
    static constexpr int kBoxCount = 6;
    static constexpr int kEndDelayMs = 2000;
    static constexpr int kEndState = 13;

    CToupiePuzzle();
    ~CToupiePuzzle() override;

    // Forgets the items and every own value but the end delay, and frees the sound manager.
    void Clear();
    // Builds the page. False at the first item, sound manager or music that cannot be made.
    bool Create(bool diamondMode, std::int32_t purse, std::int32_t goal, std::int32_t step,
                std::int32_t raiseLimit, std::int32_t moveMs, std::int32_t fallPauseMs);

    int UpdateLogic() override;

    // For tests.
    int GetState() const { return state; }
    std::uint32_t GetPurse() const { return purse; }
    std::uint32_t GetCurrentRaise() const { return currentRaise; }
    std::uint32_t GetPlayerStake() const { return playerStake; }
    std::uint32_t GetOpponentStake() const { return opponentStake; }
    int GetPlayerBox() const { return playerBox; }
    int GetOpponentBox() const { return opponentBox; }
    int GetResultBox() const { return resultBox; }
    bool OpponentHasStaked() const { return opponentStaked; }
    int GetEndDelay() const { return endDelay; }
    CSpriteItem* GetPlayerPile() const { return playerPile; }
    CSpriteItem* GetOpponentPile() const { return opponentPile; }
    CItem* GetPlayerArea() const { return playerArea; }
    CItem* GetOpponentArea() const { return opponentArea; }
    CSpriteItem* GetDownButton() const { return downButton; }
    CSpriteItem* GetUpButton() const { return upButton; }
    CSpriteItem* GetLyingTop() const { return lyingTop; }
    CSpriteItem* GetStandingTop() const { return standingTop; }
    CSpriteItem* GetSpinningTop() const { return spinningTop; }
    CSpriteItem* GetFallingTop(int box) const {
        return box >= 0 && box < kBoxCount ? fallingTops[box] : nullptr;
    }
    CSpriteItem* GetDiamond() const { return diamond; }
    CTxtItem* GetBoxTooltip() const { return boxTooltip; }
    CTxtItem* GetStakeTooltip() const { return stakeTooltip; }

    // The screen places of the boxes, the piles and the buttons.
    static int BoxLeft(int box) { return 105 + 75 * box; }
    static constexpr int kBoxTop = 50;
    static constexpr int kBoxBottom = 110;

private:
    void PlayEffect(const char* name, const char* file, bool preload);
    void SetNumberLabel(CItem* item, std::uint32_t value, std::int8_t margin);
    void RelabelPurse();
    void PlaceButtons(int box, bool beyondOpponent);
    void ShowStakeOn(CItem* item);
    // A uniform box, 0 to 5.
    static int DrawBox();
    // Whether the animating sprite reached its last frame, or wrapped past it since the last look.
    bool AnimationDone(CSpriteItem* sprite);
    void SlidePileTo(CSpriteItem* pile, const CItem* area);
    void Settle();

    std::int32_t state = 0;
    std::uint32_t goal = 0;
    std::uint32_t purse = 0;
    std::uint32_t step = 0;
    std::uint32_t raiseLimit = 0;
    std::uint32_t currentRaise = 0;
    std::uint32_t playerStake = 0;
    std::uint32_t opponentStake = 0;
    std::int32_t playerBox = 0;
    std::int32_t opponentBox = 0;
    std::int32_t resultBox = 0;
    std::int32_t moveMs = 0;
    std::int32_t fallPauseMs = 0;
    bool diamondMode = false;
    bool opponentStaked = false;
    CSpriteItem* playerPile = nullptr;
    CSpriteItem* opponentPile = nullptr;
    CItem* playerArea = nullptr;
    CItem* opponentArea = nullptr;
    CSpriteItem* downButton = nullptr;
    CSpriteItem* upButton = nullptr;
    CSpriteItem* lyingTop = nullptr;
    CSpriteItem* standingTop = nullptr;
    CSpriteItem* spinningTop = nullptr;
    CSpriteItem* fallingTops[kBoxCount] = {};
    CSpriteItem* diamond = nullptr;
    CTxtItem* boxTooltip = nullptr;
    CTxtItem* stakeTooltip = nullptr;
    std::int32_t endDelay = kEndDelayMs;
    // The frame of the animation waited for, seen in the previous frame.
    std::int32_t lastSeenFrame = 0;
};

// The starter: reads "bDiamant" and "Bourse" (a negative or unreadable purse counts as 0).
std::unique_ptr<CPage> MakeToupiePuzzle();
