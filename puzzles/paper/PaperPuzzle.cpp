/*
 * Runs a sorting puzzle in which pieces are taken from a stack, laid in a tray and then moved into
 * a grid until each grid row completes a group. Update reads the mouse and drives three states:
 * dealing, sorting, and viewing the piece in hand as a full picture. Draw paints the current
 * state, and it also switches dealing to sorting and ends the page when the final countdown has
 * run out. The slots and the hand share one convention, -1 for no piece, and a piece is moved by
 * copying its number and clearing the place it came from. A visit to the document base suspends
 * all of this until it closes.
 */
#include "puzzles/paper/PaperPuzzle.h"

#include <algorithm>
#include <string>

#include "engine/image/Color.h"
#include "engine/image/ImageRect.h"
#include "engine/input/InputState.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "puzzles/PageClock.h"
#include "puzzles/PageSounds.h"
#include "puzzles/docbase/DocumentBaseVisit.h"

namespace {

constexpr float kPageVolume = 100.0f;
constexpr int kLeftButton = CInputState::kButtonMouseLeft;
constexpr int kStill = -1;
constexpr int kPlayOnce = 0;
constexpr int kEffectCategory = 1;
constexpr std::uint32_t kFullVolume = 100;
// The last column and row of a 640 by 480 layout, used to cut the tooltip's box at the edges.
constexpr int kLayoutRight = 639;
constexpr int kLayoutBottom = 479;
constexpr int kTooltipBorder = 2;
// The tooltip is centred 22 pixels right of the slot's left edge, one pixel below it.
constexpr int kTooltipCentre = 22;
constexpr std::uint32_t kTooltipBack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr int kAlignNatural = 4;
constexpr int kFrameNormal = 0;
constexpr int kFrameHover = 1;

constexpr int kStackX = 60;
constexpr int kStackY = 18;
constexpr int kReturnBox = 5;
constexpr int kReturnSize = 40;
constexpr int kPlaceCentred = 4;
constexpr int kReturnLabelFont = 1;

constexpr const char* kMusic = "Music";
constexpr const char* kTake = "Take";
constexpr const char* kRelease = "Release";
constexpr const char* kMusicFile = "Data\\Puzzle\\Paper\\PP_Music.APC";
constexpr const char* kTakeFile = "Data\\Puzzle\\Paper\\PP_Take.apc";
constexpr const char* kReleaseFile = "Data\\Puzzle\\Paper\\PP_Release.apc";
constexpr int kMusicCategory = 3;
constexpr int kLoopForever = -1;

// What the page keeps in its sound manager, added again on the way back from the document base.
constexpr CKeptSound kKeptSounds[] = {
    {kMusic, kMusicFile, kMusicCategory, true, kLoopForever},
    {kTake, kTakeFile, kEffectCategory, false, 0},
    {kRelease, kReleaseFile, kEffectCategory, false, 0},
};

// Left edges of the slots and the tops of their rows.
constexpr int kTrayLefts[9] = {97, 155, 214, 275, 333, 393, 451, 510, 569};
// Each row has its own left edges, since the rows are shifted by a few pixels against one another.
constexpr int kGridLefts[3][4] = {{402, 454, 508, 562}, {404, 456, 510, 564}, {405, 457, 510, 565}};
constexpr int kGridTops[3] = {39, 151, 274};
constexpr int kVisuLeft = 38;
constexpr int kTrayTop = 420;

std::string DataFile(const char* name) {
    return std::string(CPaperPuzzle::kFolder) + name;
}

// "pp_img00.jpg" to "pp_img08.jpg".
std::string PictureName(int piece) {
    std::string number = std::to_string(piece);
    // Pads to two digits: 3 becomes "03", giving "pp_img03.jpg".
    if (number.size() < 2)
        number.insert(0, 2 - number.size(), '0');
    return "pp_img" + number + ".jpg";
}

// The right and bottom edges are derived from the slot size; the final -1 marks the slot as empty.
CPaperPuzzle::Slot MakeSlot(int left, int top) {
    return CPaperPuzzle::Slot{left, top, left + CPaperPuzzle::kSlotSize, top + CPaperPuzzle::kSlotSize, -1};
}

} // namespace

