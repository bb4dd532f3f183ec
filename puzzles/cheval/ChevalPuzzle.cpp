/*
 * Runs a drag-and-drop page where eight tools must be used in one fixed order, which the drop
 * zones enforce: a tool's zone starts with its tray cell, and the drop before it adds the quads in
 * the picture. Create loads icons and overlays and links the two numberings, icon order and
 * placing order. OnDrop reads the row of kSteps for the current `step`, shows its overlay, opens
 * the next tool and may ask for a delayed overlay change, which UpdateLogic carries out. After the
 * eighth tool, a mouse release on the head starts the countdown that finishes the page.
 */
#include "puzzles/cheval/ChevalPuzzle.h"

#include <climits>
#include <memory>
#include <new>

#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "media/sound/SoundManager.h"
#include "puzzles/dragdrop/PuzzleSoundCalls.h"
#include "ui/items/SpriteItem.h"

namespace {

constexpr const char* kPageName = "Horse";
constexpr const char* kBackground = "Data\\Puzzle\\Cheval\\Fond - Cheval.jpg";
constexpr const char* kFolder = "Data\\Puzzle\\Cheval\\";
constexpr const char* kMusicFile = "Data\\Puzzle\\Cheval\\CH_Music.APC";
// A tool dropped with its right edge at or beyond this x and its top at or above this y is back in
// the tray.
constexpr int kTrayLeft = 466;
// Both limits are tested on the tool's own box, not on the mouse. A tool 50 wide at x 420 has its
// right edge at 470, so with its top at y 100 it counts as back in the tray.
constexpr int kTrayBottom = 170;

// One row per icon, in icon order, which is not the placing order. The sprite is centred on
// (centreX, centreY), while `cell` is the area that takes it back.
struct IconEntry {
    const char* file;
    int centreX;
    int centreY;
    CDropQuad cell;
    std::uint32_t labelId;
    int placement;
};

// The cells form a three by three grid from (465, 0) with the bottom right place empty. The two
// icons of the right column use label placement 4, the others 3.
const IconEntry kIcons[CChevalPuzzle::kToolCount] = {
    {"I-Boucle de collier.spr", 551, 141, {{523, 116}, {581, 116}, {581, 174}, {523, 174}}, 495, 3},
    {"I-Boucle de selle.spr", 493, 28, {{465, 0}, {523, 0}, {523, 57}, {465, 57}}, 496, 3},
    {"I-Bridon et mors.spr", 608, 85, {{581, 58}, {639, 58}, {639, 116}, {581, 116}}, 497, 4},
    {"I-Brosse.spr", 493, 85, {{465, 58}, {523, 58}, {523, 116}, {465, 116}}, 498, 3},
    {"I-Collier de chasse.spr", 551, 28, {{523, 0}, {580, 0}, {580, 57}, {523, 57}}, 499, 3},
    {"I-Peigne.spr", 608, 28, {{581, 0}, {639, 0}, {639, 57}, {581, 57}}, 500, 4},
    {"I-Selle.spr", 551, 85, {{523, 58}, {580, 58}, {580, 116}, {523, 116}}, 501, 3},
    {"I-Tapis de selle.spr", 493, 141, {{465, 116}, {523, 116}, {523, 174}, {465, 174}}, 502, 3},
};

// Indexed by overlay number, which is separate from the icon and tool numbers.
const char* const kOverlayFiles[CChevalPuzzle::kToolCount] = {
    "Boucle de collier de chasse.spr", "Boucle de selle.spr", "Bridon et mors.spr", "Collier de chasse.spr",
    "Collier de chasse ferme.spr",     "Selle fermee.spr",    "Selle pendante.spr", "Tapis de selle.spr",
};

// The overlays in drawing order.
const int kOverlayOrder[CChevalPuzzle::kToolCount] = {0, 1, 3, 4, 7, 5, 6, 2};

// The icon of each tool, in placing order.
const int kToolIcon[CChevalPuzzle::kToolCount] = {3, 5, 7, 6, 4, 0, 1, 2};

// Neighbouring quads share two corners, so the strip has no gaps; a shared corner has to be
// changed in both. Create adds these to the brush's zone, the one tool usable from the start.
const CDropQuad kBodyQuads[] = {
    {{180, 59}, {233, 121}, {141, 202}, {128, 127}},  {{233, 121}, {141, 202}, {132, 282}, {264, 182}},
    {{132, 282}, {264, 182}, {342, 225}, {157, 340}}, {{157, 340}, {342, 225}, {416, 235}, {403, 360}},
    {{403, 360}, {416, 235}, {484, 228}, {482, 366}}, {{482, 366}, {484, 228}, {548, 246}, {532, 370}},
    {{532, 370}, {548, 246}, {584, 332}, {578, 374}},
};

// The first quad repeats (551, 263) and is therefore a triangle.
const CDropQuad kCombQuads[] = {
    {{551, 263}, {551, 263}, {611, 325}, {588, 333}},
    {{588, 333}, {611, 325}, {623, 392}, {561, 404}},
    {{561, 404}, {623, 392}, {587, 479}, {553, 479}},
};
// Becomes a target when the comb has been used, through row 1 of kSteps.
const CDropQuad kSaddlePadQuads[] = {
    {{346, 367}, {377, 233}, {414, 236}, {404, 386}},
    {{404, 386}, {414, 236}, {454, 227}, {429, 399}},
    {{429, 399}, {454, 227}, {502, 231}, {482, 421}},
};
const CDropQuad kSaddleQuads[] = {
    {{273, 190}, {250, 311}, {288, 320}, {311, 214}},
    {{311, 214}, {288, 320}, {324, 329}, {344, 229}},
    {{344, 229}, {324, 329}, {359, 337}, {378, 235}},
    {{378, 235}, {359, 337}, {393, 346}, {411, 237}},
};
const CDropQuad kHuntingCollarQuads[] = {
    {{138, 244}, {255, 256}, {254, 294}, {168, 342}},
    {{133, 288}, {138, 244}, {168, 342}, {142, 316}},
};
const CDropQuad kCollarBuckleQuads[] = {{{149, 379}, {161, 379}, {160, 395}, {149, 395}}};
const CDropQuad kSaddleBuckleQuads[] = {{{269, 398}, {327, 406}, {326, 428}, {272, 425}}};
// Three quads joined edge to edge: the last two corners of one are the first two of the next, in
// reverse order.
const CDropQuad kBridleQuads[] = {
    {{103, 17}, {126, 27}, {129, 127}, {63, 52}},
    {{63, 52}, {129, 127}, {94, 137}, {56, 97}},
    {{56, 97}, {94, 137}, {79, 157}, {47, 140}},
};

// Describes what the drop number `step` does. `quads` belong to nextTool, not to the tool being
// dropped.
struct StepEntry {
    int overlay;  // -1: none
    int nextTool; // -1: none
    const CDropQuad* quads;
    int quadCount;
    const char* sound;
    const char* file;
    int closePhase; // 0: none
};

// Takes the length from the array type, so quadCount follows when a quad is added to a table.
template <std::size_t N>
constexpr int Count(const CDropQuad (&)[N]) {
    return static_cast<int>(N);
}

// Row order is the placing order, so it has to agree with kToolIcon. In row 0 the brush shows no
// overlay, gives the comb its three quads and plays Brosse.APC.
const StepEntry kSteps[CChevalPuzzle::kToolCount] = {
    {-1, CChevalPuzzle::kComb, kCombQuads, Count(kCombQuads), "Brosse", "Brosse.APC", 0},
    {-1, CChevalPuzzle::kSaddlePad, kSaddlePadQuads, Count(kSaddlePadQuads), "Peigne", "Peigne.APC", 0},
    {CChevalPuzzle::kSaddlePadOverlay, CChevalPuzzle::kSaddle, kSaddleQuads, Count(kSaddleQuads), "Tapis",
     "Tapis.APC", 0},
    {CChevalPuzzle::kHangingSaddleOverlay, CChevalPuzzle::kHuntingCollar, kHuntingCollarQuads,
     Count(kHuntingCollarQuads), "Selle", "Selle.APC", 0},
    // Added under the saddle's name: while that sound is still in the set, it plays again.
    {CChevalPuzzle::kOpenCollarOverlay, CChevalPuzzle::kCollarBuckle, kCollarBuckleQuads,
     Count(kCollarBuckleQuads), "Selle", "sangle.APC", 0},
    {CChevalPuzzle::kCollarBuckleOverlay, CChevalPuzzle::kSaddleBuckle, kSaddleBuckleQuads,
     Count(kSaddleBuckleQuads), "Boucle", "Boucle.APC", 1},
    {CChevalPuzzle::kSaddleBuckleOverlay, CChevalPuzzle::kBridle, kBridleQuads, Count(kBridleQuads),
     "BoucleSelle", "boucle_selle.APC", 2},
    {CChevalPuzzle::kBridleOverlay, -1, nullptr, 0, "Bridon", "Bridon.APC", 0},
};

// The head: a path around it with a point inside, and the muzzle's quad.
const CDropPoint kHeadPath[] = {{94, 144}, {103, 139}, {112, 209}, {101, 249}};
// Reference point for the head test in UpdateLogic. It must lie strictly inside kHeadPath, and the
// path must stay convex, because the test compares sides edge by edge.
constexpr CDropPoint kHeadInside = {102, 185};
const CDropQuad kMuzzle = {{22, 224}, {98, 208}, {101, 249}, {22, 232}};

// Reduces the edge value to -1, 0 or 1, so that two signs can be multiplied without overflow.
int Sign(long long v) {
    return (v > 0) - (v < 0);
}

} // namespace

