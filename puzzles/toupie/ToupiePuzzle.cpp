/*
 * Plays a betting game with a spinning top over six boxes. MakeToupiePuzzle reads the mode and the
 * purse from script globals and calls Create, which builds the items and starts the music.
 * UpdateLogic then steps a state machine: 0 clears the table, 1 takes the player's box, 2 the
 * stake, 3 the opponent's stake, 4 and 5 pick up and launch the top, 6 and 7 wait for its spin and
 * fall, and 8 calls Settle. Settle starts a new hand, returns to state 2 for another raise, or
 * ends the puzzle. In diamond mode the player stakes a diamond instead of money and the opponent
 * wins.
 */
#include "puzzles/toupie/ToupiePuzzle.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "game/script/ScriptManager.h"
#include "host/CRuntime.h"
#include "host/FloatToInt.h"
#include "media/sound/SoundManager.h"
#include "puzzles/dragdrop/PuzzleSoundCalls.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

namespace {

constexpr const char* kPageName = "Toupie";
constexpr const char* kBackground = "Data\\Puzzle\\Toupie\\Table.jpg";
constexpr const char* kFolder = "Data\\Puzzle\\Toupie\\";
constexpr const char* kMusicFile = "Data\\Puzzle\\Toupie\\TP_Music.APC";
constexpr int kStill = 0;
constexpr int kSpinDelay = 66;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr int kAreaSize = 90;
constexpr int kPlayerAreaX = 535;
constexpr int kOpponentAreaX = 18;
constexpr int kAreaY = 375;
constexpr int kPileY = 135;
constexpr int kDiamondY = 145;
constexpr std::uint32_t kBoxTooltipText = 575;
constexpr std::uint32_t kStakeTooltipText = 576;
constexpr std::uint32_t kOpponentAreaText = 578;
constexpr std::uint32_t kLyingTopText = 579;
constexpr std::uint32_t kDiamondStake = 500;
// The band of the six boxes that shows the box tooltip and takes the choice.
constexpr int kBandLeft = 103;
constexpr int kBandRight = 533;
constexpr int kBandTop = 49;
constexpr int kBandBottom = 109;
// Where the top can be launched.
constexpr int kLaunchLeft = 100;
constexpr int kLaunchRight = 540;
constexpr int kLaunchTop = 200;
constexpr int kLaunchBottom = 480;
// The standing top is held by this point.
constexpr int kHoldX = 15;
constexpr int kHoldY = 25;

std::string DataFile(const char* name) {
    return std::string(kFolder) + name;
}

} // namespace

CToupiePuzzle::CToupiePuzzle() = default;

CToupiePuzzle::~CToupiePuzzle() {
    Clear();
}

// Runs at the start of Create as well as on destruction. The item pointers are only views of items
// the page owns, so they are set to null and not deleted. The end delay is carried over because
// Create takes no value for it and could not set it again.
void CToupiePuzzle::Clear() {
    const std::int32_t keptDelay = endDelay;
    state = 0;
    goal = purse = step = raiseLimit = currentRaise = playerStake = opponentStake = 0;
    playerBox = opponentBox = resultBox = 0;
    moveMs = fallPauseMs = 0;
    diamondMode = opponentStaked = false;
    playerPile = opponentPile = nullptr;
    playerArea = opponentArea = nullptr;
    downButton = upButton = lyingTop = standingTop = spinningTop = diamond = nullptr;
    for (CSpriteItem*& top : fallingTops)
        top = nullptr;
    boxTooltip = stakeTooltip = nullptr;
    lastSeenFrame = 0;
    endDelay = keptDelay;
    FreeSoundManager();
}

