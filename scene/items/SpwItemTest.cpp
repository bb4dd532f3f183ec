/*
 * Builds small animations and level data in a test install, makes items from them through Creater
 * and steps them by hand with Update and Draw, checking the play state, the script calls recorded
 * in `services` and the pixels of the cube faces. Items play inside the record's own sequence
 * table, so the tests can watch or prepare an item's state through `rec`. Most tests set the frame
 * rate to 0 before making the item, because the period is fixed at creation and a period of 0
 * advances one frame per update. The drawing tests keep the order Draw, panorama, AfterDraw.
 */
#include "scene/items/SpwItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scene/base/LevelFileReader.h"
#include "scene/items/ItemRecord.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/items/testing/SpwTestSupport.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/level/LevelWriter.h"

namespace {

// Each pair is a part's first frame and its end, and the end frame itself is not shown: {0, 2}
// plays frames 0 and 1, then the step to 2 ends the part. Notifications are on unless a test turns
// them off.
SpwSequence Sequence(std::array<bool, 3> enabled, std::array<int, 2> part1, std::array<int, 2> part2,
                     int loops, std::array<int, 2> part3, std::array<bool, 3> notify = {true, true, true}) {
    SpwSequence s;
    s.partEnabled = enabled;
    s.partFirst = {part1[0], part2[0], part3[0]};
    s.partLast = {part1[1], part2[1], part3[1]};
    s.part2Loops = loops;
    s.notifyPartEnd = notify;
    return s;
}

// Common ground of the tests: one record and one scene, with helpers that make an item and put its
// play state into a short text for comparison.
class SpwItemTest : public CSpwTest {
protected:
    // An item of the record over `frames`, for the scene of script 3.
    std::unique_ptr<CSpwItem> Make(const std::string& spwBytes) {
        // The file has to be in the install, and the script id in the scene, before Creater runs,
        // since it loads the animation and takes the id from the scene. A null result is passed on
        // for the test to check.
        install.Add("Jet.spw", spwBytes);
        rec.itemName = "jet";
        rec.spwFile = "C:\\Jet.spw";
        scene.SetScriptIdForTest(3);
        return std::unique_ptr<CSpwItem>(CSpwItem::Creater(&rec, &scene));
    }
    // For tests where the number of frames matters and not what they paint.
    std::unique_ptr<CSpwItem> Make(int frames) { return Make(SpwFileBytes(SpwBlockFrames(frames))); }

    // Gives "part:frame", such as "2:4", or "-" when nothing plays. A sequence frozen at part 0
    // still counts as playing and gives "0:4".
    static std::string State(const CSpwItem& item) {
        if (!item.IsPlaying() || !item.GetSelected())
            return "-";
        return std::to_string(item.GetSelected()->currentPart) + ":" +
               std::to_string(item.GetSelected()->currentFrame);
    }

