/*
 * Plays named sequences of a face animation on the panorama's faces. LoadRecord reads an item type
 * from the level, and Creater makes an item that points into that record's sequence map, where the
 * current part, frame and loop count are kept. Update counts time down, moves through parts 1 to 3
 * and tells the script about part ends and the pointer. Draw paints the current frame into the
 * face images and notes the rectangles in m_painted; AfterDraw then restores them from the clean
 * faces and has to follow before the next frame is drawn, or old pixels stay on view.
 */
#include "scene/items/SpwItem.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/image/Image.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/base/LevelFileReader.h"
#include "scene/base/SceneServices.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Scene.h"
#include "scene/warp/CubeView.h"

bool CSpwItem::s_active = true;
// Creater reads the rate when it makes an item, so a later SetFPS does not change the period of
// items already made.
std::int8_t CSpwItem::s_fps = CSpwItem::kDefaultFps;

namespace {

// The countdown in 64 bits, kept inside int32: a countdown that falls behind for weeks saturates
// instead of wrapping.
int SaturatedSum(std::int64_t a, std::int64_t b) {
    const std::int64_t sum = a + b;
    return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
}

// The first enabled part, 1 to 3, or 0.
int FirstEnabledPart(const SpwSequence& sequence) {
    // Parts count from 1 and the arrays from 0. With only parts 2 and 3 enabled the result is 2.
    for (int part = 1; part <= 3; ++part) {
        if (sequence.partEnabled[static_cast<std::size_t>(part - 1)])
            return part;
    }
    return 0;
}

bool ReadFlag(int fileHandle) {
    std::uint8_t byte = 0;
    ReadLevelByte(fileHandle, byte);
    // Only 1 counts as set; a byte of 2 reads as false.
    return byte == 1;
}

// One sequence as the file gives it; false when the data ends inside it.
bool ReadSequence(int fileHandle, SpwSequence& sequence) {
    bool whole = ReadLevelByte(fileHandle, sequence.reserved);
    for (bool& enabled : sequence.partEnabled) {
        std::uint8_t byte = 0;
        // The read stands to the left of &&, so it runs even after an earlier one has failed, and
        // each field is still read in the file's order.
        whole = ReadLevelByte(fileHandle, byte) && whole;
        enabled = byte == 1;
    }
    whole = ReadLevelInt32(fileHandle, sequence.partFirst[0]) && whole;
    whole = ReadLevelInt32(fileHandle, sequence.partLast[0]) && whole;
    whole = ReadLevelInt32(fileHandle, sequence.partFirst[1]) && whole;
    whole = ReadLevelInt32(fileHandle, sequence.partLast[1]) && whole;
    // The loop count sits between the ranges of parts 2 and 3, so these reads cannot be regrouped
    // by part.
    whole = ReadLevelInt32(fileHandle, sequence.part2Loops) && whole;
    whole = ReadLevelInt32(fileHandle, sequence.partFirst[2]) && whole;
    whole = ReadLevelInt32(fileHandle, sequence.partLast[2]) && whole;
    for (bool& notify : sequence.notifyPartEnd) {
        std::uint8_t byte = 0;
        whole = ReadLevelByte(fileHandle, byte) && whole;
        notify = byte == 1;
    }
    return whole;
}

// The rectangle clipped to an image of width x height; false when nothing is left.
bool ClipToFace(const SpwFaceEntry& entry, std::int64_t width, std::int64_t height, std::int64_t& left,
                std::int64_t& top, std::int64_t& right, std::int64_t& bottom) {
    // A rectangle from -5 to 5 becomes 0 to 5; one that lies wholly outside ends with left at or
    // beyond right and is refused.
    left = std::max<std::int64_t>(entry.left, 0);
    top = std::max<std::int64_t>(entry.top, 0);
    right = std::min<std::int64_t>(entry.right, width);
    bottom = std::min<std::int64_t>(entry.bottom, height);
    return left < right && top < bottom;
}

} // namespace

CSpwItem::CSpwItem() {
    m_kind = kKindAnimation;
}

CSpwItem::~CSpwItem() {
    m_data.Free();
}

void CSpwItem::Destroy() {
    m_data.Free();
}

// Holds for all items at once. It switches pointer tracking, not playing: the sequences run on
// while it is off.
void CSpwItem::SetActive(bool on) {
    s_active = on;
}

