/*
 * Runs a page of items that the player picks up with one click and puts down with another, with
 * labels, timed moves and looping music. Each record owns its item, motion, label and drop zone,
 * and the order of the records is the order of drawing and of hit tests. Update steps the items
 * and their motions, then the held item, then UpdateLogic; Draw paints the visible items and their
 * labels. Both raise m_walkDepth while they run, so that an object dropped by a hook is not
 * destroyed under them. Create empties the page, so its content is added afterwards.
 */
#include "puzzles/dragdrop/DragDropPuzzle.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <new>

#include "engine/image/Color.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "host/CRuntime.h"
#include "host/Time.h"
#include "media/sound/SoundManager.h"
#include "puzzles/PageClock.h"
#include "puzzles/dragdrop/PuzzleSoundCalls.h"
#include "scene/base/ReleaseList.h"
#include "ui/items/ImageItem.h"
#include "ui/items/TxtItem.h"

namespace {

constexpr int kLeftButton = CInputState::kButtonMouseLeft;
constexpr int kLabelFont = 0;
constexpr int kLabelAlignX = 4;
constexpr int kLabelAlignY = 0;
constexpr int kLabelGrow = 2;
constexpr int kLayoutRight = 639;
constexpr int kLayoutBottom = 479;
// The seconds of the virtual clock start here, so that a test's clock fixes its seed.
constexpr std::uint64_t kVirtualEpochSeconds = 1'000'000'000;

unsigned int SecondsNow() {
    // On the virtual clock the result depends on that clock alone: at 2,500,000 microseconds it is
    // 1,000,000,002.
    if (HostIsVirtualClock())
        return static_cast<unsigned int>(kVirtualEpochSeconds + HostClockMicroseconds() / 1'000'000);
    return static_cast<unsigned int>(std::time(nullptr));
}

int Sign(long long v) {
    return (v > 0) - (v < 0);
}

// Truncation toward zero of a float position; values beyond int range stop at its ends.
int ToInt(float v) {
    // Only NaN differs from itself; it has no int value, so it becomes 0.
    if (!(v == v))
        return 0;
    // As a float this limit rounds up to 2147483648, so the test catches each value whose cast
    // would overflow.
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

} // namespace

CDragLabel::CDragLabel() = default;
CDragLabel::~CDragLabel() = default;

CDragDropRecord::CDragDropRecord() = default;
CDragDropRecord::CDragDropRecord(CDragDropRecord&&) noexcept = default;
CDragDropRecord& CDragDropRecord::operator=(CDragDropRecord&&) noexcept = default;
CDragDropRecord::~CDragDropRecord() = default;

CDragDropPuzzle::CDragDropPuzzle() {
    HostSrand(SecondsNow());
}

CDragDropPuzzle::~CDragDropPuzzle() {
    Clear();
}

void CDragDropPuzzle::OnTake(CItem*) {}
void CDragDropPuzzle::OnDrop(CItem*) {}
void CDragDropPuzzle::OnOver(CItem*) {}

// With m_walkDepth at 0 the object dies with the parameter. During Update or Draw it goes to
// CReleaseList, because the call that led here may have come from one of its own methods.
template <class T>
void CDragDropPuzzle::Release(std::unique_ptr<T> object) {
    // Outside a walk nothing can still be running in it.
    if (object && m_walkDepth > 0)
        CReleaseList::Release(std::move(object));
}

void CDragDropPuzzle::EndWalk() {
    --m_walkDepth;
}

bool CDragDropPuzzle::Create(const char* pageName, const char* backgroundFile) {
    CGame* game = GetGame();
    // Read before Clear, which passes savedCursor to ShowCursor; in the other order Clear would
    // apply the value of an earlier page.
    savedCursor = game->input.cursorVisible;
    Clear();
    try {
        if (!Init(pageName, pageName, 100.0f))
            return false;
        if (backgroundFile) {
            std::unique_ptr<CImageItem> image(new CImageItem);
            if (!image->CreateAt("Background", backgroundFile, game->GetWindow(), 0, 0))
                return false;
            // A plain pointer to the image, taken before the move; the record becomes the owner,
            // and Clear resets the pointer together with the records.
            background = image.get();
            AddItem(std::move(image), true);
        }
    } catch (const std::exception&) {
        return false;
    }
    heldItem = nullptr;
    heldZone = nullptr;
    lastTime = -1;
    return true;
}

// Empties the page but leaves the sound manager to FreeSoundManager. Each part goes through
// Release first, since a hook may call this in the middle of a walk; records.clear() then has only
// empty pointers left to destroy.
void CDragDropPuzzle::Clear() {
    for (CDragDropRecord& record : records) {
        Release(std::move(record.item));
        Release(std::move(record.motion));
        Release(std::move(record.label));
        Release(std::move(record.dropZone));
    }
    records.clear();
    heldItem = nullptr;
    heldZone = nullptr;
    background = nullptr;
    waitMs = 0;
    GetGame()->ShowCursor(savedCursor);
}

// A null item adds nothing and gives 0, which is also the index of the first record. The push may
// move the records in memory, so a reference to a record does not outlive this call, while
// pointers to the items themselves do.
std::size_t CDragDropPuzzle::AddItem(std::unique_ptr<CItem> item, bool visible) {
    if (!item)
        return 0;
    item->SetVisible(visible);
    CDragDropRecord record;
    record.item = std::move(item);
    records.push_back(std::move(record));
    return records.size() - 1;
}

// Takes ownership of the plain pointer: the caller must not delete the item.
std::size_t CDragDropPuzzle::AddItem(CItem* item, bool visible) {
    return AddItem(std::unique_ptr<CItem>(item), visible);
}

CItem* CDragDropPuzzle::GetItem(std::size_t index) const {
    return index < records.size() ? records[index].item.get() : nullptr;
}

const CDragDropRecord* CDragDropPuzzle::GetRecord(std::size_t index) const {
    return index < records.size() ? &records[index] : nullptr;
}

// Replaces the label of a record. The old one is released before the new one is made, so a failure
// further down leaves the record with no label, whereas a null text or a bad index leaves the old
// label in place. The placement is not checked here: PlaceLabel leaves the text where it is for
// values outside 0 to 12.
void CDragDropPuzzle::SetLabel(std::size_t index, const char* text, bool hoverOnly, int placement,
                               std::int8_t margin, std::uint32_t colour) {
    if (records.empty() || index >= records.size() || !text)
        return;
    Release(std::move(records[index].label));
    std::unique_ptr<CDragLabel> label(new (std::nothrow) CDragLabel);
    std::unique_ptr<CTxtItem> item(new (std::nothrow) CTxtItem);
    if (!label || !item)
        return;
    if (!item->Create("", text, kLabelFont, &colour, GetGame()->GetWindow(), 0, 0, kLabelAlignX, kLabelAlignY,
                      -1, -1))
        return;
    label->hoverOnly = hoverOnly;
    label->placement = placement;
    label->margin = margin;
    label->text = std::move(item);
    records[index].label = std::move(label);
}

void CDragDropPuzzle::RemoveLabel(std::size_t index) {
    if (index < records.size())
        Release(std::move(records[index].label));
}

// Starts a timed move, or sets the position at once for a duration of 0. While a motion is under
// way, further calls for that record are ignored, even those with duration 0. Update carries the
// motion out and releases it at its end.
void CDragDropPuzzle::MoveTo(std::size_t index, int x, int y, std::uint32_t durationMs) {
    if (index >= records.size() || records[index].motion || !records[index].item)
        return;
    CItem* item = records[index].item.get();
    if (durationMs == 0) {
        item->SetPosition(x, y);
        return;
    }
    std::unique_ptr<CDragMotion> motion(new (std::nothrow) CDragMotion);
    if (!motion)
        return;
    motion->x = static_cast<float>(item->GetX());
    motion->y = static_cast<float>(item->GetY());
    // Turns the distance into pixels per second: from x 100 to x 300 in 500 ms the rate is 2 and
    // vx is 400, so a frame of 100 ms moves the item by 40 pixels.
    const float rate = 1000.0f / static_cast<float>(durationMs);
    motion->vx = (static_cast<float>(x) - motion->x) * rate;
    motion->vy = (static_cast<float>(y) - motion->y) * rate;
    // The countdown is signed because Update lets it fall below 0, so longer durations are capped
    // at the largest 32-bit signed value.
    motion->msLeft = durationMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(durationMs);
    records[index].motion = std::move(motion);
}

// Takes ownership of the zone. A null zone does not remove the present one; it leaves the record
// as it is.
void CDragDropPuzzle::SetDropZone(std::size_t index, std::unique_ptr<CDropZone> zone) {
    if (index >= records.size() || !zone) {
        Release(std::move(zone));
        return;
    }
    CDragDropRecord& record = records[index];
    // heldZone points into the record's own zone, so when the item in hand gets a new zone the
    // pointer must follow before the old zone is released.
    if (heldZone == record.dropZone.get() && heldItem == record.item.get())
        heldZone = zone.get();
    Release(std::move(record.dropZone));
    record.dropZone = std::move(zone);
}

void CDragDropPuzzle::SetDropZone(std::size_t index, CDropZone* zone) {
    SetDropZone(index, std::unique_ptr<CDropZone>(zone));
}

// Placements 0 to 2 put the label above the item, 3 to 5 below it, 6 over its centre, and 7 to 12
// at its left or right side. For an item at (100, 100) of 80 by 40 and a label of 40 by 10 with
// margin 5, placement 0 gives x = 100 + 20 = 120 and y = 100 - 5 - 10 = 85.
void CDragDropPuzzle::PlaceLabel(CTxtItem* label, const CItem* item, int placement, std::int8_t margin) {
    if (!label || !item)
        return;
    const int ix = item->GetX();
    const int iy = item->GetY();
    const int iw = item->GetWidth();
    const int ih = item->GetHeight();
    const int lw = label->GetWidth();
    const int lh = label->GetHeight();
    const int m = margin;
    int x = 0;
    int y = 0;
    switch (placement) {
    case 0:
        x = ix + (iw - lw) / 2;
        y = iy - m - lh;
        break;
    case 1:
        x = ix + iw - lw;
        y = iy - m - lh;
        break;
    case 2:
        x = ix;
        y = iy - m - lh;
        break;
    case 3:
        x = ix + (iw - lw) / 2;
        y = iy + ih + m;
        break;
    case 4:
        x = ix + iw - lw;
        y = iy + ih + m;
        break;
    case 5:
        x = ix;
        y = iy + ih + m;
        break;
    case 6:
        x = ix + (iw - lw) / 2;
        y = iy + (ih - lh) / 2;
        break;
    case 7:
        x = ix - m - lw;
        y = iy + (ih - lh) / 2;
        break;
    case 8:
        x = ix + iw + m;
        y = iy + (ih - lh) / 2;
        break;
    case 9:
        x = ix - m - lw;
        y = iy;
        break;
    case 10:
        x = ix - m - lw;
        y = iy + ih - lh;
        break;
    case 11:
        x = ix + iw + m;
        y = iy;
        break;
    case 12:
        x = ix + iw + m;
        y = iy + ih - lh;
        break;
    default:
        return;
    }
    label->SetPosition(x, y);
}

int CDragDropPuzzle::FindItem(const CItem* item) const {
    if (!item)
        return -1;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].item.get() == item)
            return static_cast<int>(i);
    return -1;
}