    // Items keep a pointer to this record's sequence table, so the record must outlive them. Items
    // held in a test's locals or in a derived fixture's members are destroyed before it.
    SpwItemRecord rec;
};

TEST_F(SpwItemTest, RecordReadsFromTheLevelFile) {
    // The registry is shared by the whole process, so it is emptied first; otherwise an earlier
    // registration would make the first Register fail as the second one is meant to.
    ResetItemTypeRegistry();
    ASSERT_TRUE(CSpwItem::Register());
    EXPECT_FALSE(CSpwItem::Register());
    EXPECT_EQ(ItemTypeRegistry().at("CSpwItem").recordSize, 68);

    LevelSpwData level;
    level.name = "jet";
    level.spwFile = "Jet.spw";
    level.clickable = 1;
    LevelSpwSequence a;
    a.name = "open";
    a.reserved = 7;
    // The 2 checks that a byte other than 0 and 1 reads as off; the 255 among the notify flags
    // does the same.
    a.partEnabled = {1, 2, 1};
    a.part1First = 1;
    a.part1Last = 2;
    a.part2First = 3;
    a.part2Last = 4;
    a.part2Loops = -1;
    a.part3First = 5;
    a.part3Last = 6;
    a.notifyPartEnd = {0, 1, 255};
    LevelSpwSequence b = a;
    b.name = "close";
    // A third entry under the name "open" that differs in part 1's first frame alone, so the test
    // can tell which of the two was kept.
    LevelSpwSequence again = a;
    again.part1First = 40;
    level.sequences = {a, b, again};
    level.startSequence = "close";
    CLevelBytes file;
    WriteItem(file, SpwItem(level));
    // A marker right behind the item. Reading 99 back after LoadRecord proves that the loader
    // consumed exactly the item's bytes, since one byte more or less would give another number.
    file.Int32(99);
    install.Add("jet.lvl", file.Bytes());
    int handle = 0;
    ASSERT_TRUE(install.files.Open(&handle, "C:\\jet.lvl", "rb"));

    CItemRecord entry;
    ASSERT_TRUE(CItem::LoadRecord(handle, &entry));
    std::int32_t next = 0;
    ReadLevelInt32(handle, next);
    EXPECT_EQ(next, 99);
    const auto* loaded = static_cast<const SpwItemRecord*>(entry.typeRecord);
    EXPECT_EQ(loaded->itemName, "jet");
    EXPECT_EQ(loaded->spwFile, "Jet.spw");
    EXPECT_TRUE(loaded->clickable);
    EXPECT_EQ(loaded->startSequence, "close");
    // Three sequences were written, but two share a name and the table holds one entry per name.
    ASSERT_EQ(loaded->sequences.size(), 2u);
    const SpwSequence& open = loaded->sequences.at("open");
    EXPECT_EQ(open.reserved, 7);
    // A flag is on only when its byte is 1.
    EXPECT_EQ(open.partEnabled, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(open.notifyPartEnd, (std::array<bool, 3>{false, true, false}));
    // The later sequence of a name replaces the earlier.
    EXPECT_EQ(open.partFirst, (std::array<std::int32_t, 3>{40, 3, 5}));
    EXPECT_EQ(open.partLast, (std::array<std::int32_t, 3>{2, 4, 6}));
    EXPECT_EQ(open.part2Loops, -1);
    // The play state is not part of the level data; it starts at zero and is filled in by playing.
    EXPECT_EQ(open.currentPart, 0);
    EXPECT_EQ(open.currentFrame, 0);
    install.files.Close(handle);
    entry.FreeTypeRecord();
    // Leaves the registry empty so that later tests do not depend on this one having run.
    ResetItemTypeRegistry();
}

// The data holds one whole sequence whatever the count says. A negative count is refused before
// any sequence is read, while a count of 1000000 yields the one sequence that is there and still
// succeeds.
TEST_F(SpwItemTest, RecordCountsThatDoNotFitTheData) {
    struct Case {
        const char* what;
        std::int32_t count;
        bool loaded;
        std::size_t sequences;
    };
    const Case cases[] = {
        {"negative count", -1, false, 0},
        {"count beyond the data", 1000000, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLevelBytes data;
        data.Text("jet").Text("Jet.spw").Int32(c.count).Byte(0);
        data.Text("s").Byte(0).Byte(1).Byte(0).Byte(0);
        // Seven numbers: the bounds of three parts and the loop count.
        for (int i = 0; i < 7; ++i)
            data.Int32(i);
        data.Byte(0).Byte(0).Byte(0);
        install.Add("jet.dat", data.Bytes());
        int handle = 0;
        ASSERT_TRUE(install.files.Open(&handle, "C:\\jet.dat", "rb"));
        SpwItemRecord* loaded = nullptr;
        EXPECT_EQ(CSpwItem::LoadRecord(handle, &loaded), c.loaded);
        // The record is handed out even when loading fails, so the caller has to free it in both
        // cases.
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->sequences.size(), c.sequences);
        EXPECT_FALSE(loaded->clickable);
        CSpwItem::FreeRecord(loaded);
        install.files.Close(handle);
    }
}

TEST_F(SpwItemTest, CreaterMakesAnItemOfTheRecord) {
    // Part 1 is off, so creation selects part 2. The frame 5 and loop counter 9 set below lie
    // outside what this part would reach by itself, which shows that creation takes them over
    // unchanged instead of starting at frame 2.
    rec.sequences["s"] = Sequence({false, true, true}, {0, 1}, {2, 3}, 1, {4, 5});
    rec.sequences["s"].currentFrame = 5;
    rec.sequences["s"].loopCounter = 9;
    rec.startSequence = "s";
    rec.clickable = true;
    auto item = Make(3);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetKind(), CItem::kKindAnimation);
    EXPECT_EQ(item->GetName(), "jet");
    EXPECT_EQ(item->GetScriptId(), 3);
    EXPECT_FALSE(item->GetNotify());
    EXPECT_EQ(item->GetWidth(), 4);
    EXPECT_EQ(item->GetHeight(), 4);
    EXPECT_EQ(item->GetFrameCount(), 3);
    // 1000 / 15 is 66.67, truncated to 66 ms.
    EXPECT_EQ(item->GetFramePeriod(), 66);
    EXPECT_TRUE(item->IsClickable());
    // The same table and not a copy: what the item plays is written back into the record.
    EXPECT_EQ(item->GetSequenceTable(), &rec.sequences);
    // The first enabled part; the frame and the loop counter stay as the table holds them.
    EXPECT_EQ(State(*item), "2:5");
    EXPECT_EQ(item->GetSelected()->loopCounter, 9);

    // A single frame gets no period; a start sequence not in the table selects nothing.
    rec.startSequence = "none";
    auto still = Make(1);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->GetFramePeriod(), 0);
    EXPECT_EQ(State(*still), "-");