bool CToupiePuzzle::Create(bool diamond_, std::int32_t purse_, std::int32_t goal_, std::int32_t step_,
                           std::int32_t raiseLimit_, std::int32_t moveMs_, std::int32_t fallPauseMs_) {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    Clear();
    diamondMode = diamond_;
    // Negative amounts become zero before the cast: -1 would otherwise turn into 4294967295 and
    // count as a huge purse.
    purse = static_cast<std::uint32_t>(purse_ < 0 ? 0 : purse_);
    goal = static_cast<std::uint32_t>(goal_ < 0 ? 0 : goal_);
    step = static_cast<std::uint32_t>(step_ < 0 ? 0 : step_);
    raiseLimit = static_cast<std::uint32_t>(raiseLimit_ < 0 ? 0 : raiseLimit_);
    moveMs = moveMs_;
    fallPauseMs = fallPauseMs_;
    if (!CDragDropPuzzle::Create(kPageName, kBackground))
        return false;

    // Every item is built in a local unique_ptr and handed to the page only when all of them have
    // been created. An early return therefore frees them all and leaves the members null, and an
    // allocation that throws ends as a plain false.
    try {
        CDirectDrawWindow* window = game->GetWindow();
        auto down = std::make_unique<CSpriteItem>();
        auto up = std::make_unique<CSpriteItem>();
        auto pile = std::make_unique<CSpriteItem>();
        auto area = std::make_unique<CItem>();
        auto otherArea = std::make_unique<CItem>();
        auto lying = std::make_unique<CSpriteItem>();
        auto standing = std::make_unique<CSpriteItem>();
        auto spinning = std::make_unique<CSpriteItem>();
        std::unique_ptr<CSpriteItem> falling[kBoxCount];
        for (auto& top : falling)
            top = std::make_unique<CSpriteItem>();
        auto stone = std::make_unique<CSpriteItem>();
        auto boxTip = std::make_unique<CTxtItem>();
        auto stakeTip = std::make_unique<CTxtItem>();

        if (!down->Create("", DataFile("Btn bas.spr").c_str(), kStill, window, 0, 0, false) ||
            !up->Create("", DataFile("Btn haut.spr").c_str(), kStill, window, 0, 0, false) ||
            !pile->Create("", DataFile("Tas de pieces.spr").c_str(), kStill, window, 0, 0, false) ||
            !area->Create("", kPlayerAreaX, kAreaY, kAreaSize, kAreaSize) ||
            !otherArea->Create("", kOpponentAreaX, kAreaY, kAreaSize, kAreaSize) ||
            !lying->Create("", DataFile("Toupie couchee.spr").c_str(), kStill, window, 550, 200, false) ||
            !standing->Create("", DataFile("Toupie debout.spr").c_str(), kStill, window, 0, 0, false) ||
            !spinning->Create("", DataFile("Toupie.spr").c_str(), kSpinDelay, window, INT_MIN, INT_MIN, true))
            return false;
        for (int i = 0; i < kBoxCount; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "Toupie%d.spr", i + 1);
            if (!falling[i]->Create("", DataFile(file).c_str(), kSpinDelay, window, INT_MIN, INT_MIN, true))
                return false;
        }
        if (!stone->Create("", DataFile("Diamant.spr").c_str(), kStill, window, 0, 0, false))
            return false;
        // Each text is copied before the next lookup reuses the string buffer.
        const std::string boxText = GetText(kBoxTooltipText) ? GetText(kBoxTooltipText) : "";
        const std::string stakeText = GetText(kStakeTooltipText) ? GetText(kStakeTooltipText) : "";
        if (!boxTip->Create("", boxText.c_str(), 0, &kWhite, window, 0, 0, 4, 0, -1, -1) ||
            !stakeTip->Create("", stakeText.c_str(), 0, &kWhite, window, 0, 0, 4, 0, -1, -1))
            return false;
        // The opponent's pile is a clone of the player's, so its sprite file is named only once.
        std::unique_ptr<CSpriteItem> otherPile = pile->Clone("", 0, 0);
        if (!otherPile)
            return false;

        // The raw pointers are taken before the moves below, which leave the unique_ptrs empty.
        lyingTop = lying.get();
        standingTop = standing.get();
        spinningTop = spinning.get();
        playerArea = area.get();
        opponentArea = otherArea.get();
        playerPile = pile.get();
        opponentPile = otherPile.get();
        downButton = down.get();
        upButton = up.get();
        for (int i = 0; i < kBoxCount; ++i)
            fallingTops[i] = falling[i].get();
        diamond = stone.get();
        boxTooltip = boxTip.get();
        stakeTooltip = stakeTip.get();

        AddItem(std::move(lying), false);
        AddItem(std::move(standing), false);
        AddItem(std::move(spinning), false);
        AddItem(std::move(area), true);
        AddItem(std::move(otherArea), true);
        AddItem(std::move(pile), false);
        AddItem(std::move(otherPile), false);
        AddItem(std::move(down), false);
        AddItem(std::move(up), false);
        for (auto& top : falling)
            AddItem(std::move(top), false);
        AddItem(std::move(stone), false);
        AddItem(std::move(boxTip), false);
        AddItem(std::move(stakeTip), false);
    } catch (const std::exception&) {
        return false;
    }

    // Labels are attached by the item's index in the page, so this has to follow the AddItem
    // calls.
    RelabelPurse();
    SetLabel(static_cast<std::size_t>(FindItem(opponentArea)), GetText(kOpponentAreaText), false, 3, -5,
             kWhite);
    state = 0;

    // Music that cannot start refuses the whole puzzle: Create fails and MakeToupiePuzzle returns
    // null.
    if (!StartMusic(kMusicFile, true))
        return false;
    return true;
}