CChevalPuzzle::CChevalPuzzle() = default;

CChevalPuzzle::~CChevalPuzzle() {
    FreeSoundManager();
}

CSpriteItem* CChevalPuzzle::GetToolIcon(Tool tool) const {
    // Goes from placing order to icon order: tool 0 is icon 3. The index is not checked.
    return toolIcons[kToolIcon[tool]];
}

int CChevalPuzzle::IconIndex(const CItem* tool) const {
    // Empty entries are passed over, so a null pointer gives -1 and not the first unfilled icon.
    for (int i = 0; i < kToolCount; ++i)
        if (toolIcons[i] && toolIcons[i] == tool)
            return i;
    return -1;
}

// Used for the first labels and again after a return to the tray, since OnTake removes the label.
// An icon that is not on the page is ignored.
void CChevalPuzzle::SetToolLabel(int icon) {
    const int index = FindItem(toolIcons[icon]);
    if (index < 0)
        return;
    SetLabel(static_cast<std::size_t>(index), GetText(kIcons[icon].labelId), true, kIcons[icon].placement,
             kLabelMargin, kLabelColour);
}

bool CChevalPuzzle::Create(int waitMs) {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    FreeSoundManager();
    if (!CDragDropPuzzle::Create(kPageName, kBackground))
        return false;
    // Kept for the pause that OnDrop sets after either buckle.
    stepWaitMs = waitMs;
    try {
        // Local owners hold everything until all the files have loaded, so a failure up to that
        // point frees the lot and adds nothing to the page.
        std::unique_ptr<CSpriteItem> icons[kToolCount];
        std::unique_ptr<CSpriteItem> pieces[kToolCount];
        std::unique_ptr<CDropZone> zones[kToolCount];
        for (int i = 0; i < kToolCount; ++i) {
            icons[i].reset(new CSpriteItem);
            pieces[i].reset(new CSpriteItem);
            zones[i].reset(new CDropZone);
        }
        const std::string folder = kFolder;
        for (int i = 0; i < kToolCount; ++i)
            if (!icons[i]->Create("", (folder + kIcons[i].file).c_str(), kNoDelay, game->GetWindow(), 0, 0,
                                  false))
                return false;
        for (int i = 0; i < kToolCount; ++i)
            if (!pieces[i]->Create("", (folder + kOverlayFiles[i]).c_str(), kNoDelay, game->GetWindow(),
                                   INT_MIN, INT_MIN, true))
                return false;
        // Needs the loaded size of the sprites, so it comes after their Create calls.
        for (int i = 0; i < kToolCount; ++i)
            icons[i]->SetPosition(kIcons[i].centreX - icons[i]->GetWidth() / 2,
                                  kIcons[i].centreY - icons[i]->GetHeight() / 2);

        // Overlays are added in drawing order but stored under their own number. Number 7, the
        // pad, goes in before 5 and 6, the two saddles, so they are drawn over it.
        for (int i : kOverlayOrder) {
            overlays[i] = pieces[i].get();
            AddItem(std::unique_ptr<CItem>(std::move(pieces[i])), false);
        }
        std::size_t iconRecord[kToolCount] = {};
        for (int i = 0; i < kToolCount; ++i) {
            toolIcons[i] = icons[i].get();
            // AddItem returns the record number, which is kept because the zone is attached to the
            // same record further down.
            iconRecord[i] = AddItem(std::unique_ptr<CItem>(std::move(icons[i])), true);
        }
        closePhase = 0;
        step = 0;
        for (int i = 0; i < kToolCount; ++i)
            zones[i]->Add(kIcons[i].cell);
        // Zones are indexed by icon, hence the step through kToolIcon. The other seven zones still
        // hold just their tray cell, so those tools can only be put back.
        for (const CDropQuad& quad : kBodyQuads)
            zones[kToolIcon[kBrush]]->Add(quad);
        // Keeps the zones in placing order for OnDrop. This must come before the moves below,
        // after which zones[i] is null and get() would give nothing.
        for (int tool = 0; tool < kToolCount; ++tool)
            toolZones[tool] = zones[kToolIcon[tool]].get();
        for (int i = 0; i < kToolCount; ++i)
            SetDropZone(iconRecord[i], std::move(zones[i]));
    } catch (const std::exception&) {
        return false;
    }
    overZone = false;
    for (int i = 0; i < kToolCount; ++i)
        SetToolLabel(i);

    if (!StartMusic(kMusicFile))
        return false;
    ending = false;
    return true;
}