    // From here on one requirement of Creater is taken away at a time, and the result must be null
    // each time.
    EXPECT_EQ(CSpwItem::Creater(nullptr, &scene), nullptr);
    EXPECT_EQ(CSpwItem::Creater(&rec, nullptr), nullptr);
    rec.spwFile = "";
    EXPECT_EQ(CSpwItem::Creater(&rec, &scene), nullptr);
    rec.spwFile = "C:\\Missing.spw";
    EXPECT_EQ(CSpwItem::Creater(&rec, &scene), nullptr);
    rec.spwFile = "C:\\Jet.spw";
    scene.SetPanoramaItem(nullptr);
    EXPECT_EQ(CSpwItem::Creater(&rec, &scene), nullptr);
    services.window = nullptr;
    // The panorama is put back so that the missing window is the sole reason left for the failure.
    scene.SetPanoramaItem(&warp);
    EXPECT_EQ(CSpwItem::Creater(&rec, &scene), nullptr);
}

TEST_F(SpwItemTest, SequencesPlayTheirParts) {
    struct Case {
        const char* what;
        SpwSequence sequence;
        // A frame outside the first enabled part, such as -1, starts that part at its first frame.
        int startFrame;
        // The state after each update, so the first entry is already one frame past the start.
        std::vector<std::string> states;
        std::vector<std::string> notes;
    };
    // The numbers are the script id, then after the item and sequence names one flag per part, set
    // for the part that ended.
    const std::string p1 = "SpriteAnimNotify 3 jet s 1 0 0";
    const std::string p2 = "SpriteAnimNotify 3 jet s 0 1 0";
    const std::string p3 = "SpriteAnimNotify 3 jet s 0 0 1";
    // Traced for "part 2 three times": it starts at 1:0, the first update gives 1:1, and the step
    // to frame 2 ends part 1 and enters part 2 at 3 in the same update. Part 2 shows 3 and 4, ends
    // at 5 and goes back to 3 until three passes are done. A part also ends at the file's frame
    // count of 10, so part 2 from 8 to 30 stops after frame 9, and part 3 starting at 12 lasts one
    // update.
    const Case cases[] = {
        {"part 2 three times",
         Sequence({true, true, true}, {0, 2}, {3, 5}, 3, {6, 8}),
         -1,
         {"1:1", "2:3", "2:4", "2:3", "2:4", "2:3", "2:4", "3:6", "3:7", "-", "-"},
         {p1, p2, p2, p2, p3}},
        {"part 2 once",
         Sequence({true, true, true}, {0, 2}, {3, 5}, 1, {6, 8}),
         -1,
         {"1:1", "2:3", "2:4", "3:6", "3:7", "-"},
         {p1, p2, p3}},
        {"loop count 0 plays once",
         Sequence({true, true, true}, {0, 2}, {3, 5}, 0, {6, 8}),
         -1,
         {"1:1", "2:3", "2:4", "3:6", "3:7", "-"},
         {p1, p2, p3}},
        {"part 2 forever",
         Sequence({true, true, true}, {0, 2}, {3, 5}, -1, {6, 8}),
         -1,
         {"1:1", "2:3", "2:4", "2:3", "2:4", "2:3", "2:4", "2:3"},
         {p1, p2, p2, p2}},
        {"part 1 disabled starts part 2 outside its range",
         Sequence({false, true, true}, {0, 2}, {3, 5}, 1, {6, 8}),
         7,
         {"2:4", "3:6", "3:7", "-"},
         {p2, p3}},
        {"a start frame inside the first part",
         Sequence({true, false, false}, {0, 4}, {0, 0}, 0, {0, 0}, {false, false, false}),
         2,
         {"1:3", "-"},
         {}},
        {"frames beyond the file end their part",
         Sequence({true, true, true}, {0, 2}, {8, 30}, 1, {12, 20}),
         -1,
         {"1:1", "2:8", "2:9", "3:12", "-"},
         {p1, p2, p3}},
        {"only part 3",
         Sequence({false, false, true}, {0, 0}, {0, 0}, 0, {6, 8}, {false, false, false}),
         0,
         {"3:7", "-"},
         {}},
    };
    CSpwItem::SetFPS(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table carries play state from one item to the next, so each case begins with a fresh
        // one.
        rec.sequences.clear();
        rec.sequences["s"] = c.sequence;
        auto item = Make(10);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->GetFramePeriod(), 0);
        ASSERT_TRUE(item->PlaySequence("s", c.startFrame));
        services.calls.clear();
        std::vector<std::string> states;
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            // The times do not matter here, because with a period of 0 every update advances one
            // frame.
            item->Update(1000 + 16 * static_cast<int>(i));
            states.push_back(State(*item));
        }
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(services.CallsStartingWith("SpriteAnimNotify"), c.notes);
    }
}

