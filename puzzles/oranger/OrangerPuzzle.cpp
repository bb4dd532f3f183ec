/*
 * Runs a planting puzzle in which one shrub sprite serves as the plant in hand and as the source
 * of all thirty pots. A sprite frame holds two facts: frame / 2 is the kind, 0 for an empty pot,
 * and frame % 2 is the pot's style, which stays with the pot. Create builds the items and adds
 * them in a fixed order that the labels rely on. After that UpdateLogic turns each mouse release
 * into one take or one drop, depending on whether a plant is carried. A drop into a pot can solve
 * the puzzle and start the countdown that ends the page.
 */
#include "puzzles/oranger/OrangerPuzzle.h"

#include <memory>
#include <new>
#include <string>

#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "media/sound/SoundManager.h"
#include "puzzles/dragdrop/PuzzleSoundCalls.h"
#include "ui/items/SpriteItem.h"

namespace {

constexpr const char* kPageName = "Oranger";
constexpr const char* kBackground = "Data\\Puzzle\\Oranger\\Fond - Oranger.jpg";
constexpr const char* kFolder = "Data\\Puzzle\\Oranger\\";
constexpr const char* kShrubFile = "Data\\Puzzle\\Oranger\\Arbuste.spr";
constexpr const char* kMusicFile = "Data\\Puzzle\\Oranger\\OR_Music.APC";
// The names of the kinds: an empty pot, then the three shrubs.
constexpr std::uint32_t kKindNames[4] = {556, 557, 558, 559};

// The centre of a pot on the screen and the placement code handed to SetLabel for its label.
struct PotEntry {
    int x;
    int y;
    int placement;
};

// The index is the pot number used throughout. The pots run clockwise from the top left, so the
// order 1, 2, 3 that Solved asks for also runs clockwise.
const PotEntry kPots[COrangerPuzzle::kPotCount] = {
    // The top row.
    {42, 60, 5},
    {96, 60, 3},
    {157, 60, 3},
    {212, 60, 3},
    {236, 60, 3},
    {406, 60, 3},
    {429, 60, 3},
    {489, 60, 3},
    {545, 60, 3},
    // The right side.
    {606, 110, 7},
    {606, 133, 7},
    {606, 156, 7},
    {606, 324, 7},
    {606, 347, 7},
    {606, 370, 7},
    // The bottom row.
    {602, 417, 1},
    {544, 417, 0},
    {486, 417, 0},
    {429, 417, 0},
    {406, 417, 0},
    {232, 417, 0},
    {209, 417, 0},
    {159, 417, 0},
    {43, 417, 2},
    // The left side.
    {35, 370, 8},
    {35, 347, 8},
    {35, 324, 8},
    {35, 156, 8},
    {35, 133, 8},
    {35, 110, 8},
};

// Pots 3, 13 and 23 start planted with frames 3, 4 and 6, which are kinds 1, 2 and 3, as their
// places require. The other 27 are empty, in style 0 or 1, and match the three stocks of nine.
const int kStartFrames[COrangerPuzzle::kPotCount] = {
    1, 1, 1, 3, 1, 1, 0, 1, 1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 1, 1, 1,
};

struct Area {
    int x;
    int y;
    int w;
    int h;
};

// Indexed by kind less one, not from left to right: the third kind lies between the other two.
const Area kStockAreas[COrangerPuzzle::kKindCount] = {
    {268, 402, 26, 27}, {349, 402, 26, 27}, {309, 402, 25, 27}};

// Keeps the present frame when the sprite has too few frames, so a short sprite file cannot lead
// to a frame past its end.
void SetFrameIfAny(CSpriteItem* sprite, int frame) {
    if (sprite->GetFrameCount() > frame)
        sprite->SetFrame(frame);
}

} // namespace

COrangerPuzzle::COrangerPuzzle() {
    elapsedMs = 0;
    lastTime = -1;
}

COrangerPuzzle::~COrangerPuzzle() {
    FreeSoundManager();
}

void COrangerPuzzle::PotCentre(int pot, int& x, int& y) {
    x = kPots[pot].x;
    y = kPots[pot].y;
}