bool CSpwItem::IsActive() {
    return s_active;
}

void CSpwItem::SetFPS(int fps) {
    // Keeps the low byte as a signed number: 200 becomes -56, which PeriodForFps turns into period
    // 0.
    s_fps = static_cast<std::int8_t>(static_cast<std::uint8_t>(fps & 0xFF));
}

int CSpwItem::GetFPS() {
    return s_fps;
}

int CSpwItem::PeriodForFps(int fps) {
    // A rate of 0 or below has no period: one frame per update.
    if (fps <= 0)
        return 0;
    // Rounded down to whole milliseconds: 15 frames a second give 66.
    return static_cast<int>(1000.0 / fps);
}

bool CSpwItem::Register() {
    // The base class knows type records only as untyped pointers, so the lambdas convert them for
    // the typed functions below.
    return CItem::RegisterType(
        kTypeName,
        [](int fileHandle, void** typeRecord) {
            SpwItemRecord* rec = nullptr;
            bool loaded = LoadRecord(fileHandle, &rec);
            *typeRecord = rec;
            return loaded;
        },
        [](const void* typeRecord, CScene* scene) -> CItem* {
            return Creater(static_cast<const SpwItemRecord*>(typeRecord), scene);
        },
        [](void* typeRecord) { FreeRecord(static_cast<SpwItemRecord*>(typeRecord)); }, kRecordSize);
}

bool CSpwItem::LoadRecord(int fileHandle, SpwItemRecord** out) {
    // Handed out before the first read, so the caller has the record to free even when loading
    // fails halfway.
    auto* rec = new SpwItemRecord;
    *out = rec;
    if (!ReadLevelText(fileHandle, rec->itemName) || !ReadLevelText(fileHandle, rec->spwFile))
        return false;
    std::int32_t count = 0;
    ReadLevelInt32(fileHandle, count);
    rec->clickable = ReadFlag(fileHandle);
    if (count < 0)
        return false;
    // The count is an upper limit only. The loop also ends when the level data runs out, and no
    // memory is reserved from the count.
    for (std::int32_t i = 0; i < count && LevelDataLeft(fileHandle); ++i) {
        std::string name;
        if (!ReadLevelText(fileHandle, name))
            return false;
        SpwSequence sequence;
        // A sequence cut short is not stored. The result then depends on reading the start
        // sequence below.
        if (!ReadSequence(fileHandle, sequence))
            break;
        // A later sequence of the same name replaces the earlier one.
        rec->sequences[name] = sequence;
    }
    return ReadLevelText(fileHandle, rec->startSequence);
}

void CSpwItem::FreeRecord(SpwItemRecord* rec) {
    delete rec;
}

CSpwItem* CSpwItem::Creater(const SpwItemRecord* rec, CScene* scene) {
    if (!rec || !scene)
        return nullptr;
    // Owned here until the final release, so each early return destroys the unfinished item.
    auto item = std::make_unique<CSpwItem>();
    if (!scene->GetPanoramaItem())
        return nullptr;
    // Must come before Create, which loads the animation and needs the panorama item for its frame
    // records.
    item->SetWarp(scene->GetPanoramaItem());
    const int period = PeriodForFps(s_fps);
    if (!item->Create(rec->itemName.c_str(), rec->spwFile.c_str(), period, SceneGame().GetWindow()))
        return nullptr;
    item->SetScriptId(scene->GetScriptId());

    // A pointer into the record, not a copy: items made from one record share the state of its
    // sequences, and the record must outlive them.
    item->m_sequences = &rec->sequences;
    auto found = rec->sequences.find(rec->startSequence);
    item->m_selected = found != rec->sequences.end() ? &*found : nullptr;
    item->m_playing = item->m_selected != nullptr;
    // Without an enabled part this is 0, and then Update does not advance the item and Draw does
    // not paint it, although m_playing is true.
    if (item->m_selected)
        item->m_selected->second.currentPart = FirstEnabledPart(item->m_selected->second);
    item->m_clickable = rec->clickable;
    return item.release();
}