TEST_F(SpwItemTest, PartEndsAreSentWithoutAScriptToo) {
    CSpwItem::SetFPS(0);
    rec.sequences["s"] = Sequence({true, false, false}, {0, 1}, {0, 0}, 0, {0, 0});
    auto item = Make(4);
    ASSERT_NE(item, nullptr);
    // No script is attached, yet the end of a part is still reported, with -1 as the id. Pointer
    // notifications differ: they are not sent in this state.
    item->SetScriptId(-1);
    ASSERT_TRUE(item->PlaySequence("s", 0));
    item->Update(0);
    EXPECT_EQ(services.CallsStartingWith("SpriteAnimNotify"),
              std::vector<std::string>{"SpriteAnimNotify -1 jet s 1 0 0"});
    EXPECT_EQ(State(*item), "-");
    // The frame stays in the table.
    EXPECT_EQ(rec.sequences["s"].currentFrame, 1);
}

TEST_F(SpwItemTest, FrameRateGivesThePeriod) {
    // Loops forever over a long range, so no part end disturbs the timing checked below.
    rec.sequences["s"] = Sequence({false, true, false}, {0, 0}, {0, 100}, -1, {0, 0});
    auto item = Make(200);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetFramePeriod(), 66);
    ASSERT_TRUE(item->PlaySequence("s", 0));
    // The first update after PlaySequence advances at once.
    item->Update(1000);
    EXPECT_EQ(State(*item), "2:1");
    // 65 ms after the last advance one millisecond is still left; at 1066 the full 66 ms have
    // passed and the frame moves on.
    item->Update(1065);
    EXPECT_EQ(State(*item), "2:1");
    item->Update(1066);
    EXPECT_EQ(State(*item), "2:2");
    // The countdown is refilled with a whole period after the advance.
    EXPECT_EQ(item->GetFrameCountdown(), 66);

    struct Rate {
        int set;
        int stored;
        int period;
    };
    // The rate is kept as a signed byte: 0x10F is 271, whose low 8 bits are 15, and 200 becomes
    // 200 - 256 = -56. Rates of 0 or below give period 0. 1000 / 127 is 7.87, truncated to 7.
    for (const Rate& r : {Rate{15, 15, 66}, Rate{0x10F, 15, 66}, Rate{1, 1, 1000}, Rate{127, 127, 7},
                          Rate{0, 0, 0}, Rate{200, -56, 0}, Rate{255, -1, 0}}) {
        CSpwItem::SetFPS(r.set);
        EXPECT_EQ(CSpwItem::GetFPS(), r.stored) << r.set;
        EXPECT_EQ(CSpwItem::PeriodForFps(CSpwItem::GetFPS()), r.period) << r.set;
    }
}

TEST_F(SpwItemTest, WithoutAPeriodEveryUpdateAdvancesOneFrameForever) {
    // 200 is stored as -56, so both rates lead to a period of 0.
    for (int fps : {0, 200}) {
        SCOPED_TRACE(fps);
        CSpwItem::SetFPS(fps);
        rec.sequences["s"] = Sequence({false, true, false}, {0, 0}, {0, 9}, -1, {0, 0});
        auto item = Make(10);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->PlaySequence("s", 0));
        int advances = 0;
        int previous = 0;
        // Ten days of updates, 200 seconds apart.
        for (int i = 0; i < 4320; ++i) {
            item->Update(200000 * i);
            const int frame = item->GetSelected()->currentFrame;
            // The loop runs over frames 0 to 8, so every advance, the wrap from 8 to 0 included,
            // changes the number and can be counted this way.
            advances += frame != previous;
            previous = frame;
            // The countdown must stay at 0 and not run below it, however much time the updates
            // cover.
            ASSERT_EQ(item->GetFrameCountdown(), 0);
        }
        EXPECT_EQ(advances, 4320);
    }
}