// Built once, on first use, and constant from then on. Each page starts from its own copy, so the
// pieces laid down in one game do not show up in the next.
const std::array<CPaperPuzzle::Slot, CPaperPuzzle::kSlotCount>& CPaperPuzzle::SlotTable() {
    static const std::array<Slot, kSlotCount> table = [] {
        std::array<Slot, kSlotCount> t{};
        t[kVisuSlot] = MakeSlot(kVisuLeft, kTrayTop);
        for (int i = 0; i < 9; ++i)
            t[static_cast<std::size_t>(kFirstTraySlot + i)] = MakeSlot(kTrayLefts[i], kTrayTop);
        // Cells are numbered row by row: with four columns, row 1, column 2 is cell 6, with its
        // left edge at 510 and its top at 151.
        for (int row = 0; row < kGridRows; ++row)
            for (int column = 0; column < kGridColumns; ++column)
                t[static_cast<std::size_t>(kFirstGridSlot + row * kGridColumns + column)] =
                    MakeSlot(kGridLefts[row][column], kGridTops[row]);
        return t;
    }();
    return table;
}

CPaperPuzzle::CPaperPuzzle() : slots(SlotTable()) {}

CPaperPuzzle::~CPaperPuzzle() {
    Destroy();
}

bool CPaperPuzzle::Create() {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    // Saved before the first step that can fail, so Destroy can put the cursor back after a failed
    // Create too.
    savedCursorVisible = game->input.cursorVisible;
    cursorSaved = true;
    if (!Init(kPageName, nullptr, kPageVolume))
        return false;
    CDirectDrawWindow* window = game->GetWindow();
    if (!background.CreateAt("Background", DataFile("PaperBK.jpg").c_str(), window, 0, 0))
        return false;
    for (int i = 0; i < kPieceCount; ++i) {
        if (!visuals[static_cast<std::size_t>(i)].CreateAt("Visual", DataFile(PictureName(i).c_str()).c_str(),
                                                           window, 0, 0))
            return false;
    }
    if (!stack.Create("Parchemin", DataFile("pp_Par.SPR").c_str(), kStill, window, kStackX, kStackY, false) ||
        !icon.Create("Icon", DataFile("pp_icon.SPR").c_str(), kStill, window, 0, 0, false))
        return false;
    const Slot& visuSlot = slots[kVisuSlot];
    // The button makes its sprite without telling whether the file loaded: a button without its
    // picture fails here as a missing sprite does.
    if (!visuButton.Create("Visu", DataFile("pp_visu.SPR").c_str(), "", 0, 0, window, visuSlot.left,
                           visuSlot.top, 0) ||
        !visuButton.GetSprite() || visuButton.GetSprite()->GetFrameCount() <= 0)
        return false;
    const std::uint32_t white = kWhite;
    if (!tips.Create("Tips", "Tst", 0, &white, window, 0, 0, kAlignNatural, 0, -1, -1))
        return false;
    if (!returnButton.CreateInBox("Return", DataFile("PPdoc.SPR").c_str(), kPlaceCentred, nullptr,
                                  kReturnLabelFont, kPlaceCentred, window, kReturnBox, kReturnBox,
                                  kReturnSize, kReturnSize, false) ||
        !returnButton.GetSprite() || returnButton.GetSprite()->GetFrameCount() <= 0)
        return false;

    if (!StartPageMusic(game, sounds, m_soundManager, soundsRegistered, kMusicFile, kFullVolume))
        return false;
    // The manager exists at this point because StartPageMusic has succeeded. Both effects are
    // loaded here and later played by name.
    if (!sounds->AddSound(kTake, kTakeFile, kEffectCategory, false, true) ||
        !sounds->AddSound(kRelease, kReleaseFile, kEffectCategory, false, true))
        return false;

    // -1 tells the page clock that it has no earlier frame to count from.
    lastTime = -1;
    finishing = 0;
    countdown = kFinishMs;
    return true;
}

void CPaperPuzzle::Destroy() {
    background.Destroy();
    for (CImageItem& visual : visuals)
        visual.Destroy();
    stack.Destroy();
    icon.Destroy();
    // The flag is cleared on the first call, so when the destructor runs Destroy again, the cursor
    // is not changed a second time.
    if (cursorSaved) {
        cursorSaved = false;
        GetGame()->ShowCursor(savedCursorVisible);
    }
    ReleasePageSounds(GetGame(), sounds, m_soundManager, soundsRegistered);
}

// This page has no named animations to drive, so this call and the two after it do nothing and
// return fixed answers.
bool CPaperPuzzle::PlayAnimSprite(const char*, const char*, int) {
    return true;
}