bool CSpwItem::Create(const char* name, const char* spwFile, int periodMs, const CDirectDrawWindow* window) {
    if (!spwFile || !*spwFile)
        return false;
    if (!m_data.Load(spwFile, window))
        return false;
    std::int32_t size[2] = {0, 0};
    if (m_data.FrameCount() > 0)
        Spr_Gett(m_data.FileData(), 0, size);
    m_frameCount = m_data.FrameCount();
    // A single frame needs no timing. Period 0 means a new frame at every update.
    m_framePeriod = periodMs != 0 && m_frameCount > 1 ? periodMs : 0;
    return CItem::Create(name, m_x, m_y, size[0], size[1]);
}

// Returns the part that was set before, and also 0 for an unknown sequence. The new part is stored
// unchecked: 0 halts and hides the sequence, while a value outside 1 to 3 lets the frame count on
// without any part end.
int CSpwItem::SetSequencePart(const char* sequence, int part) {
    if (!m_sequences || !sequence)
        return 0;
    auto found = m_sequences->find(sequence);
    if (found == m_sequences->end())
        return 0;
    // Counts the commands given to this item. NotifyPartEnd compares it to see whether the
    // script's handler has stepped in.
    ++m_commands;
    const int previous = found->second.currentPart;
    found->second.currentPart = part;
    return previous;
}

bool CSpwItem::SetSequenceFrame(const char* sequence, int frame) {
    if (!m_sequences || !sequence)
        return false;
    auto found = m_sequences->find(sequence);
    // Checked against the whole animation, not the current part. If part 1 ends at 5 and the frame
    // is set to 9, the next advance ends the part.
    if (found == m_sequences->end() || frame < 0 || frame >= m_frameCount)
        return false;
    ++m_commands;
    found->second.currentFrame = frame;
    return true;
}

bool CSpwItem::PlaySequence(const char* sequence, int frame) {
    if (!m_sequences)
        return false;
    ++m_commands;
    auto found = sequence ? m_sequences->find(sequence) : m_sequences->end();
    // An unknown or null name also ends the sequence that was playing.
    m_selected = found != m_sequences->end() ? &*found : nullptr;
    m_playing = m_selected != nullptr;
    if (!m_selected)
        return false;

    SpwSequence& s = m_selected->second;
    const int part = FirstEnabledPart(s);
    if (part == 0) {
        s.currentPart = 0;
        return false;
    }
    const auto index = static_cast<std::size_t>(part - 1);
    s.currentPart = part;
    // For a part from 4 to 9, frame 7 starts at 7, while 10 or -1 starts at 4.
    if (frame >= 0 && frame >= s.partFirst[index] && frame <= s.partLast[index])
        s.currentFrame = frame;
    else
        s.currentFrame = s.partFirst[index];
    s.loopCounter = 0;
    // The next update that runs the sequence finds the countdown used up and advances straight
    // away.
    m_frameCountdown = 0;
    m_frameAdvanced = true;
    return true;
}

int CSpwItem::StopSequence() {
    if (!m_sequences || !m_playing || !m_selected)
        return -1;
    ++m_commands;
    // Read first, because EndSequence clears m_selected.
    const int frame = m_selected->second.currentFrame;
    EndSequence();
    return frame;
}

void CSpwItem::EndSequence() {
    m_selected = nullptr;
    m_playing = false;
}

void CSpwItem::Update(int timeMs) {
    CItem::Update(timeMs);
    if (!m_sequences)
        return;
    if (!s_active) {
        // A hovered item reports the pointer as gone once, when tracking is switched off; clearing
        // m_hovered keeps later updates silent.
        if (m_hovered && m_scriptId != -1)
            SceneScripts().SpriteNotify(m_scriptId, m_name.c_str(), false, false);
        m_hovered = false;
    }
    if (m_playing && m_selected && m_selected->second.currentPart != 0 && !m_paused) {
        m_frameCountdown = SaturatedSum(m_frameCountdown, -static_cast<std::int64_t>(m_elapsed));
        // At most one frame per update. After a long gap the countdown stays below 0, and the
        // following updates catch up frame by frame.
        if (m_frameCountdown <= 0)
            AdvanceFrame();
    }
    if (SceneGame().IsCursorVisible() && s_active && m_clickable)
        FollowPointer();
}