TEST_F(SpwItemTest, SceneCommandsOnSequences) {
    CSpwItem::SetFPS(0);
    rec.sequences["s"] = Sequence({true, true, false}, {0, 3}, {4, 6}, -1, {0, 0});
    rec.sequences["none"] = Sequence({false, false, false}, {0, 3}, {4, 6}, -1, {0, 0});
    auto item = Make(8);
    ASSERT_NE(item, nullptr);

    // Setting a part or a frame works on the table by name and needs no selected sequence.
    EXPECT_EQ(item->SetSequencePart("s", 2), 0);
    EXPECT_EQ(item->SetSequencePart("s", 0), 2);
    EXPECT_EQ(item->SetSequencePart("x", 1), 0);
    // The limit is the file's 8 frames and not the bounds of a part: 7 lies outside both parts of
    // "s" and is accepted.
    EXPECT_TRUE(item->SetSequenceFrame("s", 7));
    EXPECT_FALSE(item->SetSequenceFrame("s", 8));
    EXPECT_FALSE(item->SetSequenceFrame("s", -1));
    EXPECT_FALSE(item->SetSequenceFrame("x", 1));
    // The refused calls above left the last good value in place.
    EXPECT_EQ(rec.sequences["s"].currentFrame, 7);

    EXPECT_EQ(item->StopSequence(), -1);
    ASSERT_TRUE(item->PlaySequence("s", 2));
    item->SetPaused(true);
    item->Update(0);
    item->Update(100);
    EXPECT_EQ(State(*item), "1:2");
    item->SetPaused(false);
    item->Update(200);
    // The pause held frame 2; the first update after it steps to 3, the end of part 1, and so
    // enters part 2 at 4.
    EXPECT_EQ(State(*item), "2:4");
    // Part 0 freezes the sequence.
    item->SetSequencePart("s", 0);
    item->Update(300);
    EXPECT_EQ(State(*item), "0:4");
    // The frozen sequence is still selected and playing, so stopping it returns its frame and not
    // -1.
    EXPECT_EQ(item->StopSequence(), 4);
    EXPECT_EQ(State(*item), "-");
    EXPECT_EQ(item->StopSequence(), -1);

    // A sequence without a part is selected at part 0; a name not in the table deselects.
    EXPECT_FALSE(item->PlaySequence("none", 0));
    EXPECT_EQ(State(*item), "0:0");
    EXPECT_FALSE(item->PlaySequence("x", 0));
    EXPECT_EQ(State(*item), "-");

    // An item that was never created from a record has no table, and every sequence command has to
    // cope with that.
    CSpwItem bare;
    EXPECT_FALSE(bare.PlaySequence("s", 0));
    EXPECT_EQ(bare.SetSequencePart("s", 1), 0);
    EXPECT_FALSE(bare.SetSequenceFrame("s", 0));
    EXPECT_EQ(bare.StopSequence(), -1);
}

// A script that starts the next sequence when it hears the end of a part.
class CChainingScripts : public ISceneScripts {
public:
    // Called from inside the item's Update, so PlaySequence here changes the selection while the
    // item is still handling the end of the old part.
    bool SpriteAnimNotify(int, const char*, const char* sequence, bool, bool, bool) override {
        heard.push_back(sequence);
        if (item && next)
            item->PlaySequence(next, -1);
        return true;
    }
    // Not owned; while null, or while `next` is null, the class just records.
    CSpwItem* item = nullptr;
    const char* next = nullptr;
    std::vector<std::string> heard;
};

TEST_F(SpwItemTest, ASequenceStartedFromAPartEndNotificationPlays) {
    CSpwItem::SetFPS(0);
    // One frame in the closing part, so the first update ends the sequence and sends the
    // notification.
    rec.sequences["a"] = Sequence({false, false, true}, {0, 0}, {0, 0}, 0, {0, 1});
    rec.sequences["b"] = Sequence({false, true, false}, {0, 0}, {4, 7}, -1, {0, 0}, {false, false, false});
    auto item = Make(8);
    ASSERT_NE(item, nullptr);
    CChainingScripts scripts;
    scripts.item = item.get();
    scripts.next = "b";
    SetSceneScripts(&scripts);
    ASSERT_TRUE(item->PlaySequence("a", 0));
    item->Update(0);
    // `scripts` is a local, so the fixture's own handler is put back before the test ends.
    SetSceneScripts(&services);
    EXPECT_EQ(scripts.heard, std::vector<std::string>{"a"});
    ASSERT_NE(item->GetSelectedName(), nullptr);
    EXPECT_EQ(*item->GetSelectedName(), "b");
    // Frame 4 and not 5: the update that ended "a" neither advances the new sequence nor deselects
    // it when it returns.
    EXPECT_EQ(State(*item), "2:4");
}

