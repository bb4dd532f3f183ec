/*
 * Runs a drag-and-drop page in which pieces are carried with the mouse, one click to take and one
 * to release. Create loads the pieces and hover areas, hands them to the page and starts the music
 * and the spoken introduction; it has to succeed before Update and Draw are of use. Update then
 * works as a chain of early returns: introduction, visit to the document base, document icon, and
 * last the pieces, so an earlier stage holds back the later ones. Take and PutDown share
 * carriedPiece, pieceFrame and frameFree, which must change together. A full and correct set of
 * frames starts a countdown in Update, and Draw ends the page when it has run out.
 */
#include "puzzles/succession/SuccessionPuzzle.h"

#include <array>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "engine/image/Color.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "media/files/DialogManager.h"
#include "media/sound/SoundManager.h"
#include "puzzles/dragdrop/PuzzleSoundCalls.h"
#include "ui/items/SpriteItem.h"

namespace {

constexpr const char* kBackground = "Data\\Puzzle\\Succession\\Fond - Succession.jpg";
constexpr const char* kMusicFile = "Data\\Puzzle\\Succession\\SS_Music.APC";
constexpr const char* kMusicName = "Music";
constexpr const char* kClicFile = "Data\\Puzzle\\Succession\\Clic.apc";
constexpr const char* kClicName = "Clic";
constexpr const char* kDocumentSprite = "Data\\Puzzle\\Succession\\SCdoc.SPR";
constexpr int kVoiceCategory = 2;
// What the menu's creation takes from the page's sound set and the page puts back on its return.
const std::array<CKeptSound, 2> kKeptSounds = {{
    {kMusicName, kMusicFile, kMusicCategory, true, kLoopForever},
    {kClicName, kClicFile, kEffectCategory, false, 0},
}};

// The document icon: a sprite placed in a box in the top left corner, without a label.
constexpr const char* kDocumentName = "Return";
constexpr int kDocumentSpritePlace = 4;
constexpr int kDocumentLabelFont = 1;
constexpr int kDocumentLabelPlace = 4;
constexpr int kDocumentBox[4] = {5, 5, 40, 40};

// The row at the bottom: piece k is centred at (kRowX + kRowStep k, kRowY); a release is back in the
// row within portrait 0's size from (kRowLeft + kRowStep k, kRowTop).
constexpr int kRowX = 70;
// The row's two sets of numbers belong together: a 44x60 piece centred at (70, 445) has its corner
// at (48, 415), which is (kRowLeft, kRowTop). Change one set and the other must follow.
constexpr int kRowY = 445;
constexpr int kRowStep = 50;
constexpr int kRowLeft = 48;
constexpr int kRowTop = 415;
// A carried piece hangs this far up and left of the mouse.
constexpr int kCarryDx = 22;
constexpr int kCarryDy = 30;

// The hover texts of the picture.
struct AreaEntry {
    int x;
    int y;
    int w;
    int h;
    std::uint32_t stringId;
};
// The index here is also the index in areas, so the order must stay as it is. Each entry is a
// box's left, top, width and height, then the id of the text shown over it.
const AreaEntry kAreas[CSuccessionPuzzle::kAreaCount] = {
    {285, 25, 70, 30, 596},  {517, 11, 70, 30, 596},  {72, 64, 70, 30, 598},   {177, 65, 70, 30, 599},
    {285, 65, 70, 30, 596},  {396, 65, 70, 30, 600},  {505, 65, 70, 30, 602},  {106, 110, 70, 30, 598},
    {197, 111, 70, 30, 599}, {290, 111, 70, 30, 596}, {461, 112, 70, 30, 602}, {12, 107, 90, 30, 603},
    {365, 113, 90, 30, 600}, {145, 204, 90, 30, 598},
};
constexpr int kAreaLabelPlacement = 3;
constexpr std::int8_t kAreaLabelMargin = 0;

// The subtitle: a line at the bottom over a black band reaching the page's last line.
constexpr const char* kSubtitleName = "SubTitle";
constexpr int kSubtitleFont = 0;
constexpr int kSubtitleX = 5;
constexpr int kSubtitleAlignX = 2;
constexpr int kSubtitleAlignY = 1;
constexpr int kSubtitleWidthMargin = 11;
constexpr int kSubtitleBottomMargin = 6;
constexpr int kBandMargin = 10;
constexpr int kBandBottom = 479;
constexpr std::uint32_t kWhite = 0xffffffff;
constexpr std::uint32_t kBlack = 0xff000000;

} // namespace