bool COrangerPuzzle::Create() {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    FreeSoundManager();
    if (!CDragDropPuzzle::Create(kPageName, kBackground))
        return false;
    carrying = 0;
    for (std::uint32_t& count : stock)
        count = kStockSize;
    // Every item must be made: the logic hit-tests the stock areas and copies the shrub's frames.
    try {
        // Declared before the pots, so on an early return the clones are destroyed before the
        // shrub whose data they share.
        auto shrub = std::make_unique<CSpriteItem>();
        if (!shrub->Create("", kShrubFile, kNoDelay, game->GetWindow(), 0, 0, false))
            return false;
        // Local pointers own the items until all are made; a failure up to there adds nothing to
        // the page.
        std::unique_ptr<CItem> areas[kKindCount];
        for (int i = 0; i < kKindCount; ++i) {
            areas[i] = std::make_unique<CItem>();
            if (!areas[i]->Create("", kStockAreas[i].x, kStockAreas[i].y, kStockAreas[i].w, kStockAreas[i].h))
                return false;
        }
        std::unique_ptr<CSpriteItem> potItems[kPotCount];
        for (int i = 0; i < kPotCount; ++i) {
            potItems[i] = shrub->Clone("", 0, 0);
            if (!potItems[i])
                return false;
            potItems[i]->SetPosition(kPots[i].x - potItems[i]->GetWidth() / 2,
                                     kPots[i].y - potItems[i]->GetHeight() / 2);
            SetFrameIfAny(potItems[i].get(), kStartFrames[i]);
        }
        for (int i = 0; i < kPotCount; ++i) {
            // The plain pointer is taken before the move empties the owner; the page's item list
            // owns the pot from then on.
            pots[i] = potItems[i].get();
            AddItem(std::move(potItems[i]), true);
            // Needs the pot to be in the list already, as record i + 1.
            SetPotLabel(i);
        }
        for (int i = 0; i < kKindCount; ++i) {
            stockAreas[i] = areas[i].get();
            AddItem(std::move(areas[i]), true);
        }
        // A change of 0 leaves the nine shrubs as they are and just writes the first label. It
        // must follow AddItem, because the record is looked up by its area.
        for (int i = 0; i < kKindCount; ++i)
            SetStockCount(i, 0);
        // Last, so that the carried plant is drawn over everything. The clones share its data, so it
        // goes after them: the records are freed in order.
        hand = shrub.get();
        AddItem(std::move(shrub), false);
    } catch (const std::exception&) {
        return false;
    }

    if (!StartMusic(kMusicFile))
        return false;
    endMs = kEndMs;
    lastTime = -1;
    elapsedMs = 0;
    ending = false;
    return true;
}

void COrangerPuzzle::SetPotLabel(int pot) {
    if (pot < 0 || pot >= kPotCount || !pots[pot])
        return;
    const int kind = pots[pot]->frame / 2;
    if (kind < 0 || kind > 3)
        return;
    // Record 0 is the background and the pots are added right after it, so pot n is record n + 1.
    // Frame 5 gives kind 5 / 2 = 2 and so the third name.
    SetLabel(static_cast<std::size_t>(pot + 1), GetText(kKindNames[kind]), true, kPots[pot].placement,
             kLabelMargin, kLabelColour);
}

void COrangerPuzzle::SetStockCount(int index, int change) {
    if (index < 0 || index >= kKindCount)
        return;
    // The count is unsigned, and a change of -1 wraps round to subtract one: 9 becomes 8. At 0 it
    // would become a huge number, so the caller tests for an empty stock first.
    stock[index] += static_cast<std::uint32_t>(change);
    const int record = FindItem(stockAreas[index]);
    if (record < 0)
        return;
    const std::string text = std::to_string(static_cast<int>(stock[index]));
    SetLabel(static_cast<std::size_t>(record), text.c_str(), true, 0, kLabelMargin, kLabelColour);
}

void COrangerPuzzle::PlayEffect(const char* name, const char* file) {
    CSoundManager* sounds = GetSoundManager();
    if (!sounds)
        return;
    const std::string path = std::string(kFolder) + file;
    sounds->AddSound(name, path.c_str(), kEffectCategory, true, true);
    sounds->PlaySound(name, kPlayOnce);
    sounds->SetVolume(name, kFullVolume);
}