// Name and file are separate arguments because they can differ: the hunting collar plays
// sangle.APC under the name "Selle".
void CChevalPuzzle::PlayEffect(const char* name, const char* file) {
    CSoundManager* sounds = GetSoundManager();
    if (!sounds)
        return;
    const std::string path = std::string(kFolder) + file;
    sounds->AddSound(name, path.c_str(), kEffectCategory, true, true);
    sounds->PlaySound(name, kPlayOnce);
    sounds->SetVolume(name, kFullVolume);
}

void CChevalPuzzle::OnTake(CItem* tool) {
    // The place to return to if the tool is put back in the tray, saved before it is carried away.
    takeX = tool->GetX();
    takeY = tool->GetY();
    const int index = FindItem(tool);
    if (index >= 0)
        RemoveLabel(static_cast<std::size_t>(index));
    PlayEffect("Clic", "Clic.APC");
}

void CChevalPuzzle::OnOver(CItem*) {
    // Set while the held tool is over its zone; UpdateLogic uses it for the frame and clears it
    // again.
    overZone = true;
}

void CChevalPuzzle::OnDrop(CItem* tool) {
    if (!tool)
        return;
    // Back in the tray: the old position, first frame and label return, and `step` does not move.
    if (tool->GetX() + tool->GetWidth() >= kTrayLeft && tool->GetY() <= kTrayBottom) {
        tool->SetPosition(takeX, takeY);
        const int icon = IconIndex(tool);
        if (icon >= 0) {
            if (toolIcons[icon]->GetFrameCount() > 0)
                toolIcons[icon]->SetFrame(0);
            SetToolLabel(icon);
        }
        return;
    }
    // Keeps the index within kSteps; once eight tools are placed there is no further row.
    if (step < 0 || step >= kToolCount)
        return;
    // The row is chosen by `step`, not by the tool dropped. The two agree because a single unused
    // tool has quads in the picture at a time.
    const StepEntry& entry = kSteps[step];
    ++step;
    tool->SetVisible(false);
    if (entry.overlay >= 0 && overlays[entry.overlay])
        overlays[entry.overlay]->SetVisible(true);
    // Opens the next tool. The last row has nextTool -1 and adds nothing.
    if (entry.nextTool >= 0 && toolZones[entry.nextTool])
        for (int i = 0; i < entry.quadCount; ++i)
            toolZones[entry.nextTool]->Add(entry.quads[i]);
    PlayEffect(entry.sound, entry.file);
    // The buckle's own overlay stays in view during the pause; then UpdateLogic replaces it with
    // the closed piece.
    if (entry.closePhase != 0) {
        waitMs = stepWaitMs;
        closePhase = entry.closePhase;
    }
}