void CSpwItem::AdvanceFrame() {
    m_frameAdvanced = true;
    // Without a period every update shows the next frame, and the countdown stays at 0.
    m_frameCountdown = m_framePeriod == 0 ? 0 : SaturatedSum(m_frameCountdown, m_framePeriod);
    SpwSequence& s = m_selected->second;
    // Added as unsigned, so a frame number at the top of its range wraps instead of overflowing a
    // signed integer.
    s.currentFrame = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.currentFrame) + 1u);
    const int part = s.currentPart;
    if (part < 1 || part > 3)
        return;
    const auto index = static_cast<std::size_t>(part - 1);
    const auto frame = static_cast<std::uint32_t>(s.currentFrame);
    // Reaching partLast already ends the part: with a range of 0 to 5, the step from 4 to 5 goes
    // on to the transition below. As unsigned, a partLast of -1 exceeds any frame number, and the
    // animation's frame count ends the part instead.
    if (frame < static_cast<std::uint32_t>(s.partLast[index]) &&
        frame < static_cast<std::uint32_t>(m_frameCount))
        return;

    // After a command from the handler, s may no longer be the selected sequence, so nothing more
    // is changed here.
    if (!NotifyPartEnd(s, part))
        return;
    switch (part) {
    case 1:
        if (s.partEnabled[1]) {
            // Loops are counted afresh each time part 1 leads into part 2.
            s.loopCounter = 0;
            s.currentFrame = s.partFirst[1];
            s.currentPart = 2;
        } else if (s.partEnabled[2]) {
            s.currentFrame = s.partFirst[2];
            s.currentPart = 3;
        } else {
            EndSequence();
        }
        break;
    case 2:
        // Repeats without end, until a script command changes it.
        if (s.part2Loops == -1) {
            s.currentFrame = s.partFirst[1];
            break;
        }
        s.loopCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.loopCounter) + 1u);
        // With part2Loops 3 the counter reaches 1 and 2 and goes back, then 3 and moves on: three
        // runs. Both 0 and 1 give a single run.
        if (s.loopCounter < s.part2Loops) {
            s.currentFrame = s.partFirst[1];
        } else if (s.partEnabled[2]) {
            s.currentFrame = s.partFirst[2];
            s.currentPart = 3;
        } else {
            EndSequence();
        }
        break;
    default:
        EndSequence();
        break;
    }
}

bool CSpwItem::NotifyPartEnd(SpwSequence& sequence, int part) {
    if (!sequence.notifyPartEnd[static_cast<std::size_t>(part - 1)])
        return true;
    // The script may play, stop or set a sequence of this item from its handler: what it did then
    // stands, and this frame's transition is dropped.
    const unsigned commands = m_commands;
    // A copy, because the handler may clear or change m_selected while the call is still running.
    const std::string sequenceName = m_selected->first;
    SceneScripts().SpriteAnimNotify(m_scriptId, m_name.c_str(), sequenceName.c_str(), part == 1, part == 2,
                                    part == 3);
    return m_commands == commands;
}

void CSpwItem::FollowPointer() {
    int x = 0;
    int y = 0;
    if (!SceneGame().GetMousePosition(x, y))
        return;
    if (HitTest(x, y)) {
        bool now = false;
        bool before = false;
        // Without a button state the hover state stays as it was, and entering is tried again at
        // the next update.
        if (!SceneGame().GetInputButton(kLeftButton, now, before))
            return;
        // Entering an item that animates tells the script at once.
        if (m_frameAdvanced && !m_hovered) {
            m_frameAdvanced = false;
            // Makes the two states differ, so the notice below goes out without a button change.
            // Since m_frameAdvanced is now cleared, entering again before another frame advances
            // sends no such notice.
            before = !now;
        }
        // While the pointer stays on the item, only a press or a release is reported.
        if (m_scriptId != -1 && now != before)
            SceneScripts().SpriteNotify(m_scriptId, m_name.c_str(), true, now);
        m_hovered = true;
        return;
    }
    if (m_hovered) {
        m_hovered = false;
        if (m_scriptId != -1)
            SceneScripts().SpriteNotify(m_scriptId, m_name.c_str(), false, false);
    }
}