// Frames painting face 0 over its centre texel (32, 32) of a 64-texel cube; the pointer at the
// screen's centre with the camera on face 0 is over them.
class SpwPointerTest : public SpwItemTest {
protected:
    void SetUp() override {
        SpwItemTest::SetUp();
        MakePanoramaFaces(64);
        AimPanoramaCamera(0);
        // Must come before Make, as the item takes its period from the rate at creation.
        CSpwItem::SetFPS(0);
        // Four equal frames covering texels 24 to 39, so whether the pointer hits does not depend
        // on the frame an update has reached.
        std::vector<SpwFrame> frames(4);
        for (auto& frame : frames)
            frame.faces[0] = SpwSolidPicture(24, 24, 16, 16, 0xFFFFFFFF);
        rec.sequences["s"] = Sequence({false, true, false}, {0, 0}, {0, 3}, -1, {0, 0});
        // Taken over at creation; changing the record later affects new items and not this one.
        rec.clickable = true;
        item = Make(SpwFileBytes(frames));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->PlaySequence("s", 0));
    }

    // One update with the pointer over the item or away, and the button now and before.
    std::vector<std::string> Step(bool over, bool now = false, bool before = false) {
        services.mouseX = over ? 400 : 0;
        services.mouseY = over ? 300 : 0;
        services.buttonNow[CSpwItem::kLeftButton] = now;
        services.buttonBefore[CSpwItem::kLeftButton] = before;
        // Drops the calls of earlier steps, so the result holds what this one update sent. The
        // prefix "SpriteNotify" does not match the part-end calls, which begin with
        // "SpriteAnimNotify".
        services.calls.clear();
        item->Update(time += 16);
        return services.CallsStartingWith("SpriteNotify");
    }

    // Null until SetUp has made it; destroyed before the base fixture and its record.
    std::unique_ptr<CSpwItem> item;
    int time = 0;
};

using Notes = std::vector<std::string>;

TEST_F(SpwPointerTest, HitTestFindsTheOpaquePixels) {
    EXPECT_TRUE(item->HitTest(400, 300));
    EXPECT_FALSE(item->HitTest(0, 0));
    item->SetEnabled(false);
    EXPECT_FALSE(item->HitTest(400, 300));
    item->SetEnabled(true);
    // With no sequence selected there is no current frame, so nothing can be hit.
    item->StopSequence();
    EXPECT_FALSE(item->HitTest(400, 300));
}

TEST_F(SpwPointerTest, PressAndReleaseOverTheItem) {
    // Entering an animating item tells the script at once.
    EXPECT_EQ(Step(true), Notes{"SpriteNotify 3 jet 1 0"});
    EXPECT_TRUE(item->IsHovered());
    EXPECT_EQ(Step(true), Notes{});
    // After the names come whether the pointer is over the item and whether the button is down. A
    // note is sent when the button changes between before and now; holding it, as in the next
    // step, sends nothing.
    EXPECT_EQ(Step(true, true, false), Notes{"SpriteNotify 3 jet 1 1"});
    EXPECT_EQ(Step(true, true, true), Notes{});
    EXPECT_EQ(Step(true, false, true), Notes{"SpriteNotify 3 jet 1 0"});
    EXPECT_EQ(Step(false), Notes{"SpriteNotify 3 jet 0 0"});
    EXPECT_EQ(Step(false), Notes{});
}

TEST_F(SpwPointerTest, EnteringAStillItemWaitsForTheButton) {
    EXPECT_EQ(Step(true), Notes{"SpriteNotify 3 jet 1 0"});
    // No frame falls due while paused. Entering is reported at once only when a frame was due
    // since the pointer came in, so the later entry stays silent until the button changes.
    item->SetPaused(true);
    EXPECT_EQ(Step(true), Notes{});
    EXPECT_EQ(Step(false), Notes{"SpriteNotify 3 jet 0 0"});
    EXPECT_EQ(Step(true), Notes{});
    EXPECT_EQ(Step(true, true, false), Notes{"SpriteNotify 3 jet 1 1"});
}

