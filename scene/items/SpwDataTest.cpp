/*
 * Tests the loader with generated animation files: where the frame table may lie, which loads are
 * refused, how damaged offsets are reported, and how objects share the sprite library and the cube
 * view. Most tests store bytes as Jet.spw in the fixture's install and load them by the full path,
 * with ThreeFrames as the known content. Several also check that no file is left open, since both
 * failed and successful loads have to give their handles back.
 */
#include "scene/items/SpwData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/math/Camera.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/items/testing/SpwTestSupport.h"
#include "scene/warp/CubeView.h"

namespace {

class SpwDataTest : public CSpwTest {
protected:
    // Sets the panorama item first, because a load without it cannot build its records.
    bool Load(CSpwData& data, const std::string& bytes, const char* name = "C:\\Jet.spw") {
        install.Add("Jet.spw", bytes);
        data.SetWarp(&warp);
        return data.Load(name, &window);
    }
};

// Frame 0 paints face 2 with a 40 x 30 picture at (100, 50); frame 1 paints nothing; frame 2 paints
// faces 0 and 5.
std::vector<SpwFrame> ThreeFrames() {
    std::vector<SpwFrame> frames(3);
    frames[0].faces[2] = SpwSolidPicture(100, 50, 40, 30, 0xFF00FF00);
    frames[2].faces[0] = SpwSolidPicture(0, 0, 2, 3, 0xFFFF0000);
    // The picture starts 5 pixels left of the face, so its record must keep a negative edge and
    // not clip it.
    frames[2].faces[5] = SpwSolidPicture(-5, 7, 10, 1, 0xFF0000FF);
    return frames;
}

// Uses EXPECT and not ASSERT, so one run shows every edge that is wrong.
void ExpectFace(const SpwFaceEntry& e, bool painted, int left, int top, int right, int bottom) {
    EXPECT_EQ(e.painted, painted);
    EXPECT_EQ(e.left, left);
    EXPECT_EQ(e.top, top);
    EXPECT_EQ(e.right, right);
    EXPECT_EQ(e.bottom, bottom);
}

TEST_F(SpwDataTest, FrameRecordsWhereverThePalettesPutTheTable) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Kept in a variable because the last case adds a short palette to these same bytes.
    const std::string longPalette = SpwFileBytes(ThreeFrames(), SpritePixels::LongPalette);
    const Case cases[] = {
        {"no palette: table at 8", SpwFileBytes(ThreeFrames(), SpritePixels::Direct)},
        {"short palette: table at 8 + 512", SpwFileBytes(ThreeFrames(), SpritePixels::ShortPalette)},
        {"long palette: table at 8 + 1024", longPalette},
        {"both palettes: table at 8 + 1536", SpwAddShortPalette(longPalette)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSpwData data;
        ASSERT_TRUE(Load(data, c.bytes));
        EXPECT_EQ(data.FrameCount(), 3);
        EXPECT_STREQ(data.FileName(), "C:\\Jet.spw");
        // The 8 bytes of the file's signature are not part of the data.
        EXPECT_EQ(data.DataSize(), c.bytes.size() - 8);
        const SpwFrameRecord* f0 = data.FrameRecord(0);
        const SpwFrameRecord* f1 = data.FrameRecord(1);
        const SpwFrameRecord* f2 = data.FrameRecord(2);
        ASSERT_TRUE(f0 && f1 && f2);
        // Three frames are numbered 0 to 2, so 3 is the first index without a record.
        EXPECT_EQ(data.FrameRecord(3), nullptr);
        // Hot spot (-100, -50).
        ExpectFace(f0->faces[2], true, 100, 50, 140, 80);
        for (int k : {0, 1, 3, 4, 5})
            ExpectFace(f0->faces[k], false, 0, 0, 1, 1);
        for (int k = 0; k < 6; ++k)
            ExpectFace(f1->faces[k], false, 0, 0, 1, 1);
        ExpectFace(f2->faces[0], true, 0, 0, 2, 3);
        // Left -5 plus width 10 gives right 5, and top 7 plus height 1 gives bottom 8.
        ExpectFace(f2->faces[5], true, -5, 7, 5, 8);
    }
    EXPECT_EQ(install.OpenFiles(), 0u);
}

TEST_F(SpwDataTest, RefusedLoadsLeaveTheObjectEmpty) {
    CSpwData data;
    ASSERT_TRUE(Load(data, SpwFileBytes(ThreeFrames())));
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
        bool window;
    };
    // The sprite file differs from a good animation in its first 8 bytes alone, so its refusal
    // comes from the signature.
    const Case cases[] = {
        {"no frames", SpwFileBytes({}), "C:\\Jet.spw", true},
        {"a sprite file", "SPRTARN " + SpwFileBytes(ThreeFrames()).substr(8), "C:\\Jet.spw", true},
        {"an empty file", "", "C:\\Jet.spw", true},
        {"a missing file", SpwFileBytes(ThreeFrames()), "C:\\Other.spw", true},
        {"no window", SpwFileBytes(ThreeFrames()), "C:\\Jet.spw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install.Add("Jet.spw", c.bytes);
        // The result is not checked. In the missing file and no window cases this load succeeds
        // and gives the next one something to clear; in the others the bytes are refused both
        // times.
        data.Load("C:\\Jet.spw", &window);
        EXPECT_FALSE(data.Load(c.name, c.window ? &window : nullptr));
        // Also the handle of a file that failed to open is given back.
        EXPECT_EQ(install.OpenFiles(), 0u);
        // Without a window, Load returns before it frees anything, so the animation loaded just
        // above stays and emptiness cannot be expected.
        if (c.window) {
            EXPECT_FALSE(data.HasFile());
            EXPECT_FALSE(data.HasFrameRecords());
            EXPECT_EQ(data.FrameCount(), 0);
            EXPECT_STREQ(data.FileName(), "");
        }
    }
    EXPECT_FALSE(data.Load(nullptr, &window));
    EXPECT_EQ(install.OpenFiles(), 0u);
}

// The file itself is good, so both refusals come from the missing item alone.
TEST_F(SpwDataTest, RecordsNeedThePanoramaItem) {
    install.Add("Jet.spw", SpwFileBytes(ThreeFrames()));
    CSpwData data;
    EXPECT_FALSE(data.SetWarp(nullptr));
    EXPECT_FALSE(data.Load("C:\\Jet.spw", &window));
    EXPECT_FALSE(data.BuildFrameRecord(0));
}

// Offsets of the layout in a file of ThreeFrames without palettes, from the start of the file.
struct Layout {
    // Counted from the start of the file: 8 bytes of signature, then 8 of flags and length.
    // CSpwData counts from behind the signature, where the same table is at 8.
    std::size_t table = 16;
    std::size_t Entry(int frame) const { return table + 4 * static_cast<std::size_t>(frame); }
    std::int32_t EntryValue(const std::string& f, int frame) const {
        // Copied in the host's byte order, which matches the file's on a little-endian machine.
        std::int32_t v = 0;
        std::memcpy(&v, f.data() + Entry(frame), 4);
        return v;
    }
    // An entry counts from the table, so the table's own offset is added to get a position in the
    // file.
    std::size_t Record(const std::string& f, int frame) const {
        return table + static_cast<std::size_t>(EntryValue(f, frame));
    }
};

void Put32(std::string& f, std::size_t at, std::int32_t value) {
    // Overwrites in place: the file keeps its size, and only the offset under test changes.
    std::memcpy(f.data() + at, &value, 4);
}

TEST_F(SpwDataTest, DamagedOffsetsFailTheLoadWithALogLine) {
    const std::string good = SpwFileBytes(ThreeFrames());
    const Layout layout;
    // From here on, size and table are in the loader's terms, without the 8 bytes of signature.
    const auto size = static_cast<std::int32_t>(good.size() - 8);
    const auto table = static_cast<std::int32_t>(layout.table - 8);
    struct Case {
        const char* what;
        std::size_t at;
        std::int32_t value;
        // The frame whose number the log line must name.
        int frame;
    };
    const std::size_t record2 = layout.Record(good, 2);
    const auto record2Data = static_cast<std::int32_t>(record2 - 8);
    // The values miss the bounds narrowly where they can. An entry of -8 - 4 lands at -4. A frame
    // record at size - 20 has room for 20 of its 24 bytes, and a picture at size - 4 for half of
    // its 8-byte header. Writing at record2 + 20 changes the offset of face 5, and at record2 + 8
    // that of face 2, which frame 2 does not paint in the good file.
    const Case cases[] = {
        {"table entry far beyond the data", layout.Entry(1), 0x7FFFFFF0, 1},
        {"table entry before the data", layout.Entry(1), -table - 4, 1},
        {"table entry at the most negative offset", layout.Entry(0), INT32_MIN, 0},
        {"frame record straddling the end", layout.Entry(2), size - table - 20, 2},
        {"face offset beyond the data", record2, 0x40000000, 2},
        {"face offset before the data", record2 + 20, -record2Data - 8, 2},
        {"picture header straddling the end", record2, size - record2Data - 4, 2},
        {"face offset at the most negative offset", record2 + 8, INT32_MIN, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        Put32(bad, c.at, c.value);
        CSceneLogCapture log;
        CSpwData data;
        EXPECT_FALSE(Load(data, bad));
        // Exactly one line: the load stops at the first damaged frame.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0], "Erreur ( CSpwData \\ BuildFrameRecord ) : Image " +
                                      std::to_string(c.frame) + " de l'animation C:\\Jet.spw endommagee !");
    }
}

TEST_F(SpwDataTest, EachNewDataTakesALibraryUseAndRebuildsTheCubeView) {
    install.Add("Jet.spw", SpwFileBytes(ThreeFrames()));
    AimPanoramaCamera(0);
    const std::int32_t centre[2] = {400, 300};
    // Picks the texel under the screen's centre, which lies in the middle of a face. Its x is half
    // the face size the view was built with, so it shows which size is in force.
    auto centreTexel = [&] { return GetCubeView().Pick(&GetPanoramaCamera(), centre).x; };

    // No cube yet: the large-screen layout's faces of 1024.
    auto first = std::make_unique<CSpwData>();
    first->SetWarp(&warp);
    ASSERT_TRUE(first->Load("C:\\Jet.spw", &window));
    EXPECT_EQ(centreTexel(), 512);
    EXPECT_EQ(Spr_GetUseCount(), 1);
    // A later load of the same object neither takes a use nor rebuilds the view.
    RebuildCubeView(200);
    ASSERT_TRUE(first->Load("C:\\Jet.spw", &window));
    // Half of 200. A rebuild by this load would have brought back 512.
    EXPECT_EQ(centreTexel(), 100);
    EXPECT_EQ(Spr_GetUseCount(), 1);

    // The view follows the faces of the cube loaded.
    MakePanoramaFaces(64);
    CSpwData second;
    second.SetWarp(&warp);
    ASSERT_TRUE(second.Load("C:\\Jet.spw", &window));
    // Half of the 64-pixel faces: a new object rebuilds the view even though the library is
    // already in use.
    EXPECT_EQ(centreTexel(), 32);
    EXPECT_EQ(Spr_GetUseCount(), 2);
    // The second load leaves the first object's own data alone.
    EXPECT_EQ(first->FrameCount(), 3);
    first.reset();
    EXPECT_EQ(Spr_GetUseCount(), 1);
    // The library stays for the other user.
    EXPECT_EQ(Spr_GetNb(second.FileData()), 3);
}

TEST_F(SpwDataTest, OpenHookOpensThroughTheFileManager) {
    // The signature alone is enough, because the hook opens the file and reads nothing.
    install.Add("Jet.spw", "SPWTARN ");
    const int handle = CSpwData::SpriteFileOpen("C:\\Jet.spw", &install.files);
    EXPECT_NE(handle, 0);
    // A successful open hands the handle to the caller, who must close it.
    install.files.Close(handle);
    EXPECT_EQ(CSpwData::SpriteFileOpen("C:\\None.spw", &install.files), 0);
    EXPECT_EQ(install.OpenFiles(), 0u) << "a failed open gives its handle back";
    EXPECT_EQ(CSpwData::SpriteFileOpen("C:\\Jet.spw", nullptr), 0);
}

} // namespace