const char* CDragDropPuzzle::GetText(std::uint32_t id) {
    return GetGame()->stringManager.GetString(id);
}

// Cross product of the edge a-b with the vector from a to the point: its sign tells the side of
// the edge, and 0 means on its line. The operands are widened before the subtraction, so that
// distant int coordinates do not overflow there.
long long CDragDropPuzzle::EdgeSide(int px, int py, int ax, int ay, int bx, int by) {
    return (static_cast<long long>(bx) - ax) * (static_cast<long long>(py) - ay) -
           (static_cast<long long>(by) - ay) * (static_cast<long long>(px) - ax);
}

// For a convex quad, a point is outside as soon as one edge separates it from the centroid.
// Comparing with the centroid lets the corners run in either direction, and a result of 0 rejects
// nothing, so the border counts as inside. In the square (0, 0), (10, 0), (10, 10), (0, 10), the
// point (12, 5) gives -20 for the second edge and the centre (5, 5) gives 50, so the point is
// outside.
bool CDragDropPuzzle::PointInQuad(int x, int y, const CDropQuad& quad) {
    const CDropPoint corners[4] = {quad.p0, quad.p1, quad.p2, quad.p3};
    const long long sumX = static_cast<long long>(quad.p0.x) + quad.p1.x + quad.p2.x + quad.p3.x;
    const long long sumY = static_cast<long long>(quad.p0.y) + quad.p1.y + quad.p2.y + quad.p3.y;
    // The centroid lies within the corners' range, so it fits an int.
    const int cx = static_cast<int>(sumX / 4);
    const int cy = static_cast<int>(sumY / 4);
    for (int i = 0; i < 4; ++i) {
        const CDropPoint& a = corners[i];
        const CDropPoint& b = corners[(i + 1) % 4];
        const int s = Sign(EdgeSide(x, y, a.x, a.y, b.x, b.y));
        const int t = Sign(EdgeSide(cx, cy, a.x, a.y, b.x, b.y));
        if ((s > 0 && t < 0) || (s < 0 && t > 0))
            return false;
    }
    return true;
}