// Without a sound manager the effect is left out and the game goes on. The sound has to be in the
// set before it can be played and given its volume by name.
void CToupiePuzzle::PlayEffect(const char* name, const char* file, bool preload) {
    CSoundManager* sounds = GetSoundManager();
    if (!sounds)
        return;
    // A sound still in the set under the name is simply played again.
    sounds->AddSound(name, DataFile(file).c_str(), kEffectCategory, true, preload);
    sounds->PlaySound(name, kPlayOnce);
    sounds->SetVolume(name, kFullVolume);
}

// An item that is not in the page has a negative index and gets no label; the test must come
// before the cast to an unsigned index.
void CToupiePuzzle::SetNumberLabel(CItem* item, std::uint32_t value, std::int8_t margin) {
    const int index = FindItem(item);
    if (index < 0)
        return;
    const std::string text = std::to_string(value);
    SetLabel(static_cast<std::size_t>(index), text.c_str(), false, 3, margin, kWhite);
}

void CToupiePuzzle::RelabelPurse() {
    SetNumberLabel(playerArea, purse, -5);
}

// The up button sits 25 pixels above the down button. For box 2 they stand at x 225, or at 320
// when they have to go to the right of the stakes.
void CToupiePuzzle::PlaceButtons(int box, bool beyondOpponent) {
    const int x = beyondOpponent ? 170 + 75 * box : 75 + 75 * box;
    upButton->SetPosition(x, 143);
    downButton->SetPosition(x, 168);
}

void CToupiePuzzle::ShowStakeOn(CItem* item) {
    PlaceLabel(stakeTooltip, item, 6, 0);
}

// Scales a random number to a box index. Dividing by HOST_RAND_MAX + 1 keeps even the highest draw
// below kBoxCount, so the result can index fallingTops directly.
int CToupiePuzzle::DrawBox() {
    return HostRand() * kBoxCount / (HOST_RAND_MAX + 1);
}

// With 10 frames, a sprite last seen on frame 8 and now on frame 1 has passed its end.
// lastSeenFrame serves both animations, so it must be set back to 0 when one starts; otherwise the
// high frame left by the previous one would end the new one at once.
bool CToupiePuzzle::AnimationDone(CSpriteItem* sprite) {
    // The sprite skips frames on a long frame and wraps past the last one: a frame lower than the one
    // seen before also means the end was passed.
    const bool done = sprite->frame == sprite->GetFrameCount() - 1 || sprite->frame < lastSeenFrame;
    lastSeenFrame = sprite->frame;
    return done;
}