void COrangerPuzzle::CentreHand(int mouseX, int mouseY) {
    hand->SetPosition(mouseX - hand->GetWidth() / 2, mouseY - hand->GetHeight() / 2);
}

bool COrangerPuzzle::Solved() const {
    // The style is dropped by the division: pot 4 needs kind 4 % 3 + 1 = 2 and accepts frame 4 or
    // 5. An empty pot gives 0, which matches no pot.
    for (int i = 0; i < kPotCount; ++i)
        if (pots[i]->frame / 2 != i % 3 + 1)
            return false;
    return true;
}

int COrangerPuzzle::UpdateLogic() {
    // The countdown goes on while plants are moved; taking one out again does not stop it.
    if (ending)
        endMs -= elapsedMs;
    const auto [mouseX, mouseY] = MousePoint();
    const bool released = LeftReleased();

    if (carrying == 0) {
        if (released) {
            for (int i = 0; i < kPotCount; ++i) {
                // Frames 0 and 1 are the two empty styles, so there is nothing to take.
                if (IsFixedPot(i) || pots[i]->frame <= 1 || !pots[i]->HitTest(mouseX, mouseY))
                    continue;
                // The kind goes to the hand and the style stays behind: frame 5 gives the hand 4
                // and leaves the pot at 1. The hand must be set first, while the pot still holds
                // both.
                SetFrameIfAny(hand, pots[i]->frame & ~1);
                hand->SetVisible(true);
                PlayEffect("Prendre", "prendre_pot.APC");
                SetFrameIfAny(pots[i], pots[i]->frame & 1);
                SetPotLabel(i);
                CentreHand(mouseX, mouseY);
                carrying = 1;
                // One release does one thing: leaving here keeps it from also reaching a stock
                // area.
                return 0;
            }
            for (int i = 0; i < kKindCount; ++i) {
                if (stock[i] == 0 || !stockAreas[i]->HitTest(mouseX, mouseY))
                    continue;
                // Stock i holds kind i + 1 and the hand carries style 0, so the second stock gives
                // frame 4.
                SetFrameIfAny(hand, 2 * (i + 1));
                hand->SetVisible(true);
                PlayEffect("Prendre", "prendre_pot.APC");
                SetStockCount(i, -1);
                CentreHand(mouseX, mouseY);
                carrying = 1;
                return 0;
            }
        }
    } else {
        CentreHand(mouseX, mouseY);
        if (released) {
            for (int i = 0; i < kPotCount; ++i) {
                if (pots[i]->frame >= 2 || !pots[i]->HitTest(mouseX, mouseY))
                    continue;
                // The hand's frame is even and the empty pot's is 0 or 1, so the sum holds both
                // kind and style: 4 + 1 = 5.
                SetFrameIfAny(pots[i], hand->frame + pots[i]->frame);
                SetPotLabel(i);
                hand->SetVisible(false);
                PlayEffect("Poser", "poser_pot.APC");
                carrying = 0;
                // A full solution uses up all 27 shrubs, so the pots are compared only once the
                // stocks are empty. Testing ending keeps a later correct drop from restarting the
                // countdown.
                if (stock[0] == 0 && stock[1] == 0 && stock[2] == 0 && Solved() && !ending) {
                    ending = true;
                    endMs = kEndMs;
                    // The next frame counts no elapsed time.
                    lastTime = -1;
                }
                return 0;
            }
            for (int i = 0; i < kKindCount; ++i) {
                // A plant goes back to the stock of its own kind; over another one it stays in the
                // hand.
                if (hand->frame != 2 * (i + 1) || !stockAreas[i]->HitTest(mouseX, mouseY))
                    continue;
                SetStockCount(i, 1);
                hand->SetVisible(false);
                PlayEffect("Poser", "poser_pot.APC");
                carrying = 0;
                return 0;
            }
        }
    }
    // Reached on frames without a take or a drop, since those return earlier. At exactly 0 the
    // page waits for one more frame.
    if (ending && endMs < 0)
        SetFinished();
    return 0;
}