int CChevalPuzzle::UpdateLogic() {
    // Once the end has begun, the rest of the logic is skipped. The page finishes when the time
    // left falls below zero, not at zero.
    if (ending) {
        endMs -= elapsedMs;
        if (endMs < 0)
            SetFinished();
        return 0;
    }
    const auto [mouseX, mouseY] = MousePoint();
    bool now = false;
    bool before = false;
    GetInputButton(CInputState::kButtonMouseLeft, now, before);

    if (heldItem) {
        // The held item is a plain CItem, so the cast finds out whether it has frames to switch.
        if (CSpriteItem* sprite = dynamic_cast<CSpriteItem*>(heldItem)) {
            if (overZone && sprite->GetFrameCount() > 1)
                sprite->SetFrame(1);
            else if (!overZone && sprite->GetFrameCount() > 0)
                sprite->SetFrame(0);
        }
        overZone = false;
    }

    // Phase 1 replaces the buckle and the open collar with the closed collar; phase 2 does the
    // same for the saddle.
    if (closePhase == 1) {
        overlays[kCollarBuckleOverlay]->SetVisible(false);
        overlays[kOpenCollarOverlay]->SetVisible(false);
        overlays[kClosedCollarOverlay]->SetVisible(true);
    } else if (closePhase == 2) {
        overlays[kSaddleBuckleOverlay]->SetVisible(false);
        overlays[kHangingSaddleOverlay]->SetVisible(false);
        overlays[kClosedSaddleOverlay]->SetVisible(true);
    }
    // Cleared on each pass that gets here, so a swap is made once.
    closePhase = 0;

    // Reacts to the release of the left button, and only after all eight tools have been used.
    if (step == kToolCount && !now && before) {
        bool onHead = true;
        constexpr int kCorners = static_cast<int>(std::size(kHeadPath));
        for (int i = 0; i < kCorners; ++i) {
            const CDropPoint& a = kHeadPath[i];
            // The modulo joins the last corner to the first and so closes the path.
            const CDropPoint& b = kHeadPath[(i + 1) % kCorners];
            const int s = Sign(EdgeSide(mouseX, mouseY, a.x, a.y, b.x, b.y));
            const int t = Sign(EdgeSide(kHeadInside.x, kHeadInside.y, a.x, a.y, b.x, b.y));
            // A negative product means that the mouse and kHeadInside lie on opposite sides of
            // this edge. At (130, 185) the mouse is beyond the edge from (103, 139) to (112, 209),
            // so it is off the path. A point exactly on an edge gives 0 and counts as inside.
            if (s * t < 0) {
                onHead = false;
                break;
            }
        }
        // The muzzle is a second area, tried when the path fails: (60, 225) lies outside the path
        // but within this quad.
        if (!onHead)
            onHead = PointInQuad(mouseX, mouseY, kMuzzle);
        if (onHead && !ending) {
            ending = true;
            endMs = kEndMs;
        }
    }
    return 0;
}
