// The face animation item: plays the frames of an animation (.spw) by painting them into the live
// faces of the panorama cube before the cube is drawn, and restores the painted pixels from the clean
// faces afterwards. Its frames form named sequences of up to three parts: an opening part played
// once, a middle part looped a given number of times or forever, and a closing part played once. The
// scene's script starts, stops and pauses sequences by name, hears when a part ends and, when the
// item is clickable, when the pointer over an opaque pixel of the frame is pressed or released.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "scene/base/Item.h"
#include "scene/items/SpwData.h"

class CDirectDrawWindow;
class CWarpItem;

// One sequence of an animation item's type record, with its play state. Parts are numbered 1 to 3;
// index 0 of the arrays is part 1.
struct SpwSequence {
    // Read and kept; not used.
    std::uint8_t reserved = 0;
    std::array<bool, 3> partEnabled{};
    std::array<std::int32_t, 3> partFirst{};
    std::array<std::int32_t, 3> partLast{};
    // How many times part 2 plays; -1: forever.
    std::int32_t part2Loops = 0;
    // Send SpriteAnimNotify when the part ends.
    std::array<bool, 3> notifyPartEnd{};

    // The play state. 0: no part.
    std::int32_t currentPart = 0;
    std::int32_t currentFrame = 0;
    // Passes of part 2 completed.
    std::int32_t loopCounter = 0;
};

// Sequences by name, compared byte for byte.
using SpwSequenceTable = std::map<std::string, SpwSequence>;

// The type data of a face animation entry of a level file.
struct SpwItemRecord {
    std::string itemName;
    std::string spwFile;
    // The items made from the record play their sequences here, so that a scene entered again finds
    // them where they were left.
    mutable SpwSequenceTable sequences;
    // Empty or not in the table: no sequence at creation.
    std::string startSequence;
    bool clickable = false;
};

class CSpwItem : public CItem {
public:
    static constexpr const char* kTypeName = "CSpwItem";
    static constexpr int kRecordSize = 68;
    static constexpr int kDefaultFps = 15;
    // GetInputButton's index of the left mouse button.
    static constexpr int kLeftButton = 6;

    CSpwItem();
    // Frees the data, then the base.
    ~CSpwItem() override;

    // Frees the data.
    void Destroy() override;
    // Paints the current frame into the face images (the surface is not used).
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    // Advances the selected sequence and follows the pointer.
    void Update(int timeMs) override;
    // Whether the screen point lies on an opaque pixel of the current frame on the cube.
    bool HitTest(int x, int y) override;
    // Restores the face pixels the last Draw painted.
    void AfterDraw() override;
    // Loads the animation; the item takes the size of frame 0. periodMs is the time per frame, used
    // when the animation has more than one frame (else 0, one frame per update).
    virtual bool Create(const char* name, const char* spwFile, int periodMs, const CDirectDrawWindow* window);
    using CItem::Create;
    // Sets the named sequence's current part and returns the previous one; 0 without a table or
    // for a name not in it.
    virtual int SetSequencePart(const char* sequence, int part);
    // Sets the named sequence's current frame when 0 <= frame < the frame count.
    virtual bool SetSequenceFrame(const char* sequence, int frame);

    // The type functions.
    static bool Register();
    // Makes the record and reads it. False, with the record as far as it was read, when a text is
    // too long or the sequence count is negative; a count beyond the data stops at its end.
    static bool LoadRecord(int fileHandle, SpwItemRecord** out);
    // An item for the scene's panorama, playing the record's sequences; null without a record, a
    // scene or a panorama item, or when the animation fails to load.
    static CSpwItem* Creater(const SpwItemRecord* rec, CScene* scene);
    static void FreeRecord(SpwItemRecord* rec);

    bool SetWarp(CWarpItem* warp) { return m_data.SetWarp(warp); }
    // Whether animation items react to the mouse; the game switches it with the zones.
    static void SetActive(bool on);
    static bool IsActive();
    // The frame rate of items created from now on: the low 8 bits of fps, signed.
    static void SetFPS(int fps);
    static int GetFPS();
    // The time per frame of a rate: 1000 / fps truncated, or 0 (one frame per update) for a rate of
    // 0 or below.
    static int PeriodForFps(int fps);

    // Selects the sequence and starts its first enabled part, at `frame` when that lies inside the
    // part, else at the part's first frame. False for a name not in the table (deselected) or a
    // sequence without an enabled part (selected at part 0).
    bool PlaySequence(const char* sequence, int frame);
    // The scene's stop: -1 without a table or when nothing plays; otherwise the current frame, and
    // the sequence is deselected.
    int StopSequence();
    // The scene's pause: no frame advance while set; the mouse and drawing go on.
    void SetPaused(bool on) { m_paused = on; }

    const CSpwData& GetData() const { return m_data; }
    int GetFrameCount() const { return m_frameCount; }
    int GetFramePeriod() const { return m_framePeriod; }
    int GetFrameCountdown() const { return m_frameCountdown; }
    bool IsClickable() const { return m_clickable; }
    bool IsHovered() const { return m_hovered; }
    bool IsFrameAdvanced() const { return m_frameAdvanced; }
    bool IsPaused() const { return m_paused; }
    bool IsPlaying() const { return m_playing; }
    SpwSequenceTable* GetSequenceTable() const { return m_sequences; }
    // The selected sequence's name and state; null when none.
    const std::string* GetSelectedName() const { return m_selected ? &m_selected->first : nullptr; }
    SpwSequence* GetSelected() const { return m_selected ? &m_selected->second : nullptr; }

private:
    // One frame of the selected sequence: the part-end test and what follows it.
    void AdvanceFrame();
    // The end of a part; false when the script took the sequence over meanwhile.
    bool NotifyPartEnd(SpwSequence& sequence, int part);
    void EndSequence();
    void FollowPointer();

    CSpwData m_data;
    int m_frameCount = 0;
    // Milliseconds per frame; 0: one frame per update.
    int m_framePeriod = 0;
    // Milliseconds left before the next frame.
    int m_frameCountdown = 0;
    bool m_clickable = false;
    bool m_hovered = false;
    // A frame was due since the pointer last entered the item.
    bool m_frameAdvanced = false;
    bool m_paused = false;
    // The record's table, not a copy.
    SpwSequenceTable* m_sequences = nullptr;
    SpwSequenceTable::value_type* m_selected = nullptr;
    bool m_playing = false;
    // Counts the changes of the selection and of the sequences' state made from outside Update, so
    // that Update sees when a script changed them from a notification.
    unsigned m_commands = 0;
    // What Draw painted and AfterDraw restores: per face, the rectangle covering every frame painted
    // into it since the last restore.
    std::array<SpwFaceEntry, CSpwData::kFaceCount> m_painted{};

    static bool s_active;
    static std::int8_t s_fps;
};