// Paints into the panorama's face images and not into the surface it is given.
void CSpwItem::Draw(CDirectDrawSurface* surface, bool locked) {
    (void)surface;
    (void)locked;
    if (!m_visible || !m_playing || !m_selected || m_selected->second.currentPart == 0)
        return;
    if (!m_data.HasFile() || !m_data.HasFrameRecords() || !m_data.GetWarp())
        return;
    const int frame = m_selected->second.currentFrame;
    // A negative frame passes this test, and FrameRecord then answers it with null.
    const SpwFrameRecord* record = frame < m_frameCount ? m_data.FrameRecord(frame) : nullptr;
    if (!record)
        return;
    auto& faces = GetFaceImages();
    for (int i = 0; i < CSpwData::kFaceCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const SpwFaceEntry& entry = record->faces[index];
        if (!entry.painted)
            continue;
        CMipmapImage& face = faces[index];
        {
            CImageLock lock(face, true);
            // Nothing was painted on this face, so m_painted gets no rectangle for it.
            if (!face.pixels)
                continue;
            SprTarget target;
            target.pixels = face.pixels;
            target.pitch = face.pitch;
            target.top = 0;
            target.bottom = static_cast<std::int32_t>(face.height);
            target.left = 0;
            target.right = static_cast<std::int32_t>(face.width);
            Spw_Aff(m_data.FileData(), &target, frame, i);
        }
        // Restore what this draw may have touched, whatever happens to the sequence before
        // AfterDraw.
        SpwFaceEntry& painted = m_painted[index];
        // The first draw takes the entry whole, since joining it to the default (0, 0, 1, 1) would
        // stretch it to the corner. Later draws before AfterDraw widen it: 100 to 140 and 120 to
        // 200 give 100 to 200.
        if (!painted.painted) {
            painted = entry;
        } else {
            painted.left = std::min(painted.left, entry.left);
            painted.top = std::min(painted.top, entry.top);
            painted.right = std::max(painted.right, entry.right);
            painted.bottom = std::max(painted.bottom, entry.bottom);
        }
    }
}

void CSpwItem::AfterDraw() {
    auto& faces = GetFaceImages();
    auto& cleanFaces = GetCleanFaceImages();
    for (std::size_t i = 0; i < m_painted.size(); ++i) {
        const SpwFaceEntry painted = m_painted[i];
        if (!painted.painted)
            continue;
        // Cleared before the checks below, so a rectangle that cannot be restored now is dropped
        // and not tried again.
        m_painted[i] = SpwFaceEntry{};
        CMipmapImage& face = faces[i];
        CMipmapImage& clean = cleanFaces[i];
        CImageLock faceLock(face, true);
        CImageLock cleanLock(clean, false);
        // Both images are addressed with one pixel size, so rows of different formats cannot be
        // copied.
        if (!face.pixels || !clean.pixels || face.format.BytesPerPixel() != clean.format.BytesPerPixel())
            continue;
        std::int64_t left = 0, top = 0, right = 0, bottom = 0;
        // Limited to the smaller of the two images, so neither is read or written beyond its edge.
        if (!ClipToFace(painted, std::min(face.width, clean.width), std::min(face.height, clean.height), left,
                        top, right, bottom))
            continue;
        const std::int64_t bytesPerPixel = face.format.BytesPerPixel();
        for (std::int64_t y = top; y < bottom; ++y) {
            // Copied row by row, because the rectangle covers only part of each row and the images
            // may differ in row length.
            std::memcpy(face.Row(y) + left * bytesPerPixel, clean.Row(y) + left * bytesPerPixel,
                        static_cast<std::size_t>((right - left) * bytesPerPixel));
        }
    }
}

bool CSpwItem::HitTest(int x, int y) {
    if (!m_visible || !m_enabled || !m_playing || !m_selected)
        return false;
    if (!m_data.HasFile() || !m_data.GetWarp())
        return false;
    const std::int32_t point[2] = {x, y};
    // Turns the screen point, through the panorama camera, into a face and a texel on it; a face
    // below 0 means that none was hit.
    const CubePick pick = GetCubeView().Pick(&GetPanoramaCamera(), point);
    if (pick.face < 0)
        return false;
    // Asks the file data about the current frame at that texel, so the answer does not depend on
    // what the face images hold at the moment.
    return Spw_Collision(m_data.FileData(), SprPoint{pick.x, pick.y}, m_selected->second.currentFrame,
                         pick.face) != 0;
}