// Centres the item on the area and lets it travel there in moveMs. An item 50 wide goes to x 555
// on the player's area, which starts at 535 and is 90 wide: 535 + (90 - 50) / 2.
void CToupiePuzzle::SlidePileTo(CSpriteItem* item, const CItem* area) {
    const int index = FindItem(item);
    if (index < 0)
        return;
    MoveTo(static_cast<std::size_t>(index), area->GetX() + (area->GetWidth() - item->GetWidth()) / 2,
           area->GetY() + (area->GetHeight() - item->GetHeight()) / 2, static_cast<std::uint32_t>(moveMs));
}

// Pays out the hand by the box the top fell on. The player's stake already left the purse when it
// was raised, so a win adds both stakes: a purse of 100 with 20 staked stands at 80, and winning
// against 30 makes it 130. A loss needs no change to the purse.
void CToupiePuzzle::Settle() {
    fallingTops[resultBox]->SetVisible(false);
    if (resultBox == playerBox) {
        SlidePileTo(opponentPile, playerArea);
        SlidePileTo(playerPile, playerArea);
        purse += playerStake + opponentStake;
        // The wait lasts as long as the slide, because state 0 hides the piles.
        waitMs = moveMs;
        RelabelPurse();
        state = 0;
    } else if (resultBox == opponentBox) {
        SlidePileTo(opponentPile, opponentArea);
        SlidePileTo(playerPile, opponentArea);
        SlidePileTo(diamond, opponentArea);
        waitMs = moveMs;
        // Diamond mode is a single hand, so losing the stone ends the puzzle; otherwise the next
        // hand begins.
        state = diamondMode ? kEndState : 0;
    } else {
        // Nobody's box was hit: both stakes stay on the table and the player has to raise again.
        // Clearing currentRaise gives a full new limit, and opponentStaked keeps state 3 from
        // drawing another box for the opponent.
        currentRaise = 0;
        downButton->SetVisible(true);
        upButton->SetVisible(true);
        lyingTop->SetVisible(true);
        opponentStaked = true;
        state = 2;
    }
    // This test comes last because it overrides the state chosen above, whatever the outcome of
    // the hand.
    if (purse >= goal || purse == 0)
        state = kEndState;
}

