// The royal succession: a picture of the succession with eleven frames, and five portraits and six
// crowns in a row at the bottom. The player carries each portrait into its own frame and fills the
// other frames with crowns; fourteen places of the picture name what they show under the mouse. A
// spoken introduction with its subtitle plays first, and the document icon opens the documentary
// base of the menu without leaving the page. The page carries its pieces itself (none has a drop
// zone) and writes no script variable about its outcome.
#pragma once

#include <cstdint>
#include <string>

#include "engine/image/ImageRect.h"
#include "puzzles/docbase/DocumentBaseVisit.h"
#include "puzzles/dragdrop/DragDropPuzzle.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/TxtItem.h"

class CItem;
class CSoundManager;
class CSpriteItem;

class CSuccessionPuzzle : public CDragDropPuzzle {
public:
    static constexpr int kPortraitCount = 5;
    static constexpr int kPieceCount = 11;
    static constexpr int kFrameCount = 11;
    static constexpr int kAreaCount = 14;
    static constexpr int kEndMs = 2000;
    static constexpr int kIntroDialog = 796;
    // The name the introduction's voice has in the page's sound set.
    static constexpr const char* kIntroSound = "796";
    static constexpr const char* kPageName = "Succession";
    static constexpr const char* kFolder = "Data\\Puzzle\\Succession\\";
    // The portraits, pieces 0 to 4, each named after the person it shows. The data writer's table
    // and docs/puzzles.md use the same names.
    static constexpr const char* kPortraitFiles[kPortraitCount] = {
        "Roi Aldemar.spr", "Reine Ysoline.spr", "Prince Evrardin.spr", "Princesse Maheline.spr",
        "Duc Orlandin.spr"};
    static constexpr const char* kCrownFile = "Couronne.spr";

    // Left, top, right, bottom; a point on the border is inside.
    struct Frame {
        int left;
        int top;
        int right;
        int bottom;

        bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    };
    // Frame k is portrait k's own place for k = 0 to 4; the others take crowns.
    static constexpr Frame kFrames[kFrameCount] = {
        {166, 336, 208, 394}, {269, 336, 311, 394}, {552, 335, 594, 393}, {31, 232, 73, 290},
        {31, 140, 73, 198},   {117, 140, 159, 198}, {302, 141, 344, 199}, {479, 141, 521, 199},
        {166, 233, 208, 291}, {72, 335, 114, 393},  {410, 336, 452, 394},
    };

    CSuccessionPuzzle();
    ~CSuccessionPuzzle() override;

    // Builds the page and starts the introduction. False at the first item, sound or dialogue that
    // cannot be made or found.
    bool Create();
    // Forgets the pieces, areas and frames' contents and frees the page's sound manager.
    void Clear();
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    // The page carries its pieces itself.
    int UpdateLogic() override { return 0; }

    // Shows the dialogue's subtitle at the bottom in the colour given and plays its voice in the sound
    // manager under the id's decimal text. False without the dialogue or the manager, or when the voice
    // cannot be added or played.
    bool PlayDialog(int dialogId, const std::uint32_t* colour, CSoundManager* sounds);

    // For tests.
    int GetState() const { return state; }
    int GetCarriedPiece() const { return carriedPiece; }
    CSpriteItem* GetPiece(int k) const { return k >= 0 && k < kPieceCount ? pieces[k] : nullptr; }
    CItem* GetArea(int k) const { return k >= 0 && k < kAreaCount ? areas[k] : nullptr; }
    bool IsFrameFree(int k) const { return k >= 0 && k < kFrameCount && frameFree[k]; }
    // The frame the piece fills; -1 when none.
    int GetPieceFrame(int k) const { return k >= 0 && k < kPieceCount ? pieceFrame[k] : -1; }
    bool IsPortraitPlaced(int k) const { return k >= 0 && k < kPortraitCount && portraitPlaced[k]; }
    bool IsIntroShown() const { return introShown; }
    bool IsMenuShown() const { return visit.IsOpen(); }
    bool IsEnding() const { return ending; }
    int GetEndCountdown() const { return endCountdown; }
    const CImageRect& GetSubtitleBand() const { return subtitleBand; }
    const CTxtItem& GetSubtitle() const { return subtitle; }
    CButtonItem& GetDocumentButton() { return documentButton; }

private:
    // Moves the piece to its place in the row.
    void PlaceInRow(int k);
    void Take(int k, int mouseX, int mouseY);
    // Releases the carried piece at the mouse: back to its row, into the first free frame there, or
    // nowhere (it stays carried).
    void PutDown(int mouseX, int mouseY);
    void PlayClic();

    std::int32_t state = 0;
    std::int32_t carriedPiece = -1;
    CButtonItem documentButton;
    // The document base's visit: the menu shown in place of the page, which stands still meanwhile.
    CDocumentBaseVisit visit;
    CSpriteItem* pieces[kPieceCount] = {};
    CItem* areas[kAreaCount] = {};
    Frame frames[kFrameCount] = {};
    bool frameFree[kFrameCount] = {};
    // The frame each piece fills, so that taking it frees that frame whatever the point it is
    // taken at.
    std::int32_t pieceFrame[kPieceCount] = {};
    bool portraitPlaced[kPortraitCount] = {};
    bool introShown = false;
    CImageRect subtitleBand;
    CTxtItem subtitle;
    bool ending = false;
    std::int32_t endCountdown = kEndMs;
};