// The header's defaults are zeros, which would read as "frame taken" in frameFree and "in frame 0"
// in pieceFrame, so both are set here to an empty board.
CSuccessionPuzzle::CSuccessionPuzzle() {
    for (int k = 0; k < kFrameCount; ++k)
        frameFree[k] = true;
    for (int k = 0; k < kPieceCount; ++k)
        pieceFrame[k] = -1;
    lastTime = -1;
    elapsedMs = 0;
}

CSuccessionPuzzle::~CSuccessionPuzzle() {
    Clear();
    subtitle.Destroy();
    documentButton.Destroy();
}

// The pieces and areas are owned by the page's records, so their pointers are dropped here without
// deleting anything. The ending and introShown flags are left alone; Create sets them.
void CSuccessionPuzzle::Clear() {
    for (int k = 0; k < kPieceCount; ++k) {
        pieces[k] = nullptr;
        pieceFrame[k] = -1;
    }
    for (CItem*& area : areas)
        area = nullptr;
    for (int k = 0; k < kFrameCount; ++k) {
        frames[k] = {};
        frameFree[k] = true;
    }
    for (bool& placed : portraitPlaced)
        placed = false;
    state = 0;
    carriedPiece = -1;
    FreeSoundManager();
}

bool CSuccessionPuzzle::Create() {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    // Clear frees the sound manager, so it has to come before the music, the click and the voice
    // are added further down.
    Clear();
    if (!CDragDropPuzzle::Create(kPageName, kBackground))
        return false;
    CDirectDrawWindow* window = game->GetWindow();
    try {
        // Until AddItem takes them, these local pointers own the items, so an early return or an
        // exception destroys whatever was not yet handed over.
        std::unique_ptr<CSpriteItem> made[kPieceCount];
        std::unique_ptr<CItem> places[kAreaCount];
        for (int k = 0; k <= kPortraitCount; ++k)
            made[k].reset(new CSpriteItem);
        for (std::unique_ptr<CItem>& area : places)
            area.reset(new CItem);
        const std::string folder = kFolder;
        for (int k = 0; k <= kPortraitCount; ++k) {
            // Index 5 is one past the portraits and loads the first crown, which is why both loops
            // run up to and including kPortraitCount.
            const std::string file = folder + (k < kPortraitCount ? kPortraitFiles[k] : kCrownFile);
            if (!made[k]->Create("", file.c_str(), kNoDelay, window, 0, 0, false))
                return false;
        }
        for (int k = 0; k < kAreaCount; ++k)
            if (!places[k]->Create("", kAreas[k].x, kAreas[k].y, kAreas[k].w, kAreas[k].h))
                return false;
        // Pieces 6 to 10 are clones of piece 5, so the crown's file is loaded once. This needs
        // piece 5 to have been created already.
        for (int k = kPortraitCount + 1; k < kPieceCount; ++k) {
            made[k] = made[kPortraitCount]->Clone("", 0, 0);
            if (!made[k])
                return false;
        }
        for (int k = 0; k < kPieceCount; ++k) {
            // The raw pointer stays good after the move below, since that moves ownership and not
            // the sprite. PlaceInRow reads it, so it is set first.
            pieces[k] = made[k].get();
            PlaceInRow(k);
        }
        for (int k = 0; k < kPieceCount; ++k)
            AddItem(std::unique_ptr<CItem>(std::move(made[k])), true);
        // AddItem returns the record's index, and SetLabel needs that index, not the area's own
        // number.
        std::size_t areaRecord[kAreaCount] = {};
        for (int k = 0; k < kAreaCount; ++k) {
            areas[k] = places[k].get();
            areaRecord[k] = AddItem(std::move(places[k]), true);
        }
        CColor labelColour;
        labelColour.Set(0, 0, 0, 255);
        for (int k = 0; k < kAreaCount; ++k)
            SetLabel(areaRecord[k], GetText(kAreas[k].stringId), true, kAreaLabelPlacement, kAreaLabelMargin,
                     labelColour);
    } catch (const std::exception&) {
        return false;
    }
    state = 0;
    // Clear has zeroed the frames, so the working copies are filled again from the constant table.
    for (int k = 0; k < kFrameCount; ++k)
        frames[k] = kFrames[k];

    if (!documentButton.CreateInBox(kDocumentName, kDocumentSprite, kDocumentSpritePlace, nullptr,
                                    kDocumentLabelFont, kDocumentLabelPlace, window, kDocumentBox[0],
                                    kDocumentBox[1], kDocumentBox[2], kDocumentBox[3], false))
        return false;
    if (!StartMusic(kMusicFile, true))
        return false;
    if (!GetSoundManager()->AddSound(kClicName, kClicFile, kEffectCategory, false, true))
        return false;

    const std::uint32_t white = kWhite;
    // The y of 0 is provisional: the line's height depends on its text, so PlayDialog moves it
    // once the text is measured.
    if (!subtitle.Create(kSubtitleName, "", kSubtitleFont, &white, window, kSubtitleX, 0, kSubtitleAlignX,
                         kSubtitleAlignY, GetScreenWidth() - kSubtitleWidthMargin, GetScreenHeight() - 1))
        return false;
    if (!PlayDialog(kIntroDialog, &white, GetSoundManager()))
        return false;
    endCountdown = kEndMs;
    lastTime = -1;
    elapsedMs = 0;
    ending = false;
    return true;
}

