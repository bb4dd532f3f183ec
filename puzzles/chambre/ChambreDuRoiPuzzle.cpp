/*
 * Runs a drag-and-drop page from tables indexed by tool number: sprite, tray slot, sound and
 * target quads share one index. Create loads the sprites, gives them to the drag-and-drop base and
 * keeps raw pointers for later. The base reports back through OnTake, OnOver and OnDrop, where
 * `step` counts the tools placed and decides which group gets quads in the room. After the twelfth
 * tool UpdateLogic moves `step` to its end value, Update counts the time down and Draw finishes
 * the page. While a document visit is open, Update does not run the base, so the puzzle stands
 * still.
 */
#include "puzzles/chambre/ChambreDuRoiPuzzle.h"

#include <array>
#include <climits>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "media/sound/SoundManager.h"
#include "puzzles/PageClock.h"
#include "puzzles/dragdrop/PuzzleSoundCalls.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"

namespace {

constexpr const char* kPageName = "RoomOfKing";
constexpr const char* kFolder = "Data\\Puzzle\\ChambreDuRoi\\";
constexpr const char* kFirstBackground = "Data\\Puzzle\\ChambreDuRoi\\Fond - ChambreNB.jpg";
constexpr const char* kMusicFile = "Data\\Puzzle\\ChambreDuRoi\\RK_Music.APC";
constexpr const char* kClicFile = "Data\\Puzzle\\ChambreDuRoi\\Clic.APC";
constexpr const char* kDocumentIcon = "Data\\Puzzle\\ChambreDuRoi\\CHdoc.SPR";
// The document icon: its sprite centred in the box (5, 5, 40, 40), no label.
constexpr int kIconPlace = 4;
constexpr int kIconLabelFont = 1;
constexpr int kIconLabelPlace = 4;
constexpr int kIconX = 5;
constexpr int kIconY = 5;
constexpr int kIconSize = 40;
// Tools sit with their centre on this line; their tray slots span these rows.
constexpr int kTrayCentreY = 461;
constexpr int kSlotTop = 444;
constexpr int kSlotBottom = 478;
// Passed as the labels' colour; the drawing shows them in white.
constexpr std::uint32_t kLabelBlack = 0xFF000000;
// Sprites placed by the offsets stored in their file.
constexpr int kFixedPlace = INT_MIN;

// One row per tool, in screen pixels. `sound` serves twice: as the name in the sound set and, with
// ".APC" added, as the file, so "Platre" plays Platre.APC from the page's folder.
struct ToolEntry {
    const char* sprite;
    std::uint32_t stringId;
    int labelPlacement;
    int centreX;
    int slotLeft;
    int slotRight;
    const char* sound;
};

// The row number is the tool number, and tool / 3 is its group, so moving a row changes when the
// tool becomes usable. kRoomQuads must keep the same order.
const ToolEntry kTools[CChambreDuRoiPuzzle::kToolCount] = {
    {"ICompat.spr", 560, 0, 458, 439, 476, "Platre"},
    {"IPlaque de marbre.spr", 561, 0, 557, 537, 576, "Marbre"},
    {"IRabot.spr", 562, 0, 180, 159, 199, "Rabot"},
    {"ICiseau.spr", 563, 0, 408, 389, 428, "Ciseau"},
    {"IMarteau.spr", 564, 0, 507, 489, 525, "Marteau"},
    {"IPinceau.spr", 565, 0, 77, 57, 97, "Pinceau"},
    {"ICoussin d'or.spr", 566, 1, 611, 588, 632, "Pinceau"},
    {"IMiroir.spr", 567, 0, 360, 336, 377, "Miroir"},
    {"ITableau.spr", 568, 2, 26, 5, 46, "Tableau"},
    {"IHorloge.spr", 569, 0, 281, 262, 304, "Horloge"},
    {"IPlume.spr", 570, 0, 230, 210, 251, "Plumes"},
    {"ITissu.spr", 571, 0, 128, 108, 148, "Tissu"},
};

// Create loads these twelve as well and fails if one cannot be loaded.
const char* const kRoomParts[CChambreDuRoiPuzzle::kToolCount] = {
    "Pan de sol.spr", "Plaque de marbre.spr", "Stuc.spr",    "Bronze.spr",  "Pilier.spr", "Plafond.spr",
    "Miroir.spr",     "Stuc dore.spr",        "Tableau.spr", "Horloge.spr", "Lit.spr",    "Plumes.spr",
};

// Takes the four corners in order around the shape. A corner given twice makes a triangle, as the
// seventh quad of kStucco does with (343, 151).
constexpr CDropQuad Q(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
    return {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
}

// Tools 0 and 6 restore the stucco around the alcove.
constexpr CDropQuad kStucco[] = {
    Q(297, 126, 331, 126, 324, 132, 307, 132), Q(307, 132, 324, 132, 342, 150, 289, 150),
    Q(289, 150, 342, 150, 344, 182, 288, 182), Q(288, 182, 274, 175, 272, 148, 289, 151),
    Q(274, 174, 270, 176, 260, 155, 272, 151), Q(294, 182, 344, 182, 334, 187, 303, 187),
    Q(344, 182, 354, 178, 343, 151, 343, 151), Q(343, 151, 360, 148, 365, 158, 357, 183),
    Q(367, 151, 373, 153, 371, 177, 361, 172),
};
// Tools 1 and 4 restore the marble on the left.
constexpr CDropQuad kMarble[] = {
    Q(84, 348, 124, 335, 141, 336, 139, 384),
    Q(139, 384, 161, 384, 127, 408, 88, 408),
    Q(84, 348, 140, 384, 90, 407, 85, 391),
};
// Strips for tool 2 that reach down to y 432, the lowest row of the room quads. That stays above
// kTrayTop (434), which is how OnDrop can tell room from tray by the mouse's y alone.
constexpr CDropQuad kFloor[] = {
    Q(11, 432, 30, 422, 63, 421, 63, 432),     Q(63, 422, 73, 418, 73, 432, 63, 432),
    Q(73, 418, 89, 408, 89, 432, 73, 432),     Q(89, 407, 129, 407, 129, 432, 89, 432),
    Q(129, 407, 160, 384, 160, 432, 129, 432), Q(141, 381, 160, 381, 160, 383, 141, 383),
    Q(160, 381, 479, 381, 479, 432, 160, 432), Q(479, 388, 501, 405, 501, 432, 479, 432),
    Q(501, 405, 538, 405, 538, 432, 501, 432), Q(538, 405, 560, 420, 560, 432, 538, 432),
    Q(560, 420, 570, 423, 570, 432, 560, 432), Q(570, 423, 601, 423, 619, 432, 570, 432),
};
// Five separate panels for tool 3. The gaps between them belong to no quad: a point at x 168, y
// 360 lies between the first two and hits neither.
constexpr CDropQuad kChisel[] = {
    Q(147, 351, 162, 351, 162, 375, 147, 375), Q(175, 351, 206, 351, 206, 375, 175, 375),
    Q(220, 351, 413, 351, 413, 375, 220, 375), Q(426, 352, 457, 352, 457, 375, 426, 375),
    Q(469, 352, 485, 352, 476, 375, 470, 375),
};
constexpr CDropQuad kCeiling[] = {Q(65, 0, 559, 0, 459, 118, 172, 116)};
// Three quads on the left (x 89 to 118) and three on the right (x 513 to 542); tool 7 may be
// dropped on either side.
constexpr CDropQuad kMirrors[] = {
    Q(100, 213, 110, 218, 115, 232, 93, 227),  Q(93, 227, 115, 232, 116, 245, 92, 241),
    Q(89, 241, 118, 245, 118, 335, 89, 344),   Q(523, 219, 532, 217, 538, 231, 517, 232),
    Q(517, 232, 538, 231, 538, 244, 515, 247), Q(513, 248, 541, 244, 542, 347, 514, 336),
};
// Two fans of four quads, one around (596, 203) and one around (38, 198). The quads of a fan share
// that centre, so it has to move in all four together.
constexpr CDropQuad kPictures[] = {
    Q(596, 181, 602, 184, 606, 203, 596, 203), Q(596, 203, 606, 203, 602, 217, 595, 223),
    Q(585, 203, 596, 203, 595, 223, 588, 218), Q(585, 203, 590, 185, 596, 181, 596, 203),
    Q(38, 178, 44, 184, 48, 198, 38, 198),     Q(38, 198, 48, 198, 45, 211, 38, 217),
    Q(26, 196, 38, 198, 38, 217, 31, 212),     Q(26, 196, 30, 181, 38, 178, 38, 198),
};
constexpr CDropQuad kClock[] = {Q(503, 324, 516, 328, 515, 361, 501, 361)};
constexpr CDropQuad kFeathers[] = {
    Q(274, 205, 294, 203, 291, 216, 279, 215),
    Q(270, 214, 300, 217, 290, 234, 279, 233),
    Q(334, 210, 350, 203, 361, 223, 337, 215),
    Q(337, 215, 361, 223, 349, 234, 335, 226),
};
constexpr CDropQuad kBed[] = {
    Q(281, 233, 353, 235, 353, 261, 280, 261), Q(280, 261, 327, 261, 303, 295, 279, 303),
    Q(312, 261, 353, 261, 354, 293, 343, 297), Q(354, 293, 343, 297, 348, 308, 358, 303),
    Q(348, 308, 355, 305, 356, 335, 342, 334), Q(342, 334, 357, 335, 352, 348, 345, 347),
    Q(281, 302, 289, 300, 291, 332, 276, 331), Q(276, 331, 291, 332, 287, 346, 279, 347),
};

// Points into the static tables above and owns nothing.
struct QuadList {
    const CDropQuad* quads;
    std::size_t count;
};

// N is deduced from the array, so the count follows when quads are added to a table or removed.
template <std::size_t N>
constexpr QuadList List(const CDropQuad (&quads)[N]) {
    return {quads, N};
}

// Indexed by tool number. Tools 0 and 6 share one table, and so do 1 and 4, so an edit to kStucco
// or kMarble changes the target of two tools.
const QuadList kRoomQuads[CChambreDuRoiPuzzle::kToolCount] = {
    List(kStucco), List(kMarble),  List(kFloor),    List(kChisel), List(kMarble),   List(kCeiling),
    List(kStucco), List(kMirrors), List(kPictures), List(kClock),  List(kFeathers), List(kBed),
};

// The page keeps its music for its whole life; the menu's creation takes it away.
const std::array<CKeptSound, 1> kKeptSounds = {{{"Music", kMusicFile, kMusicCategory, true, kLoopForever}}};

// Returns a temporary: its c_str() lasts until the end of the full call it is written in, so the
// pointer must not be stored.
std::string DataFile(const std::string& name) {
    return std::string(kFolder) + name;
}

} // namespace

CChambreDuRoiPuzzle::CChambreDuRoiPuzzle() = default;

CChambreDuRoiPuzzle::~CChambreDuRoiPuzzle() {
    // Also runs for a page whose Create returned false, since the starter deletes that page, so it
    // has to work on one that is only partly built.
    FreeSoundManager();
    documentButton.Destroy();
}

CDropQuad CChambreDuRoiPuzzle::TraySlot(int tool) {
    // The index is not checked, so `tool` must be 0 to 11. Tool 0 gives the corners (439, 444),
    // (476, 444), (476, 478) and (439, 478).
    const ToolEntry& entry = kTools[tool];
    return Q(entry.slotLeft, kSlotTop, entry.slotRight, kSlotTop, entry.slotRight, kSlotBottom,
             entry.slotLeft, kSlotBottom);
}

int CChambreDuRoiPuzzle::TrayCentreX(int tool) {
    return kTools[tool].centreX;
}

std::size_t CChambreDuRoiPuzzle::RoomQuadCount(int tool) {
    // A number outside 0 to 11 gives 0 here and null from RoomQuads, so a loop over the count
    // reads nothing. Tool 0 gives 9.
    return tool >= 0 && tool < kToolCount ? kRoomQuads[tool].count : 0;
}

const CDropQuad* CChambreDuRoiPuzzle::RoomQuads(int tool) {
    return tool >= 0 && tool < kToolCount ? kRoomQuads[tool].quads : nullptr;
}

bool CChambreDuRoiPuzzle::Create(std::int32_t pause) {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    FreeSoundManager();
    if (!CDragDropPuzzle::Create(kPageName, kFirstBackground))
        return false;
    endPause = pause;
    try {
        // Sprites and zones stay in these local owners until every sprite has loaded, so an early
        // return frees them and leaves none on the page.
        std::unique_ptr<CSpriteItem> madeTools[kToolCount];
        std::unique_ptr<CSpriteItem> madeParts[kToolCount];
        std::unique_ptr<CDropZone> madeZones[kToolCount];
        for (int i = 0; i < kToolCount; ++i) {
            madeTools[i] = std::make_unique<CSpriteItem>();
            madeParts[i] = std::make_unique<CSpriteItem>();
            madeZones[i] = std::make_unique<CDropZone>();
        }
        for (int i = 0; i < kToolCount; ++i)
            if (!madeTools[i]->Create("", DataFile(kTools[i].sprite).c_str(), kNoDelay, game->GetWindow(), 0,
                                      0, false))
                return false;
        for (int i = 0; i < kToolCount; ++i)
            if (!madeParts[i]->Create("", DataFile(kRoomParts[i]).c_str(), kNoDelay, game->GetWindow(),
                                      kFixedPlace, kFixedPlace, true))
                return false;
        // Widths and heights are read from the loaded sprites, so this has to follow their Create
        // calls. A sprite 40 wide with its centre at 458 starts at x 438.
        for (int i = 0; i < kToolCount; ++i) {
            CSpriteItem* tool = madeTools[i].get();
            tool->SetPosition(kTools[i].centreX - tool->GetWidth() / 2, kTrayCentreY - tool->GetHeight() / 2);
        }
        for (int i = 0; i < kToolCount; ++i) {
            // The raw pointer is taken before the move, which empties the unique_ptr; from then on
            // the page owns the sprite.
            roomParts[i] = madeParts[i].get();
            AddItem(std::unique_ptr<CItem>(std::move(madeParts[i])), false);
        }
        for (int i = 0; i < kToolCount; ++i) {
            tools[i] = madeTools[i].get();
            AddItem(std::unique_ptr<CItem>(std::move(madeTools[i])), true);
        }
        step = 0;
        overTarget = false;
        backgroundNumber = 0;
        // Labels are attached to item records found by FindItem, so the tools must already have
        // been added.
        for (int i = 0; i < kToolCount; ++i)
            LabelTool(i);
        for (int i = 0; i < kToolCount; ++i) {
            zones[i] = madeZones[i].get();
            // The tray slot goes in first, so it is quad 0 of the zone, and room quads are
            // appended after it. A tool whose group is closed has just this one quad and can only
            // be put back.
            zones[i]->Add(TraySlot(i));
            SetDropZone(static_cast<std::size_t>(FindItem(tools[i])), std::move(madeZones[i]));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Opens group 0, tools 0 to 2. The later groups are opened by OnDrop.
    for (int i = 0; i < kGroupSize; ++i)
        AppendRoomQuads(i);
    if (!StartMusic(kMusicFile, true))
        return false;
    return documentButton.CreateInBox("Return", kDocumentIcon, kIconPlace, nullptr, kIconLabelFont,
                                      kIconLabelPlace, game->GetWindow(), kIconX, kIconY, kIconSize,
                                      kIconSize, false);
}

// Adds to the zone through the pointer kept in Create, although the page owns the zone. Calling it
// twice for one tool would add its quads twice.
void CChambreDuRoiPuzzle::AppendRoomQuads(int tool) {
    const QuadList& list = kRoomQuads[tool];
    for (std::size_t q = 0; q < list.count; ++q)
        zones[tool]->Add(list.quads[q]);
}

void CChambreDuRoiPuzzle::LabelTool(int tool) {
    const ToolEntry& entry = kTools[tool];
    SetLabel(static_cast<std::size_t>(FindItem(tools[tool])), GetText(entry.stringId), true,
             entry.labelPlacement, 0, kLabelBlack);
}

void CChambreDuRoiPuzzle::PlayEffect(const char* name, const char* file) {
    CSoundManager* sounds = GetSoundManager();
    // Without a sound manager the effect is skipped and the puzzle goes on in silence.
    if (!sounds)
        return;
    sounds->AddSound(name, file, kEffectCategory, true, true);
    sounds->PlaySound(name, kPlayOnce);
    sounds->SetVolume(name, kFullVolume);
}

void CChambreDuRoiPuzzle::OnTake(CItem* item) {
    // Remembers where the tool lay, so that OnDrop can put it back on the exact pixel. The label
    // is taken off while the tool is carried, and LabelTool restores it on return.
    takenX = item->GetX();
    takenY = item->GetY();
    const int index = FindItem(item);
    if (index >= 0)
        RemoveLabel(static_cast<std::size_t>(index));
    PlayEffect("Clic", kClicFile);
}

int CChambreDuRoiPuzzle::ToolIndex(const CItem* item) const {
    // The null check matters before Create has filled `tools`: a null item would otherwise match
    // an empty entry and count as tool 0.
    for (int i = 0; i < kToolCount; ++i)
        if (item && static_cast<const CItem*>(tools[i]) == item)
            return i;
    return -1;
}

void CChambreDuRoiPuzzle::OnOver(CItem*) {
    // Lasts for one logic step: UpdateLogic reads the flag to choose the held tool's frame, then
    // clears it, so it has to be set again while the tool stays over a target.
    overTarget = true;
}

void CChambreDuRoiPuzzle::OnDrop(CItem* item) {
    const CPoint2D* mouse = GetMousePosition();
    // Without a mouse position y counts as 0, which is above the tray.
    const int mouseY = mouse ? mouse->y : 0;
    const int tool = ToolIndex(item);
    if (tool < 0)
        return;
    CSpriteItem* sprite = tools[tool];

    // Back on the tray: position, first frame and label are restored, and `step` stays as it is.
    if (mouseY >= kTrayTop) {
        sprite->SetPosition(takenX, takenY);
        if (sprite->GetFrameCount() > 0)
            sprite->SetFrame(0);
        LabelTool(tool);
        return;
    }

    // The drop that closes a group opens the next one first.
    if (step == 2 || step == 5 || step == 8)
        for (int i = step + 1; i <= step + kGroupSize; ++i)
            AppendRoomQuads(i);
    // A group opens once the three before it are placed, so step / 3 is the open group. With four
    // tools placed, 4 / 3 = 1 matches tools 3 to 5.
    const int group = step / kGroupSize;
    if (step < kPlacedStep && tool / kGroupSize == group) {
        const std::string name = kTools[tool].sound;
        PlayEffect(name.c_str(), DataFile(name + ".APC").c_str());
        SetNextBackground();
    }
    // The tool is used up: it is hidden, not removed, so its pointer and its zone remain valid.
    // `step` rises last because the group tests above need the count before this drop.
    sprite->SetVisible(false);
    ++step;
}

// The number is raised before the name is built, so the first call loads "Fond - Chambre1.jpg" and
// the twelfth "Fond - Chambre12.jpg". It counts tools placed, whichever they were.
void CChambreDuRoiPuzzle::SetNextBackground() {
    ++backgroundNumber;
    const std::string file = DataFile("Fond - Chambre" + std::to_string(backgroundNumber) + ".jpg");
    if (!background)
        return;
    background->Destroy();
    background->CreateAt("", file.c_str(), GetGame()->GetWindow(), 0, 0);
}

int CChambreDuRoiPuzzle::UpdateLogic() {
    if (CSoundManager* sounds = GetSoundManager())
        sounds->Update(40);
    if (heldItem) {
        // A held item that is not one of the tools keeps its frame. Frame 1 needs at least two
        // frames in the sprite, frame 0 at least one.
        if (const int held = ToolIndex(heldItem); held >= 0) {
            CSpriteItem* sprite = tools[held];
            const int frames = sprite->GetFrameCount();
            if (overTarget && frames > 1)
                sprite->SetFrame(1);
            else if (frames > 0)
                sprite->SetFrame(0);
        }
        overTarget = false;
    }
    // Leaving kPlacedStep at once makes this branch run a single time. Update also tests for
    // kEndStep after its base call, so the countdown can start there without waiting for endPause
    // to pass.
    if (step == kPlacedStep) {
        step = kEndStep;
        waitMs = endPause;
    } else if (step == kEndStep && !ending) {
        ending = true;
        endCountdown = kEndMs;
        endLastTime = -1;
    }
    return 0;
}

void CChambreDuRoiPuzzle::Update(int timeMs) {
    // During the end only the clock runs: the base, the icon and the visit are not updated, so
    // nothing can be picked up or opened any more.
    if (ending) {
        endElapsed = StepPageClock(endLastTime, timeMs);
        endCountdown -= endElapsed;
        return;
    }
    // An open visit stops here, before the base sees the mouse. The frame in which it is left only
    // brings the music back; play resumes with the next one.
    switch (visit.Update(timeMs)) {
    case CDocumentBaseVisit::Step::Visiting:
        return;
    case CDocumentBaseVisit::Step::Left:
        RestoreKeptSounds(GetSoundManager(), kKeptSounds);
        return;
    case CDocumentBaseVisit::Step::Closed:
        break;
    }
    CDragDropPuzzle::Update(timeMs);
    documentButton.Update(timeMs);
    if (CDocumentBaseVisit::IconPressed(&documentButton))
        visit.Open();
    if (step == kEndStep && !ending) {
        ending = true;
        endCountdown = kEndMs;
        endLastTime = -1;
    }
}

void CChambreDuRoiPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    // The page finishes below zero, not at it: in steps of 40 ms, 50 steps bring 2000 to 0 and the
    // 51st, at -40, ends it.
    if (ending && endCountdown < 0) {
        SetFinished();
        return;
    }
    // The visit draws in place of the page when it is open. The icon comes last, so it lies on top
    // in both cases.
    if (!visit.Draw(surface, locked))
        CDragDropPuzzle::Draw(surface, locked);
    documentButton.Draw(surface, locked);
}