int CPaperPuzzle::StopAnimSprite(const char*) {
    return 0;
}

bool CPaperPuzzle::PauseAnimSprite(const char*, bool) {
    return false;
}

// The slot is widened by the margin on all four sides, and the edges themselves count as hits.
bool CPaperPuzzle::SlotHit(const Slot& slot, int x, int y) {
    return slot.left - kSlotMargin <= x && x <= slot.right + kSlotMargin && slot.top - kSlotMargin <= y &&
           y <= slot.bottom + kSlotMargin;
}

// Goes through the grid from the top and asks each row to complete one group that no earlier row
// was credited with. The order of the groups is free, and so is the order of pieces within a row.
bool CPaperPuzzle::IsSolvedGrid(std::span<const std::int8_t, kGridCells> cells) {
    // The counts are not cleared between rows, so a piece laid in an upper row still counts when
    // its group is completed further down.
    std::array<int, kGroupCount> counts{};
    std::array<bool, kGroupCount> credited{};
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            const int piece = cells[static_cast<std::size_t>(row * kGridColumns + column)];
            // Skips empty cells, which hold -1, and keeps the group lookup within its table.
            if (piece >= 0 && piece < kPieceCount)
                ++counts[static_cast<std::size_t>(kPieceGroups[piece])];
        }
        bool creditedOne = false;
        for (int g = 0; g < kGroupCount && !creditedOne; ++g) {
            const auto i = static_cast<std::size_t>(g);
            // Without the credited flag, a group completed in the first row would satisfy the
            // second row as well. If one row completes two groups, the first is credited now and
            // the other can serve the next row.
            if (!credited[i] && counts[i] == kGroupSizes[g]) {
                credited[i] = true;
                creditedOne = true;
            }
        }
        if (!creditedOne)
            return false;
    }
    return true;
}

bool CPaperPuzzle::IsSolved() const {
    // Copies the pieces out of the grid slots so that the test itself works on plain numbers and
    // needs no page.
    std::array<std::int8_t, kGridCells> cells{};
    for (int i = 0; i < kGridCells; ++i)
        cells[static_cast<std::size_t>(i)] = slots[static_cast<std::size_t>(kFirstGridSlot + i)].piece;
    return IsSolvedGrid(cells);
}

void CPaperPuzzle::PlayEffect(const char* name) {
    if (!sounds)
        return;
    sounds->PlaySound(name, kPlayOnce);
    sounds->SetVolume(name, kFullVolume);
}

// Called on each dealing or sorting frame, so the cursor goes away again after anything else has
// shown it while a piece is held. The piece itself is then drawn at the mouse position.
void CPaperPuzzle::HideCursorForHand() {
    if (hand == -1)
        return;
    GetGame()->ShowCursor(false);
    cursorShown = 0;
}

