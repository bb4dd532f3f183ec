// The base of the full-screen 640x480 puzzles that show a list of items: each item may move in a
// straight line, carry a text label and, with a drop zone, be picked up with the mouse and put down
// on parts of the picture. Every frame the base updates and moves the items, lets the player carry
// one item, reports take, hover and drop to the derived puzzle, and runs the derived puzzle's own
// logic once its wait has run out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/image/ImageRect.h"
#include "engine/platform/Point2D.h"
#include "scene/base/Page.h"

class CImageItem;
class CItem;
class CTxtItem;

struct CDropPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Four corners in order around a convex quadrilateral, either winding.
struct CDropQuad {
    CDropPoint p0;
    CDropPoint p1;
    CDropPoint p2;
    CDropPoint p3;
};

// Where an item may be put down: any of its quads.
struct CDropZone {
    std::vector<CDropQuad> quads;

    void Add(const CDropQuad& quad) { quads.push_back(quad); }
};

struct CDragMotion {
    float x = 0;
    float y = 0;
    // Pixels per second.
    float vx = 0;
    float vy = 0;
    std::int32_t msLeft = 0;
};

struct CDragLabel {
    // Shown only while the mouse is over the item.
    bool hoverOnly = false;
    // 0 to 12 (CDragDropPuzzle::PlaceLabel).
    std::int32_t placement = 0;
    std::int8_t margin = 0;
    std::unique_ptr<CTxtItem> text;

    CDragLabel();
    ~CDragLabel();
};

struct CDragDropRecord {
    std::unique_ptr<CItem> item;
    std::unique_ptr<CDragMotion> motion;
    std::unique_ptr<CDragLabel> label;
    std::unique_ptr<CDropZone> dropZone;

    CDragDropRecord();
    CDragDropRecord(CDragDropRecord&&) noexcept;
    CDragDropRecord& operator=(CDragDropRecord&&) noexcept;
    ~CDragDropRecord();
};

class CDragDropPuzzle : public CPage {
public:
    static constexpr std::uint32_t kLabelBoxColour = 0xFF000000;
    static constexpr std::uint32_t kLabelTextColour = 0xFFFFFFFF;

    // Seeds the random numbers the derived puzzles draw with the time in seconds.
    CDragDropPuzzle();
    ~CDragDropPuzzle() override;

    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;

    // The derived puzzle's own logic, run every frame once `waitMs` is used up; the result is unused.
    virtual int UpdateLogic() = 0;
    // The item was picked up, is over one of its zone's quads, was put down in one.
    virtual void OnTake(CItem* item);
    virtual void OnDrop(CItem* item);
    virtual void OnOver(CItem* item);

    // Saves the cursor-shown flag, clears the items, makes the page and, with a file, the
    // "Background" JPEG at (0, 0) as record 0. False when the page or the picture cannot be made.
    bool Create(const char* pageName, const char* backgroundFile);
    // Frees every item, motion, label and zone; the cursor-shown flag saved by Create comes back.
    void Clear();
    // Adds the item (owned from then on) with the visible flag; its index. A null item adds nothing
    // and gives 0.
    std::size_t AddItem(CItem* item, bool visible);
    std::size_t AddItem(std::unique_ptr<CItem> item, bool visible);
    // A label of the text next to the item: white on a black box when drawn.
    void SetLabel(std::size_t index, const char* text, bool hoverOnly, int placement, std::int8_t margin,
                  std::uint32_t colour);
    void RemoveLabel(std::size_t index);
    // Moves the item in a straight line to (x, y) over `durationMs`; nothing while it is moving. A
    // duration of 0 places it at once.
    void MoveTo(std::size_t index, int x, int y, std::uint32_t durationMs);
    // Gives the item a drop zone, replacing the old one; a null zone does nothing. The page owns the
    // zone from then on, also when the index is out of range (the zone is then freed).
    void SetDropZone(std::size_t index, CDropZone* zone);
    void SetDropZone(std::size_t index, std::unique_ptr<CDropZone> zone);
    static void PlaceLabel(CTxtItem* label, const CItem* item, int placement, std::int8_t margin);
    void SetLabelBox(bool on) { labelBox = on; }
    // The index of the first record holding the item; -1 for null or when absent.
    int FindItem(const CItem* item) const;
    // The text of the string id, valid until the next lookup.
    static const char* GetText(std::uint32_t id);
    // Whether the point lies in the quad: on no edge's far side from the quad's centroid.
    static bool PointInQuad(int x, int y, const CDropQuad& quad);
    // The signed area of A, B, P; its sign tells P's side of the line A to B (64 bits: no overflow).
    static long long EdgeSide(int px, int py, int ax, int ay, int bx, int by);
    // Resets, unregisters and deletes the page's sound manager.
    void FreeSoundManager();

    // For the derived puzzles and tests.
    std::size_t GetRecordCount() const { return records.size(); }
    CItem* GetItem(std::size_t index) const;
    const CDragDropRecord* GetRecord(std::size_t index) const;
    CItem* GetHeldItem() const { return heldItem; }
    CDropZone* GetHeldZone() const { return heldZone; }
    CImageItem* GetBackground() const { return background; }
    int GetWaitMs() const { return waitMs; }
    void SetWaitMs(int ms) { waitMs = ms; }
    int GetElapsedMs() const { return elapsedMs; }
    int GetLastTime() const { return lastTime; }
    bool GetLabelBox() const { return labelBox; }
    // The box of the label drawn last: left, top, right, bottom.
    const CImageRect& GetLabelRect() const { return labelRect; }

protected:
    // The mouse where the game last read it; (0, 0) when there is none.
    static CPoint2D MousePoint();
    // The left button went up since the previous frame.
    static bool LeftReleased();
    // The page's sound manager, which the derived puzzle creates; the base updates it.
    void SetSoundManager(CSoundManager* manager) { m_soundManager = manager; }
    // Makes the page's sound manager, registers it with the game and plays the page's music stream
    // looping at full volume. From the manager's creation on, the destructor unregisters and frees
    // it, a false return included. A stream opens its file only when played: with `playMustStart`
    // a music that cannot play (its file missing) is a failure too.
    bool StartMusic(const char* musicFile, bool playMustStart = false);

    CImageItem* background = nullptr;
    std::vector<CDragDropRecord> records;
    CItem* heldItem = nullptr;
    CDropZone* heldZone = nullptr;
    std::int32_t lastTime = -1;
    std::int32_t waitMs = 0;
    bool labelBox = true;
    bool savedCursor = true;
    CImageRect labelRect;
    std::int32_t elapsedMs = 0;

private:
    // What a hook drops while Update or Draw walks the records goes to the release list, which the
    // game empties after the frame; outside a walk it is freed at once.
    template <class T>
    void Release(std::unique_ptr<T> object);
    void EndWalk();

    int m_walkDepth = 0;
};