TEST_F(SpwPointerTest, TheMouseIsIgnoredWhenSwitchedOffOrHidden) {
    EXPECT_EQ(Step(true), Notes{"SpriteNotify 3 jet 1 0"});
    // Switching the items off leaves the item once.
    CSpwItem::SetActive(false);
    // The press is not reported: with the items switched off the pointer counts as away, and the
    // earlier hover is closed with a single leave note.
    EXPECT_EQ(Step(true, true, false), Notes{"SpriteNotify 3 jet 0 0"});
    EXPECT_EQ(Step(true, false, true), Notes{});
    CSpwItem::SetActive(true);
    services.cursorVisible = false;
    EXPECT_EQ(Step(true, true, false), Notes{});
    services.cursorVisible = true;
    rec.clickable = false;
    auto notClickable = CSpwItem::Creater(&rec, &scene);
    ASSERT_NE(notClickable, nullptr);
    // Update is called directly here and not through Step, so the recorded calls have to be
    // cleared by hand.
    services.calls.clear();
    notClickable->Update(0);
    delete notClickable;
    EXPECT_EQ(services.CallsStartingWith("Sprite"), Notes{});
    // Without a script nothing is sent, but the pointer is still followed.
    item->SetScriptId(-1);
    EXPECT_EQ(Step(true, true, false), Notes{});
    EXPECT_TRUE(item->IsHovered());
}

// Frame 0 paints faces 0 and 3 (partly off its left edge); frame 1 paints face 5 across its corner.
class SpwPixelTest : public SpwItemTest {
protected:
    void SetUp() override {
        SpwItemTest::SetUp();
        MakePanoramaFaces(64);
        CSpwItem::SetFPS(0);
        std::vector<SpwFrame> frames(2);
        frames[0].faces[0] = SpwSolidPicture(10, 20, 8, 5, 0xFFFF0000);
        // Two columns lie left of the face, so columns 0 to 3 are painted. The restore has to clip
        // in the same way.
        frames[0].faces[3] = SpwSolidPicture(-2, 0, 6, 6, 0xFF00FF00);
        frames[1].faces[5] = SpwSolidPicture(60, 58, 8, 8, 0xFF0000FF);
        // Each sequence shows a single frame: "a" frame 0, "b" frame 1. They paint different
        // faces, so a restore that looked at the current frame instead of what was painted would
        // miss faces 0 and 3.
        rec.sequences["a"] = Sequence({true, false, false}, {0, 1}, {0, 0}, 0, {0, 0});
        rec.sequences["b"] = Sequence({true, false, false}, {1, 2}, {0, 0}, 0, {0, 0});
        item = Make(SpwFileBytes(frames));
        ASSERT_NE(item, nullptr);
    }
    std::unique_ptr<CSpwItem> item;
};