bool CSuccessionPuzzle::PlayDialog(int dialogId, const std::uint32_t* colour, CSoundManager* sounds) {
    const char* const* line = GetGame()->dialogManager.GetDialog(static_cast<std::uint32_t>(dialogId));
    if (!line || !line[CDialogManager::kText] || !line[CDialogManager::kVoice])
        return false;
    // The manager's texts last only until its next lookup.
    const std::string text = line[CDialogManager::kText];
    const std::string voice = line[CDialogManager::kVoice];
    subtitle.SetText(text.c_str());
    if (colour)
        subtitle.SetColour(*colour);
    if (!sounds)
        return false;
    // Update waits for kIntroSound to leave the sound set, so the decimal text of kIntroDialog and
    // that constant must stay equal.
    const std::string name = std::to_string(dialogId);
    if (!sounds->AddSound(name.c_str(), voice.c_str(), kVoiceCategory, true, true))
        return false;
    if (!sounds->PlaySound(name.c_str(), kPlayOnce))
        return false;
    // Measuring comes after the text is set and before the height is read. On a 480-line screen a
    // text 20 high goes to y = 480 - 20 - 6 = 454, and its band covers 444 to 479.
    subtitle.Measure(false);
    subtitle.SetPosition(kSubtitleX, GetScreenHeight() - subtitle.GetHeight() - kSubtitleBottomMargin);
    subtitleBand.Set(0, subtitle.GetY() - kBandMargin, GetScreenWidth() - 1, kBandBottom);
    introShown = true;
    return true;
}

void CSuccessionPuzzle::PlaceInRow(int k) {
    CSpriteItem* piece = pieces[k];
    if (!piece)
        return;
    // Centring on the piece's own size lets sprites of different sizes line up. Piece 4, 44 wide,
    // has its centre at 70 + 200 = 270 and its left edge at 248.
    piece->SetPosition(kRowX + kRowStep * k - piece->GetWidth() / 2, kRowY - piece->GetHeight() / 2);
}

void CSuccessionPuzzle::PlayClic() {
    if (CSoundManager* sounds = GetSoundManager())
        sounds->PlaySound(kClicName, kPlayOnce);
}

// The caller must pass a piece that exists. A placed portrait is filtered out before this call, so
// portraitPlaced needs no reset here.
void CSuccessionPuzzle::Take(int k, int mouseX, int mouseY) {
    carriedPiece = k;
    if (pieceFrame[k] >= 0) {
        frameFree[pieceFrame[k]] = true;
        pieceFrame[k] = -1;
    }
    pieces[k]->SetPosition(mouseX - kCarryDx, mouseY - kCarryDy);
    state = 1;
}

void CSuccessionPuzzle::PutDown(int mouseX, int mouseY) {
    const int k = carriedPiece;
    CSpriteItem* piece = pieces[k];
    const int rowLeft = kRowLeft + kRowStep * k;
    // Portrait 0's size serves for all pieces, crowns included. For piece 4 and a 44x60 portrait
    // 0, the release box is x 248 to 292 and y 415 to 475, edges included.
    const int rowWidth = pieces[0] ? pieces[0]->GetWidth() : 0;
    const int rowHeight = pieces[0] ? pieces[0]->GetHeight() : 0;
    if (mouseX >= rowLeft && mouseX <= rowLeft + rowWidth && mouseY >= kRowTop &&
        mouseY <= kRowTop + rowHeight) {
        // Take has already released the piece's frame, so going back to the row changes no frame
        // data.
        PlaceInRow(k);
        carriedPiece = -1;
        state = 0;
        return;
    }
    // The mouse point decides, not the piece's outline. A full frame is skipped, so a release over
    // it leaves the piece in hand with state still 1.
    for (int f = 0; f < kFrameCount; ++f) {
        if (!frameFree[f] || !frames[f].Contains(mouseX, mouseY))
            continue;
        const Frame& frame = frames[f];
        // Frame 0 spans 166 to 208 and 336 to 394, so its centre is (187, 365) and a 44x60 piece
        // gets its corner at (165, 335).
        piece->SetPosition((frame.left + frame.right) / 2 - piece->GetWidth() / 2,
                           (frame.top + frame.bottom) / 2 - piece->GetHeight() / 2);
        // A portrait in another's frame fills it but is not placed, so it can be picked up again.
        // Portrait 1 in frame 0 gives false.
        if (k < kPortraitCount)
            portraitPlaced[k] = f == k;
        frameFree[f] = false;
        pieceFrame[k] = f;
        carriedPiece = -1;
        state = 0;
        // Both tests are needed: full frames may hold misplaced portraits, and placed portraits
        // may leave crown frames empty.
        bool done = true;
        for (bool placed : portraitPlaced)
            done = done && placed;
        for (bool free : frameFree)
            done = done && !free;
        // Pieces stay movable during the countdown, so without the ending check a crown taken out
        // and put back would start the two seconds again.
        if (done && !ending) {
            ending = true;
            endCountdown = kEndMs;
        }
        return;
    }
}