void CPaperPuzzle::Update(int timeMs) {
    // Once solved, the page takes no more input and just counts down; Draw ends it when the count
    // falls below 0.
    if (finishing) {
        elapsed = StepPageClock(lastTime, timeMs);
        countdown -= elapsed;
        return;
    }
    if (sounds)
        sounds->Update(timeMs);

    bool down = false;
    bool wasDown = false;
    GetInputButton(kLeftButton, down, wasDown);
    CGame* game = GetGame();
    // The page hides the cursor, which keeps the snapshot from taking the mouse: it takes it itself.
    game->input.mouse.x = MouseX;
    game->input.mouse.y = MouseY;
    mouseX = MouseX;
    mouseY = MouseY;
    // True just on the frame where the button goes down, so holding it does not repeat the action.
    const bool press = down && !wasDown;
    // A press on the return button is left out, so that it cannot also take or drop a piece or
    // close the picture.
    const bool click = press && !returnButton.HitTest(mouseX, mouseY);

    // The base comes first: while it is open, the page's own input below is not reached. On the
    // frame it is left, the page's sounds are added back, and play goes on with the next frame.
    const CDocumentBaseVisit::Step step = documentBase.Update(timeMs);
    if (step != CDocumentBaseVisit::Step::Closed) {
        if (step == CDocumentBaseVisit::Step::Left)
            RestoreKeptSounds(sounds.get(), kKeptSounds);
        return;
    }

    returnButton.Update(timeMs);
    bool opened = false;
    if (CDocumentBaseVisit::IconPressed(&returnButton)) {
        // The menu cannot be made: the page stays as it was for this frame.
        if (!documentBase.Open())
            return;
        opened = true;
    }

    switch (state) {
    case kViewing:
        if (click) {
            // Goes back to the state the picture was opened from. cursorShown was left untouched
            // by the viewing, so at 0 the cursor is hidden again for the piece still in hand.
            state = savedState;
            if (!cursorShown)
                game->ShowCursor(false);
        }
        break;
    case kDealing:
        // The pieces come off the stack in number order, one at a time: the next is refused until
        // the hand is empty.
        if (click && hand == -1 && taken < kPieceCount && stack.HitTest(mouseX, mouseY)) {
            hand = static_cast<std::int8_t>(taken);
            ++taken;
            // The stack's frame follows the number taken: after the first piece it shows frame 1.
            // The two bounds keep the old frame when no piece is left or the sprite has no such
            // frame.
            if (taken < kPieceCount && taken < stack.GetFrameCount())
                stack.frame = taken;
            PlayEffect(kTake);
        }
        HideCursorForHand();
        // Cleared before each scan, so the tooltip vanishes as soon as the mouse is off the filled
        // slots.
        tooltipShown = 0;
        // While dealing, just the tray is scanned, so nothing can reach the grid before the whole
        // stack has been dealt.
        ScanSlots(kFirstTraySlot, kLastTraySlot, click);
        CheckVisu(click);
        break;
    case kSorting:
        HideCursorForHand();
        tooltipShown = 0;
        ScanSlots(kFirstTraySlot, kLastGridSlot, click);
        CheckVisu(click);
        // Tested after the scan, so the drop that completes the grid counts on the same frame.
        // Resetting lastTime makes the countdown start from the next frame instead of counting
        // time already gone.
        if (IsSolved() && !finishing) {
            finishing = 1;
            lastTime = -1;
        }
        break;
    default:
        break;
    }
    // A piece in hand hides the cursor, and the base's items answer only a shown one: the base is
    // visited with the cursor, which the page hides again on its return while a piece is in hand.
    if (opened)
        game->ShowCursor(true);
}

// Handles the slots under the mouse from first to last, both included. A click on an empty slot
// puts the held piece there, a click on a filled one takes its piece if the hand is free and the
// state is sorting, and a filled slot that is merely pointed at shows its tooltip.
void CPaperPuzzle::ScanSlots(int first, int last, bool click) {
    CGame* game = GetGame();
    for (int i = first; i <= last; ++i) {
        Slot& slot = slots[static_cast<std::size_t>(i)];
        if (!SlotHit(slot, mouseX, mouseY))
            continue;
        if (slot.piece == -1) {
            if (!click)
                continue;
            // With an empty hand this writes -1 over -1, and the slot stays empty.
            slot.piece = hand;
            hand = -1;
            game->ShowCursor(true);
            cursorShown = 1;
            PlayEffect(kRelease);
            continue;
        }
        if (state == kSorting && click) {
            // A filled slot does not swap: the piece in hand stays there until an empty slot is
            // clicked.
            if (hand != -1)
                continue;
            hand = slot.piece;
            slot.piece = -1;
            game->ShowCursor(false);
            cursorShown = 0;
            PlayEffect(kTake);
            // Ends the scan, so the same click cannot drop the piece just taken into a later slot.
            return;
        }
        ShowTooltip(slot);
    }
}

void CPaperPuzzle::ShowTooltip(const Slot& slot) {
    if (slot.piece < 0 || slot.piece >= kPieceCount) {
        tips.SetText(" ");
        tooltipShown = 0;
        return;
    }
    // The same piece has a different text in dealing than in sorting.
    const std::uint32_t* ids = state == kDealing ? kDealingTips : kSortingTips;
    const char* text = GetGame()->stringManager.GetString(ids[slot.piece]);
    tips.SetText(text ? text : "");
    // The layout must be done before the size is read, since width and height depend on the new
    // text.
    tips.Layout(false);
    const int w = tips.GetWidth();
    const int h = tips.GetHeight();
    // For a slot at 97 and a text 60 wide, x is 97 + 22 - 30 = 89, and the box below runs from 87
    // to 151.
    int x = slot.left + kTooltipCentre - w / 2;
    const int y = slot.bottom + 1;
    // A text that would run past the right limit is moved left until it ends there.
    if (x + w > kTooltipRight)
        x = kTooltipRight - w;
    tips.SetPosition(x, y);
    tooltipBox.left = std::max(x - kTooltipBorder, 0);
    tooltipBox.top = std::max(y - kTooltipBorder, 0);
    tooltipBox.right = std::min(x + w + kTooltipBorder, kLayoutRight);
    tooltipBox.bottom = std::min(y + h + kTooltipBorder, kLayoutBottom);
    tooltipShown = 1;
}