TEST_F(SpwPixelTest, AfterDrawRestoresWhatDrawPainted) {
    struct Case {
        const char* what;
        // Runs between Draw and AfterDraw, where a script could change or stop the item.
        void (*between)(CSpwItem&);
    };
    const Case cases[] = {
        {"nothing in between", [](CSpwItem&) {}},
        {"stopped in between", [](CSpwItem& i) { i.StopSequence(); }},
        {"another sequence in between", [](CSpwItem& i) { i.PlaySequence("b", -1); }},
        {"a frame without faces in between", [](CSpwItem& i) { i.SetSequenceFrame("a", 1); }},
        {"destroyed in between", [](CSpwItem& i) { i.Destroy(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(item->PlaySequence("a", 0));
        // Draw paints into the face images and does not use the surface, so null will do.
        item->Draw(nullptr, false);
        ASSERT_FALSE(FacesAreClean());
        CImageLock lock(GetFaceImages()[0], false);
        EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(GetFaceImages()[0].Row(20))[10], 0xF800);
        // The face is unlocked before AfterDraw has to write to it.
        lock.Release();
        c.between(*item);
        item->AfterDraw();
        EXPECT_TRUE(FacesAreClean());
        // Destroy frees the animation, so that case leaves an item without frames; a new one is
        // made for the lines after the loop.
        if (!item->GetData().HasFile())
            item = Make(SpwFileBytes(SpwBlockFrames(2)));
    }
    // Frame 1 clipped at the face's corner.
    ASSERT_TRUE(item->PlaySequence("b", -1));
    item->Draw(nullptr, false);
    EXPECT_FALSE(FacesAreClean());
    item->AfterDraw();
    EXPECT_TRUE(FacesAreClean());
}

TEST_F(SpwPixelTest, NothingIsPaintedWhenHiddenStoppedOrFrozen) {
    ASSERT_TRUE(item->PlaySequence("a", 0));
    item->SetVisible(false);
    item->Draw(nullptr, false);
    EXPECT_TRUE(FacesAreClean());
    item->SetVisible(true);
    // Part 0 keeps the sequence selected but leaves nothing to draw.
    item->SetSequencePart("a", 0);
    item->Draw(nullptr, false);
    EXPECT_TRUE(FacesAreClean());
    item->SetSequencePart("a", 1);
    // A frame number beyond the file is never drawn.
    item->GetSelected()->currentFrame = 2;
    // The file has frames 0 and 1. The 2 is written straight into the state because
    // SetSequenceFrame would refuse it.
    item->Draw(nullptr, false);
    EXPECT_TRUE(FacesAreClean());
}

} // namespace

namespace {

// A cube from our cube writer and an animation from our sprite writer, drawn through the panorama
// item into an 800 x 600 back buffer.
TEST_F(SpwItemTest, AFrameShowsThroughThePanoramaWhereItsRectangleProjects) {
    CCubeFileWriter cube;
    for (int i = 0; i < CCubeFileWriter::kFaceCount; ++i) {
        // Grey faces from 60 to 160, one shade per face, so red on the screen can only come from
        // the animation.
        std::vector<std::uint8_t> grey(512 * 512 * 3, static_cast<std::uint8_t>(60 + 20 * i));
        cube.SetFace(i, EncodeJpeg(grey.data(), 512, 512, 3));
    }
    install.Add("Cube.cub", cube.Build());
    WarpItemRecord warpRecord{"cube", "C:\\Cube.cub"};
    // Creating it makes it the scene's panorama, which the animation item needs to exist first.
    std::unique_ptr<CWarpItem> panorama(CWarpItem::Creater(&warpRecord, &scene));
    ASSERT_NE(panorama, nullptr);
    ASSERT_EQ(scene.GetPanoramaItem(), panorama.get());
    ASSERT_EQ(GetFaceImages()[0].width, 512u);

    // Face 0 faces the camera at start-up; the frame covers its texels 240 .. 271 around the centre.
    std::vector<SpwFrame> frames(1);
    frames[0].faces[0] = SpwSolidPicture(240, 240, 32, 32, 0xFFFF0000);
    rec.sequences["s"] = Sequence({false, true, false}, {0, 0}, {0, 1}, -1, {0, 0});
    // Creater selects the sequence by itself, so frame 0 can be drawn without PlaySequence or
    // Update.
    rec.startSequence = "s";
    auto item = Make(SpwFileBytes(frames));
    ASSERT_NE(item, nullptr);

    CMemorySurface backBuffer(800, 600, 800, PixelFormatId::R5G6B5);
    // Nearly full red out of 31 with almost no green or blue; the small margin allows for rounding
    // in the 16-bit format and for filtering.
    auto isRed = [](std::uint16_t p) { return (p >> 11) >= 30 && ((p >> 5) & 63) <= 2 && (p & 31) <= 1; };
    // A first picture without the animation, to show that the centre is not red by itself.
    panorama->Draw(&backBuffer, false);
    EXPECT_FALSE(isRed(backBuffer.At(400, 300)));

    // The item paints the faces, the panorama draws from them, and AfterDraw cleans them; the red
    // stays in the back buffer.
    item->Draw(&backBuffer, false);
    panorama->Draw(&backBuffer, false);
    item->AfterDraw();
    EXPECT_TRUE(FacesAreClean());
    // One texel is about two screen pixels at the centre.
    EXPECT_TRUE(isRed(backBuffer.At(400, 300)));
    // The frame reaches 16 texels from the centre, about 32 pixels. 15 pixels away is inside it,
    // 50 pixels away is outside.
    EXPECT_TRUE(isRed(backBuffer.At(385, 315)));
    EXPECT_FALSE(isRed(backBuffer.At(450, 300)));
    EXPECT_FALSE(isRed(backBuffer.At(400, 250)));

    // The faces are already restored here, so the hit comes from the frame's own picture and the
    // camera, and it must agree with what was seen on the screen.
    EXPECT_TRUE(item->HitTest(400, 300));
    EXPECT_TRUE(item->HitTest(385, 315));
    EXPECT_FALSE(item->HitTest(450, 300));
}

} // namespace