void CDragDropPuzzle::FreeSoundManager() {
    CSoundManager* sounds = m_soundManager;
    if (!sounds)
        return;
    // Cleared before the teardown, so code reached from it finds no manager on the page, and a
    // second call does nothing. The game must drop its registration before the delete, or it would
    // keep a dangling pointer.
    m_soundManager = nullptr;
    sounds->Reset();
    GetGame()->UnregisterSoundManager(sounds);
    delete sounds;
}

CPoint2D CDragDropPuzzle::MousePoint() {
    const CPoint2D* mouse = GetMousePosition();
    return mouse ? *mouse : CPoint2D{0, 0};
}

// True only in the frame where the button comes up. Taking and dropping both act on this, so an
// item stays in hand between two clicks with no button held.
bool CDragDropPuzzle::LeftReleased() {
    bool now = false;
    bool before = false;
    GetInputButton(kLeftButton, now, before);
    return !now && before;
}

void CDragDropPuzzle::Update(int timeMs) {
    ++m_walkDepth;
    if (m_soundManager)
        m_soundManager->Update(timeMs);
    elapsedMs = StepPageClock(lastTime, timeMs);

    const auto [mouseX, mouseY] = MousePoint();
    const bool released = LeftReleased();

    // Keeps the release that took an item from dropping it at once when the mouse is already over
    // one of its quads; the item starts to follow the mouse in the next frame.
    bool takeFrame = false;
    // By index, the record read again after every call out: an item's Update or a hook may add or
    // drop records.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].item)
            continue;
        records[i].item->Update(timeMs);
        if (i >= records.size() || !records[i].item)
            continue;
        CDragDropRecord& record = records[i];
        CItem* item = record.item.get();
        if (record.motion) {
            CDragMotion& motion = *record.motion;
            const std::int32_t before = motion.msLeft;
            motion.msLeft -= elapsedMs;
            // When the frame runs past the end, only the time that was left is applied: with 30 ms
            // left and a frame of 50 ms, the item moves for 30 ms and does not overshoot its
            // target.
            const std::int32_t dt = motion.msLeft < 0 ? before : elapsedMs;
            motion.x += static_cast<float>(dt) * motion.vx * 0.001f;
            motion.y += static_cast<float>(dt) * motion.vy * 0.001f;
            item->SetPosition(ToInt(motion.x), ToInt(motion.y));
            if (motion.msLeft <= 0)
                Release(std::move(record.motion));
        }
        // The !heldItem test allows one item in hand at a time; where several overlap, the one
        // with the lowest index is taken.
        if (released && record.dropZone && !heldItem && item->HitTest(mouseX, mouseY)) {
            heldItem = item;
            heldZone = record.dropZone.get();
            takeFrame = true;
            OnTake(item);
        }
    }

    if (heldItem && !takeFrame) {
        CItem* held = heldItem;
        held->SetPosition(mouseX - held->GetWidth() / 2, mouseY - held->GetHeight() / 2);
        // The zone is read again after each hook; the walk ends when the hook let go of the item.
        for (std::size_t q = 0; heldItem == held && heldZone && q < heldZone->quads.size(); ++q) {
            // A copy, because OnOver may replace the zone and its quads.
            const CDropQuad quad = heldZone->quads[q];
            if (!PointInQuad(mouseX, mouseY, quad))
                continue;
            OnOver(held);
            if (heldItem != held)
                break;
            // OnOver runs in each frame for a quad under the mouse, and comes before OnDrop in the
            // frame of the release. A release outside the quads drops nothing and the item stays
            // in hand.
            if (released) {
                OnDrop(held);
                // Let go only after OnDrop, so the hook can still read heldItem and heldZone.
                heldItem = nullptr;
                heldZone = nullptr;
                break;
            }
        }
    }

    // Only UpdateLogic waits; items, motions and dragging go on. The frame that uses up the wait
    // still skips it: with waitMs at 100 and frames of 40 ms, three frames are skipped (60, 20,
    // -20) and the fourth runs it.
    if (waitMs > 0)
        waitMs -= elapsedMs;
    else
        UpdateLogic();
    EndWalk();
}

void CDragDropPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    ++m_walkDepth;
    const auto [mouseX, mouseY] = MousePoint();
    CGame* game = GetGame();
    for (std::size_t i = 0; i < records.size(); ++i) {
        CItem* item = records[i].item.get();
        if (!item || !item->IsVisible())
            continue;
        item->Draw(surface, locked);
        // The item's Draw may have dropped records, so the index is checked again before the label
        // is read.
        if (i >= records.size())
            break;
        CDragLabel* label = records[i].label.get();
        if (!label || !label->text)
            continue;
        if (label->hoverOnly && !item->HitTest(mouseX, mouseY))
            continue;
        CTxtItem* text = label->text.get();
        PlaceLabel(text, item, label->placement, label->margin);
        // The box is the text's area grown by 2 pixels a side and kept within the layout: a text
        // at (1, 470) of 50 by 12 gives left 0, top 468, right 53 and bottom 479.
        labelRect.left = std::max(text->GetX() - kLabelGrow, 0);
        labelRect.top = std::max(text->GetY() - kLabelGrow, 0);
        labelRect.right = std::min(text->GetX() + text->GetWidth() + kLabelGrow, kLayoutRight);
        labelRect.bottom = std::min(text->GetY() + text->GetHeight() + kLabelGrow, kLayoutBottom);
        if (labelBox) {
            const CColor black(kLabelBoxColour);
            game->FillRect(labelRect, &black, surface, locked);
        }
        text->SetColour(kLabelTextColour);
        text->Draw(surface, locked);
    }
    EndWalk();
}

bool CDragDropPuzzle::StartMusic(const char* musicFile, bool playMustStart) {
    static constexpr const char* kMusicName = "Music";
    CSoundManager* sounds = new (std::nothrow) CSoundManager;
    if (!sounds)
        return false;
    // The manager is handed over before the steps that can fail, so the early returns below do not
    // delete it.
    SetSoundManager(sounds);
    GetGame()->RegisterSoundManager(sounds);
    if (!sounds->Create() || !sounds->AddStream(kMusicName, musicFile, kMusicCategory, false))
        return false;
    // Without playMustStart, music that was added but does not start still counts as success.
    if (!sounds->PlaySound(kMusicName, kLoopForever) && playMustStart)
        return false;
    sounds->SetVolume(kMusicName, kFullVolume);
    return true;
}