void CSuccessionPuzzle::Update(int timeMs) {
    // This runs ahead of the early returns below, so the sounds are still updated during the
    // introduction and a visit.
    if (CSoundManager* sounds = GetSoundManager())
        sounds->Update(timeMs);
    // The end's countdown stands still with the rest of the page while the base is visited.
    if (ending && !visit.IsOpen())
        endCountdown -= elapsedMs;
    if (introShown) {
        // The voice removes itself from the set once it has been heard.
        CSoundManager* sounds = GetSoundManager();
        if (!sounds || !sounds->HasSound(kIntroSound))
            introShown = false;
        // The frame that ends the introduction returns too, so the page reacts to clicks from the
        // next frame on.
        return;
    }
    switch (visit.Update(timeMs)) {
    case CDocumentBaseVisit::Step::Visiting:
        return;
    case CDocumentBaseVisit::Step::Left:
        RestoreKeptSounds(GetSoundManager(), kKeptSounds);
        // The time spent in the base is no frame of the page's.
        lastTime = -1;
        return;
    case CDocumentBaseVisit::Step::Closed:
        break;
    }

    documentButton.Update(timeMs);
    // A press on the icon ends the frame here, before the click is read for the pieces, so it
    // neither takes nor drops one.
    if (CDocumentBaseVisit::IconPressed(&documentButton)) {
        visit.Open();
        return;
    }

    CDragDropPuzzle::Update(timeMs);

    const auto [mouseX, mouseY] = MousePoint();
    const bool click = LeftReleased();
    if (state == 0) {
        if (!click)
            return;
        // Portraits are tried before crowns and low numbers before high ones, so overlapping
        // pieces have a fixed winner. The return after Take keeps the same click from also
        // releasing the piece.
        for (int k = 0; k < kPortraitCount; ++k) {
            if (!portraitPlaced[k] && pieces[k] && pieces[k]->HitTest(mouseX, mouseY)) {
                PlayClic();
                Take(k, mouseX, mouseY);
                return;
            }
        }
        // Crowns have no placed check, so one can be taken out of a frame again at any time.
        for (int k = kPortraitCount; k < kPieceCount; ++k) {
            if (pieces[k] && pieces[k]->HitTest(mouseX, mouseY)) {
                Take(k, mouseX, mouseY);
                return;
            }
        }
        return;
    }
    if (carriedPiece < 0 || carriedPiece >= kPieceCount || !pieces[carriedPiece])
        return;
    // The piece follows the mouse before the click is looked at, so a release that finds no place
    // leaves it at the mouse.
    pieces[carriedPiece]->SetPosition(mouseX - kCarryDx, mouseY - kCarryDy);
    if (!click)
        return;
    PlayClic();
    PutDown(mouseX, mouseY);
}

void CSuccessionPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    if (introShown) {
        CDragDropPuzzle::Draw(surface, locked);
        const CColor black(kBlack);
        GetGame()->FillRect(subtitleBand, &black, surface, locked);
        subtitle.Draw(surface, locked);
        return;
    }
    // The visit draws first and says whether it did; the page and its icon are drawn only when it
    // did not.
    if (!visit.Draw(surface, locked)) {
        CDragDropPuzzle::Draw(surface, locked);
        documentButton.Draw(surface, locked);
    }
    // The test is below zero, not at zero: with 40 ms frames, 2000 reaches 0 after 50 of them and
    // the page ends on the 51st, at -40.
    if (ending && endCountdown < 0)
        SetFinished();
}