// Runs after the slot scan in both playing states. It keeps the button's look in step with the
// mouse and opens the picture of the piece in hand.
void CPaperPuzzle::CheckVisu(bool click) {
    CSpriteItem* sprite = visuButton.GetSprite();
    CTxtItem* label = visuButton.GetLabel();
    const std::uint32_t* colours = visuButton.GetColors();
    if (visuButton.HitTest(mouseX, mouseY)) {
        visuHover = true;
        // A sprite with a single frame has no hover picture and keeps the one it has.
        if (sprite && sprite->GetFrameCount() > 1)
            sprite->frame = kFrameHover;
        if (label)
            label->SetColour(colours[1]);
        // With nothing in hand there is no picture to show: the click is ignored.
        if (click && hand != -1) {
            // The cursor is shown for the viewing, but cursorShown is not set, which is how Update
            // knows that it must hide the cursor afterwards. The present state is saved because
            // the picture can be opened from dealing or sorting.
            GetGame()->ShowCursor(true);
            savedState = state;
            state = kViewing;
        }
        return;
    }
    visuHover = false;
    if (sprite)
        sprite->frame = kFrameNormal;
    if (label)
        label->SetColour(colours[0]);
}

// One icon sprite draws all the small pieces, so its frame and position must be set before each
// drawing. A piece number beyond its frames leaves the previous frame in place.
void CPaperPuzzle::DrawSlot(int piece, int x, int y, CDirectDrawSurface* surface, bool locked) {
    if (piece < icon.GetFrameCount())
        icon.frame = piece;
    icon.SetPosition(x, y);
    icon.Draw(surface, locked);
}

void CPaperPuzzle::DrawTooltip(CDirectDrawSurface* surface, bool locked) {
    if (!tooltipShown)
        return;
    CImageRect box;
    // The box is filled before the text is drawn, or it would cover it.
    box.Set(tooltipBox.left, tooltipBox.top, tooltipBox.right, tooltipBox.bottom);
    const CColor black(kTooltipBack);
    // The game's fill clamps the box to the screen and unlocks a locked surface around the fill.
    GetGame()->FillRect(box, &black, surface, locked);
    tips.Draw(surface, locked);
}

void CPaperPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    // The page is marked as finished and nothing is drawn on this frame. The test is for less than
    // 0, so a count of exactly 0 draws once more.
    if (finishing && countdown < 0) {
        SetFinished();
        return;
    }
    // When the document base has drawn itself, the page beneath is skipped.
    if (documentBase.Draw(surface, locked))
        return;
    int firstSlot = kFirstTraySlot;
    int lastSlot = kLastGridSlot;
    switch (state) {
    case kViewing:
        // The picture takes the place of the whole scene, with just the return button over it.
        if (hand >= 0 && hand < kPieceCount)
            visuals[static_cast<std::size_t>(hand)].Draw(surface, locked);
        returnButton.Draw(surface, locked);
        return;
    case kDealing:
        background.Draw(surface, locked);
        visuButton.Draw(surface, locked);
        // The stack disappears as soon as its last piece is taken, but sorting starts only when
        // that piece has been laid down. This frame is still finished as a dealing one, with the
        // tray alone; the grid slots are drawn from the next.
        if (taken < kPieceCount)
            stack.Draw(surface, locked);
        else if (hand == -1)
            state = kSorting;
        firstSlot = kVisuSlot;
        lastSlot = kLastTraySlot;
        break;
    case kSorting:
        background.Draw(surface, locked);
        visuButton.Draw(surface, locked);
        break;
    default:
        return;
    }
    for (int i = firstSlot; i <= lastSlot; ++i) {
        const Slot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.piece != -1)
            DrawSlot(slot.piece, slot.left, slot.top, surface, locked);
    }
    DrawTooltip(surface, locked);
    // Drawn after the slots and the tooltip, so the piece in hand lies above them, with its top
    // left corner at the mouse.
    if (hand != -1)
        DrawSlot(hand, mouseX, mouseY, surface, locked);
    returnButton.Draw(surface, locked);
}