int CToupiePuzzle::UpdateLogic() {
    // In the end state the input is ignored; the delay runs down by the time of each frame, and
    // the page finishes once it falls below zero.
    if (state == kEndState) {
        endDelay -= elapsedMs;
        if (endDelay < 0)
            SetFinished();
        return 0;
    }
    const auto [mouseX, mouseY] = MousePoint();
    const bool click = LeftReleased();

    switch (state) {
    case 0:
        downButton->SetVisible(false);
        upButton->SetVisible(false);
        playerPile->SetVisible(false);
        opponentPile->SetVisible(false);
        spinningTop->SetVisible(false);
        for (CSpriteItem* top : fallingTops)
            top->SetVisible(false);
        lyingTop->SetVisible(true);
        // Only the opponent's stake is cleared here; the player's is reset in state 1 when a box
        // is chosen.
        opponentStake = 0;
        opponentStaked = false;
        // A purse below one step can stake nothing: the hand could never be played.
        state = !diamondMode && purse < step ? kEndState : 1;
        break;
    case 1:
        // The tooltip is hidden on every turn and shown again only while the mouse is in the band,
        // so it vanishes as soon as the mouse leaves.
        boxTooltip->SetVisible(false);
        if (mouseX < kBandLeft || mouseX > kBandRight || mouseY < kBandTop || mouseY > kBandBottom)
            break;
        boxTooltip->SetPosition(mouseX - boxTooltip->GetWidth() / 2, mouseY + 30);
        boxTooltip->SetVisible(true);
        if (!click)
            break;
        // The band is wider than the boxes together: a click in a gap matches none of them, and
        // state 1 goes on waiting.
        for (int i = 0; i < kBoxCount; ++i) {
            if (mouseX < BoxLeft(i) || mouseX > BoxLeft(i) + 50 || mouseY < kBoxTop || mouseY > kBoxBottom)
                continue;
            playerBox = i;
            if (diamondMode) {
                diamond->SetPosition(BoxLeft(i), kDiamondY);
                diamond->SetVisible(true);
                PlayEffect("Diamant", "Diamant.APC", true);
                boxTooltip->SetVisible(false);
                ShowStakeOn(diamond);
            } else {
                playerPile->SetPosition(BoxLeft(i), kPileY);
                playerPile->SetVisible(true);
                PlayEffect("Miser", "poser_or.APC", true);
                PlaceButtons(i, false);
                downButton->SetVisible(true);
                upButton->SetVisible(true);
                currentRaise = 0;
                playerStake = 0;
                RelabelPurse();
                SetNumberLabel(playerPile, playerStake, 5);
                boxTooltip->SetVisible(false);
                ShowStakeOn(playerPile);
            }
            state = 2;
            break;
        }
        break;
    case 2:
        stakeTooltip->SetVisible(false);
        // The diamond is a fixed stake, so there is nothing to raise: a click on it confirms at
        // once.
        if (diamondMode) {
            if (diamond->HitTest(mouseX, mouseY)) {
                stakeTooltip->SetVisible(true);
                if (click) {
                    stakeTooltip->SetVisible(false);
                    state = 3;
                }
            }
            break;
        }
        // Both buttons return to their first frame on every turn, so the second frame shows only
        // on the button under the mouse.
        for (CSpriteItem* button : {downButton, upButton})
            if (button->GetFrameCount() > 0)
                button->SetFrame(0);
        // The pile itself is the confirm button, and it answers only after a raise in this round.
        // A player without a raise cannot go on to the throw.
        if (playerPile->HitTest(mouseX, mouseY) && currentRaise > 0) {
            stakeTooltip->SetVisible(true);
            if (click) {
                stakeTooltip->SetVisible(false);
                PlayEffect("Miser", "poser_or.APC", true);
                state = 3;
            }
        } else if (upButton->HitTest(mouseX, mouseY)) {
            if (upButton->GetFrameCount() > 1)
                upButton->SetFrame(1);
            if (click && purse >= step) {
                // The limit applies to this round's raise and not to the whole stake. With a step
                // of 5 and a limit of 50, ten raises fit in a round, and an undecided throw allows
                // ten more. The amount moves from purse to stake, so their sum stays the same.
                if (currentRaise + step <= raiseLimit) {
                    currentRaise += step;
                    playerStake += step;
                    purse -= step;
                    RelabelPurse();
                    SetNumberLabel(playerPile, playerStake, 5);
                }
                PlayEffect("Miser", "poser_or.APC", true);
            }
        } else if (downButton->HitTest(mouseX, mouseY)) {
            if (downButton->GetFrameCount() > 1)
                downButton->SetFrame(1);
            if (click) {
                // The test is on currentRaise and not on playerStake: only money raised in this
                // round can be taken back, and what was staked before an undecided throw stays on
                // the table.
                if (currentRaise >= step) {
                    currentRaise -= step;
                    playerStake -= step;
                    purse += step;
                    RelabelPurse();
                    SetNumberLabel(playerPile, playerStake, 5);
                }
                PlayEffect("Miser", "poser_or.APC", true);
            }
        }
        break;
    case 3: {
        // The opponent chooses a box once per hand; after an undecided throw the pile stays where
        // it is and only grows.
        if (!opponentStaked) {
            opponentBox = DrawBox();
            // The two boxes must differ, or Settle would count every hit on the shared box as the
            // player's win. A clash moves the opponent one box to the right, or to the left from
            // the last box: 5 becomes 4.
            if (opponentBox == playerBox)
                opponentBox = playerBox == kBoxCount - 1 ? kBoxCount - 2 : playerBox + 1;
            opponentPile->SetPosition(BoxLeft(opponentBox), kPileY);
            opponentPile->SetVisible(true);
            PlayEffect("Miser", "poser_or.APC", true);
        }
        const std::uint32_t k = static_cast<std::uint32_t>(HostRand()) * 9 / HOST_RAND_MAX;
        // The stake is added to, since an undecided hand comes through here again. A k of 4 adds 5
        // * (2 + 4) = 30. In diamond mode the fixed amount then replaces the sum.
        opponentStake += 5 * (2 + k);
        if (diamondMode)
            opponentStake = kDiamondStake;
        SetNumberLabel(opponentPile, opponentStake, 5);
        downButton->SetVisible(false);
        upButton->SetVisible(false);
        // With the opponent's pile in the box just left of the player's, the buttons move to the
        // right-hand side. They are hidden now, but Settle shows them again at this place if the
        // throw is undecided.
        if (opponentBox == playerBox - 1)
            PlaceButtons(playerBox, true);
        SetLabel(static_cast<std::size_t>(FindItem(lyingTop)), GetText(kLyingTopText), true, 4, 5, kWhite);
        state = 4;
        break;
    }
    case 4:
        // Picking up the top swaps the lying sprite for the standing one, placed so that the mouse
        // holds it at the hold point. Its label goes with it, and state 3 sets a new one for the
        // next throw.
        if (click && lyingTop->HitTest(mouseX, mouseY)) {
            lyingTop->SetVisible(false);
            standingTop->SetPosition(mouseX - kHoldX, mouseY - kHoldY);
            standingTop->SetVisible(true);
            RemoveLabel(static_cast<std::size_t>(FindItem(lyingTop)));
            PlayEffect("Toupie", "toupie.APC", true);
            state = 5;
        }
        break;
    case 5:
        // The top follows the mouse wherever it goes, but a click launches it only inside the
        // launch area; elsewhere the player keeps holding it.
        standingTop->SetPosition(mouseX - kHoldX, mouseY - kHoldY);
        if (click && mouseX >= kLaunchLeft && mouseX <= kLaunchRight && mouseY >= kLaunchTop &&
            mouseY <= kLaunchBottom) {
            standingTop->SetVisible(false);
            spinningTop->frame = 0;
            spinningTop->animating = true;
            spinningTop->SetVisible(true);
            lastSeenFrame = 0;
            PlayEffect("Roule", "toupie_tourne.APC", false);
            state = 6;
        }
        break;
    case 6:
        if (!AnimationDone(spinningTop))
            break;
        spinningTop->animating = false;
        spinningTop->SetVisible(false);
        // The result is settled before the falling animation, since each box has its own sprite.
        // In diamond mode the opponent wins. A player who can no longer pay a step wins, because
        // an undecided throw would lead back to state 2, where no further raise would be possible.
        // Otherwise the box is drawn at random.
        if (diamondMode)
            resultBox = opponentBox;
        else if (purse < step)
            resultBox = playerBox;
        else
            resultBox = DrawBox();
        fallingTops[resultBox]->frame = 0;
        fallingTops[resultBox]->animating = true;
        fallingTops[resultBox]->SetVisible(true);
        lastSeenFrame = 0;
        state = 7;
        break;
    case 7: {
        CSpriteItem* top = fallingTops[resultBox];
        if (!AnimationDone(top))
            break;
        top->animating = false;
        // It stays on its last frame, also when the wait ended by wrapping past it.
        top->frame = top->GetFrameCount() > 0 ? top->GetFrameCount() - 1 : 0;
        // The fallen top stays in view for this pause before state 8 hides it and pays out.
        waitMs = fallPauseMs;
        state = 8;
        break;
    }
    case 8:
        Settle();
        break;
    default:
        break;
    }
    return 0;
}

// Builds the puzzle from the script's globals, or returns null when the memory or any part of
// Create fails.
std::unique_ptr<CPage> MakeToupiePuzzle() {
    bool diamondMode = false;
    GetScriptGlobalBool("bDiamant", diamondMode);
    float number = 0.0f;
    GetScriptGlobalNumber("Bourse", number);
    // Saved games set globals: any number, a negative purse counting as empty.
    std::int32_t purse = FloatToInt32(number);
    if (purse < 0)
        purse = 0;
    std::unique_ptr<CToupiePuzzle> page(new (std::nothrow) CToupiePuzzle);
    // The fixed arguments are, in order, a goal of 150, a step of 5, a raise limit of 50, slides
    // of 300 ms and a pause of 2000 ms after the fall.
    if (!page || !page->Create(diamondMode, purse, 150, 5, 50, 300, 2000))
        return nullptr;
    return page;
}
