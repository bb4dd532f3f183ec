/*
 * Checks the panorama item from cube file to drawn pixels: loading into the live and clean faces,
 * turning by the mouse, smooth moves and drawing with the renderer of each processor kind. Cubes
 * are built in memory, installed under a file name and read back through the item. Faces,
 * settings, camera and target node are shared between items, so the fixture resets them around
 * each test. Turning tests place the fake mouse and call Update with times in milliseconds; the
 * first call only sets the starting time, so a turn needs a second. Update moves the target node
 * and the camera follows it, while drawing tests orient the camera directly.
 */
#include "scene/items/WarpItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "media/imagefile/CubeImageFile.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/ItemRecord.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/level/Scene.h"
#include "scene/warp/CubeMesh.h"
#include "scene/warp/WarpRenderer.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/level/LevelWriter.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// File face i is red (40 i + 20) with green across and blue down: smooth, so that JPEG keeps it.
std::string MakeCube(int n, int corruptFace = -1, int headerWidth = -1) {
    CCubeFileWriter writer;
    // The header can claim a size other than that of the encoded faces, so a size check can be
    // tested without encoding huge images.
    writer.width = static_cast<std::uint16_t>(headerWidth > 0 ? headerWidth : n);
    writer.height = static_cast<std::uint16_t>(headerWidth > 0 ? headerWidth : n);
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * n * 3);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * n + x) * 3];
                p[0] = static_cast<std::uint8_t>(40 * i + 20);
                p[1] = static_cast<std::uint8_t>(x * 255 / n);
                p[2] = static_cast<std::uint8_t>(y * 255 / n);
            }
        }
        CJpegWriteOptions options;
        // Top quality keeps the decoded colours close enough to compare with the formula above to
        // within one 5-bit step.
        options.quality = 100;
        std::string jpeg = EncodeJpeg(rgb.data(), n, n, 3, options);
        // The replacement has the same length as the JPEG, so the file's layout stays right and
        // only the decoding of this face can fail.
        if (i == corruptFace)
            jpeg = std::string(jpeg.size(), '\x5A');
        writer.SetFace(i, jpeg);
    }
    return writer.Build();
}

// Six faces of fine detail everywhere, from `seed`.
std::string BusyCube(int n, unsigned seed, int corruptFace = -1) {
    CCubeFileWriter writer;
    writer.width = static_cast<std::uint16_t>(n);
    writer.height = static_cast<std::uint16_t>(n);
    // The state runs on from face to face, so the six faces differ, while the same seed gives the
    // same cube again.
    std::uint32_t state = seed;
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * n * 3);
        for (std::uint8_t& b : rgb) {
            // A linear congruential step that relies on unsigned 32-bit wraparound. The byte is
            // taken from bits 16 to 23 because the low bits of such a generator repeat after short
            // periods.
            state = state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(state >> 16);
        }
        CJpegWriteOptions options;
        options.quality = 90;
        std::string jpeg = EncodeJpeg(rgb.data(), n, n, 3, options);
        // Half a stream still begins as a valid JPEG, so the decoder gets started on the face
        // before it runs out of data.
        if (i == corruptFace)
            jpeg.resize(jpeg.size() / 2);
        writer.SetFace(i, jpeg);
    }
    return writer.Build();
}

// The top five bits of an R5G6B5 pixel, 0 to 31. A source red of 60 comes out as 60 >> 3 = 7.
int Red(std::uint16_t pixel) {
    return pixel >> 11;
}

// Shared setup for the panorama tests. The services and installed files are members, so they exist
// before SetUp and are still there when TearDown resets the panorama.
class WarpItemTest : public ::testing::Test {
protected:
    void SetUp() override { CWarpItem::ResetPanorama(); }
    void TearDown() override {
        CWarpItem::ResetPanorama();
        ResetItemTypeRegistry();
    }

    // A panorama over 800 x 600, loaded from the cube installed as "a.cub".
    std::unique_ptr<CWarpItem> Load(const std::string& cube) {
        install.Add("a.cub", cube);
        auto item = std::make_unique<CWarpItem>();
        CPixelFormat format = CPixelFormat().FromId(PixelFormatId::R5G6B5);
        // A failed Create becomes a null pointer, which lets a test check a refused cube in one
        // expression.
        if (!item->Create("pano", "C:\\a.cub", 0, 0, 800, 600, &format))
            return nullptr;
        return item;
    }

    // Copies of the twelve faces' pixels.
    std::vector<std::uint8_t> FaceBytes() {
        std::vector<std::uint8_t> bytes;
        // Live faces come first, then the clean ones, so comparing two results covers both sets at
        // once.
        for (auto* set : {&GetFaceImages(), &GetCleanFaceImages()}) {
            for (CMipmapImage& face : *set) {
                // Copies width * 2 bytes a row, two for each 16-bit pixel, and leaves out the
                // padding between width and pitch.
                for (std::uint32_t y = 0; y < face.height; ++y)
                    bytes.insert(bytes.end(), face.Row(y), face.Row(y) + face.width * 2);
            }
        }
        return bytes;
    }

    // Turns a node by yaw about the vertical combined with pitch about the x axis, relative to the
    // scene root. Positive pitch looks up, which is towards negative y here. It serves both the
    // target node, which Update follows, and the camera, which Draw uses.
    void Orient(CSceneNode& node, float yawDegrees, float pitchDegrees) {
        CQuaternion yaw;
        yaw.FromAxisAngle(CVector3(0, 1, 0), yawDegrees * kPi / 180.0f);
        CQuaternion pitch;
        pitch.FromAxisAngle(CVector3(1, 0, 0), pitchDegrees * kPi / 180.0f);
        CQuaternion q;
        // The product is written to the first argument. The order of the factors matters: swapped,
        // the pitch would no longer turn about the yawed view's own sideways axis.
        yaw.Multiply(q, pitch);
        node.SetOrientation(SceneRoot(), q);
    }

    CFakeSceneServices services;
    CSceneDataInstall install;
};

// --- Type functions ---

TEST_F(WarpItemTest, RecordRoundTripsAndCreaterRegistersThePanorama) {
    // Starts from an empty registry, so the entry looked up below must come from this Register
    // call.
    ResetItemTypeRegistry();
    ASSERT_TRUE(CWarpItem::Register());
    EXPECT_EQ(ItemTypeRegistry().at("CWarpItem").recordSize, 32);
    CLevelBytes out;
    // The record goes through the level writer and back through LoadRecord, so writer and reader
    // must agree on its layout.
    WriteItem(out, WarpItem("pano", "C:\\a.cub"));
    install.Add("pano.lvl", out.Bytes());
    install.Add("a.cub", MakeCube(64));
    int handle = 0;
    ASSERT_TRUE(install.files.Open(&handle, "C:\\pano.lvl", "rb"));
    CItemRecord entry;
    ASSERT_TRUE(CItem::LoadRecord(handle, &entry));
    const auto* rec = static_cast<const WarpItemRecord*>(entry.typeRecord);
    EXPECT_EQ(rec->itemName, "pano");
    EXPECT_EQ(rec->cubeFile, "C:\\a.cub");

    CScene scene;
    // Creater hands back a raw pointer that the caller owns. The scene is declared first, so it
    // outlives the item it points to.
    std::unique_ptr<CWarpItem> item(CWarpItem::Creater(rec, &scene));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(scene.GetPanoramaItem(), item.get());
    EXPECT_EQ(item->GetWidth(), 800);
    EXPECT_EQ(item->GetHeight(), 600);
    EXPECT_EQ(item->GetKind(), CItem::kKindPanorama);
    // With no SetCursorIds call these are the default ids: 0 for the centre and 8 for down and
    // right.
    EXPECT_EQ(item->GetCursorId(CWarpItem::kDownRight), 8);
    EXPECT_EQ(item->GetCursorId(CWarpItem::kCentre), 0);
    EXPECT_TRUE(item->GetNotify());
    // Half of the 800 pixel width: creating the item also sets up the shared camera.
    EXPECT_FLOAT_EQ(GetPanoramaCamera().m_centerX, 400.0f);
    EXPECT_FLOAT_EQ(GetPanoramaCamera().m_near, 1.5f);

    // A cube that cannot be opened makes Creater return null instead of a half-built item.
    WarpItemRecord missing{"pano", "C:\\none.cub"};
    EXPECT_EQ(CWarpItem::Creater(&missing, &scene), nullptr);
    install.files.Close(handle);
}

// --- Loading cubes ---

TEST_F(WarpItemTest, FileFacesLandInTheirSlotsInTheDisplayFormat) {
    auto item = Load(MakeCube(64));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(CWarpItem::Settings().firstCube);
    for (int i = 0; i < 6; ++i) {
        // The order of faces in the file differs from the order of slots in memory, so
        // expectations kept by file face must go through this mapping.
        const int slot = CubeFileFaceSlot(i);
        CMipmapImage& face = GetFaceImages()[static_cast<std::size_t>(slot)];
        ASSERT_EQ(face.width, 64u);
        EXPECT_EQ(face.pitch, 96) << "a pitch of W + 32";
        EXPECT_EQ(face.format.GetId(), PixelFormatId::R5G6B5);
        // Row gives a byte pointer, so column 32 lies 32 * 2 bytes in. This is the middle texel,
        // away from the face's edges.
        const auto pixel = *reinterpret_cast<const std::uint16_t*>(face.Row(32) + 32 * 2);
        // File face 3, for example, has red 140 and should read 140 >> 3 = 17; the tolerance of 1
        // absorbs the JPEG loss.
        EXPECT_NEAR(Red(pixel), (40 * i + 20) >> 3, 1) << "file face " << i;
        EXPECT_EQ(
            std::memcmp(face.Row(0), GetCleanFaceImages()[static_cast<std::size_t>(slot)].Row(0), 64 * 2), 0);
    }
    // Loading a 64 texel cube also sets the mesh's texture coordinates: this corner sits one texel
    // in from the edge, at 1/64.
    EXPECT_EQ(GetCubeMesh().FaceTexCoord(0, 0).u, 1.0f / 64.0f);
    EXPECT_EQ(install.OpenFiles(), 0u);
}

// Each face is decoded and converted a band of rows at a time into blocks reused from load to load:
// every pixel is the whole face's decode converted to the display's format, the 32 pixels past each
// row stay 0, the clean faces match, and a load that fails half-way leaves nothing of itself behind.
TEST_F(WarpItemTest, FacesHoldTheWholeDecodeConvertedAtEveryLoad) {
    // 70 is 8 * 8 + 6, so the last JPEG blocks across and down are only partly used, a case that a
    // multiple of 8 would miss.
    constexpr int kSide = 70;
    // Per slot, the 16-bit pixels the plain route gives: the whole face decoded, then each pixel's
    // channels cut to 5, 6 and 5 bits.
    const auto expectedFaces = [this](const std::string& cube) {
        install.Add("expected.cub", cube);
        std::vector<std::vector<std::uint16_t>> faces(6);
        CCubeImageFile file;
        file.CheckVersion(CImageFile::kVersion);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(file.OpenRead("C:\\expected.cub"));
        file.SetRgbOrder(true);
        std::vector<std::uint8_t> bgr(kSide * kSide * 3);
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(file.ReadFace(bgr.data()));
            // ReadFace delivers the faces one after another in file order; they are stored by slot
            // so that they line up with the face arrays.
            auto& face = faces[static_cast<std::size_t>(CubeFileFaceSlot(i))];
            // The third byte of a triple fills the red field and the first the blue. Bytes 40,
            // 100, 200 give 25 << 11 | 25 << 5 | 5 = 0xCB25.
            for (std::size_t k = 0; k < bgr.size(); k += 3)
                face.push_back(static_cast<std::uint16_t>((bgr[k + 2] >> 3) << 11 | (bgr[k + 1] >> 2) << 5 |
                                                          bgr[k] >> 3));
        }
        file.Close();
        return faces;
    };
    // Returns nothing, as ASSERT requires. A failed ASSERT leaves just this lambda at the first
    // bad pixel, which avoids thousands of messages, and the test goes on.
    const auto check = [](const std::vector<std::vector<std::uint16_t>>& expected, const char* what) {
        for (auto* set : {&GetFaceImages(), &GetCleanFaceImages()}) {
            for (std::size_t slot = 0; slot < 6; ++slot) {
                CMipmapImage& face = (*set)[slot];
                ASSERT_EQ(face.width, static_cast<std::uint32_t>(kSide));
                ASSERT_EQ(face.pitch, kSide + 32);
                for (int y = 0; y < kSide; ++y) {
                    const auto* row = reinterpret_cast<const std::uint16_t*>(face.Row(y));
                    // Runs past the width to the full pitch of 70 + 32 = 102 pixels, so data
                    // spilled into the padding is caught as well.
                    for (int x = 0; x < kSide + 32; ++x) {
                        const std::uint16_t want =
                            x < kSide ? expected[slot][static_cast<std::size_t>(y * kSide + x)] : 0;
                        ASSERT_EQ(row[x], want) << what << ", slot " << slot << " x " << x << " y " << y
                                                << (set == &GetFaceImages() ? " (live)" : " (clean)");
                    }
                }
            }
        }
    };
    const std::string first = BusyCube(kSide, 1);
    const std::string second = BusyCube(kSide, 2);
    const auto firstFaces = expectedFaces(first);
    const auto secondFaces = expectedFaces(second);
    // The returned item is destroyed at once, yet the faces are checked afterwards: they belong to
    // the shared panorama, not to the item.
    ASSERT_NE(Load(first), nullptr);
    check(firstFaces, "first load");
    // Loads over the first cube without a reset, so a pixel that is not rewritten would show up as
    // one from the first.
    ASSERT_NE(Load(second), nullptr);
    check(secondFaces, "second load");
    {
        CSceneLogCapture log;
        // Face 4 is the cut one, so faces 0 to 3 decode properly first. A loader that wrote them
        // straight into the shared faces would fail the next check.
        EXPECT_EQ(Load(BusyCube(kSide, 3, 4)), nullptr);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    check(secondFaces, "after a load that failed");
    // Loading after a failure must work as usual, with no remains of the broken cube in the reused
    // blocks.
    ASSERT_NE(Load(first), nullptr);
    check(firstFaces, "the first cube again");
}

TEST_F(WarpItemTest, FailingCubesLeaveTheFacesAsTheyWere) {
    // The first cube sets the size, 64, which the 32 pixel cube below then contradicts.
    ASSERT_NE(Load(MakeCube(64)), nullptr);
    const std::vector<std::uint8_t> before = FaceBytes();
    struct Case {
        const char* what;
        std::string cube;
    };
    const Case cases[] = {
        {"another size", MakeCube(32)},
        {"a corrupt face", MakeCube(64, 3)},
        {"a missing file", ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the count of one log line refers to that failure alone.
        CSceneLogCapture log;
        // An empty cube stands for the missing file: nothing is installed and Create gets a name
        // that does not exist.
        if (c.cube.empty()) {
            auto item = std::make_unique<CWarpItem>();
            CPixelFormat format = CPixelFormat().FromId(PixelFormatId::R5G6B5);
            EXPECT_FALSE(item->Create("pano", "C:\\none.cub", 0, 0, 800, 600, &format));
        } else {
            EXPECT_EQ(Load(c.cube), nullptr) << c.what;
        }
        EXPECT_EQ(log.Lines().size(), 1u) << c.what;
        // Compares the live and the clean faces, so a failed load may alter neither set.
        EXPECT_EQ(FaceBytes(), before) << c.what;
    }
}

TEST_F(WarpItemTest, FacesOverTenTwentyFourTexelsAreRefused) {
    CSceneLogCapture log;
    // The faces are really 16 x 16 and only the header says 2048, so the refusal has to come from
    // the header's size.
    EXPECT_EQ(Load(MakeCube(16, -1, 2048)), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("CWarpItem"), std::string::npos);
    // A refused cube does not count as the first one.
    EXPECT_TRUE(CWarpItem::Settings().firstCube);
}

TEST_F(WarpItemTest, ReleaseFacesOnlyAfterACube) {
    // Calling this before a cube has been loaded must do no harm; the load that follows has to
    // succeed.
    CWarpItem::ReleaseFaces();
    ASSERT_NE(Load(MakeCube(16)), nullptr);
    CWarpItem::ReleaseFaces();
    // One live and one clean face are sampled, which shows that both sets are released.
    EXPECT_EQ(GetFaceImages()[0].pixels, nullptr);
    EXPECT_EQ(GetCleanFaceImages()[5].pixels, nullptr);
}

// --- Turning by the mouse ---

TEST_F(WarpItemTest, MouseRegionsGiveOffsetsStepsAndCursors) {
    // Offsets are measured from the nearest edge of the dead zone: x = 600 gives 600 - 490 = 110
    // and x = 10 gives 10 - 150 = -140. Inside the zone they are 0.
    struct Case {
        int x, y;
        float offsetX, offsetY;
        int cursor;
    };
    // Dead zone 150, 100, 490, 380; edges count as inside.
    const Case cases[] = {
        {0, 240, -150, 0, 3},   {639, 240, 149, 0, 4},  {150, 100, 0, 0, 0},  {490, 380, 0, 0, 0},
        {149, 99, -1, -1, 5},   {320, 50, 0, -50, 1},   {320, 479, 0, 99, 2}, {600, 450, 110, 70, 8},
        {10, 470, -140, 90, 7}, {600, 10, 110, -90, 6},
    };
    // The full step for the 100 ms between the two updates: a quarter turn per second gives about
    // 0.157 radians. It is scaled by offset / 150 across and offset / 100 down, so x = 639 reaches
    // 149/150 of it.
    const float a = kPi * 0.5f * 100 * 0.001f;
    for (const Case& c : cases) {
        // The previous case turned the shared target and camera, so each case starts again from
        // the reset state.
        CWarpItem::ResetPanorama();
        CWarpItem item;
        // Centre, up, down, left, right, then up-left, up-right, down-left and down-right, as the
        // cases show.
        item.SetCursorIds(0, 1, 2, 3, 4, 5, 6, 7, 8);
        services.mouseX = c.x;
        services.mouseY = c.y;
        // No case expects -1, so a cursor that was not set at all is noticed.
        services.currentCursor = -1;
        // The first update has no earlier time to measure from; the second sees 100 ms.
        item.Update(1000);
        item.Update(1100);
        EXPECT_EQ(item.GetMouseOffsetX(), c.offsetX) << c.x << "," << c.y;
        EXPECT_EQ(item.GetMouseOffsetY(), c.offsetY) << c.x << "," << c.y;
        EXPECT_EQ(services.currentCursor, c.cursor) << c.x << "," << c.y;
        if (c.cursor != 0) {
            EXPECT_FLOAT_EQ(item.GetYawStep(), a / 150 * c.offsetX) << c.x << "," << c.y;
            EXPECT_FLOAT_EQ(item.GetPitchStep(), a / 100 * c.offsetY) << c.x << "," << c.y;
        }
    }
}

TEST_F(WarpItemTest, FullDeflectionTurnsAQuarterTurnPerSecondToTheRight) {
    CWarpItem item;
    services.mouseX = 0;
    item.Update(0);
    item.Update(100);
    EXPECT_FLOAT_EQ(item.GetYawStep(), -kPi * 0.05f);
    // The target turned by the step about the vertical; the view went half way.
    CQuaternion target;
    GetTargetNode().GetOrientation(target, SceneRoot());
    // A turn by an angle about the y axis has sin(angle / 2) as its quaternion's y, hence twice
    // the arcsine.
    EXPECT_NEAR(2.0f * std::asin(target.y), -kPi * 0.05f, 1e-5f);
    CQuaternion shown;
    GetPanoramaCamera().m_node.GetOrientation(shown, SceneRoot());
    // The camera covers half of the remaining way to the target in one update, so it shows half
    // the step.
    EXPECT_NEAR(2.0f * std::asin(shown.y), -kPi * 0.025f, 1e-5f);
}

TEST_F(WarpItemTest, FirstUpdateShowsTheCursorAndConverges) {
    CWarpItem item;
    item.SetCursorIds(0, 1, 2, 3, 4, 5, 6, 7, 8);
    // Moves the target away from the camera, so that following it can be told apart from turning
    // by the mouse.
    Orient(GetTargetNode(), 40, 0);
    services.mouseX = 0;
    // The time of 5000 must not be taken as 5000 ms elapsed: the steps stay 0 although the mouse
    // is at the left edge.
    item.Update(5000);
    EXPECT_EQ(item.GetYawStep(), 0.0f);
    EXPECT_EQ(item.GetPitchStep(), 0.0f);
    EXPECT_EQ(services.currentCursor, 3);
    CQuaternion shown;
    GetPanoramaCamera().m_node.GetOrientation(shown, SceneRoot());
    // Half of the 40 degrees between camera and target.
    EXPECT_NEAR(2.0f * std::asin(shown.y), 20.0f * kPi / 180.0f, 1e-5f);
}

TEST_F(WarpItemTest, OutsideTheCameraScreenNothingChanges) {
    CWarpItem item;
    services.mouseX = 0;
    services.mouseY = 240;
    item.Update(0);
    item.Update(100);
    CQuaternion before;
    GetPanoramaCamera().m_node.GetOrientation(before, SceneRoot());
    // Left, top, right and bottom, with the edges inside: row 399 still belongs to the screen, and
    // y = 400 is the first row outside.
    const std::int32_t screen[4] = {0, 0, 639, 399};
    CWarpItem::SetCameraScreen(screen);
    services.calls.clear();
    services.mouseY = 400;
    item.Update(200);
    EXPECT_TRUE(services.CallsStartingWith("SetCurrentCursor").empty());
    CQuaternion after;
    GetPanoramaCamera().m_node.GetOrientation(after, SceneRoot());
    // The camera was still only half way to its target, so an update that went on following would
    // have changed this value.
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(item.GetMouseOffsetX(), -150.0f) << "the offsets of the last turning update stay";
}

TEST_F(WarpItemTest, HiddenCursorOrLockedCameraShowsTheCentreCursorOnly) {
    // The first pass has a hidden cursor and a free camera, the second a visible cursor and a
    // locked camera, so either condition must be enough by itself.
    for (bool hidden : {true, false}) {
        CWarpItem::ResetPanorama();
        CWarpItem item;
        // The centre gets id 9 here, so it cannot be confused with a direction, and the cursor
        // count is set to 10 because an id must be below it.
        item.SetCursorIds(9, 1, 2, 3, 4, 5, 6, 7, 8);
        services.cursorCount = 10;
        services.cursorVisible = !hidden;
        CWarpItem::LockCamera(!hidden);
        services.mouseX = 0;
        item.Update(0);
        item.Update(100);
        EXPECT_EQ(services.currentCursor, 9);
        EXPECT_EQ(item.GetYawStep(), 0.0f);
    }
}

TEST_F(WarpItemTest, CursorGoesToTheScriptOrToTheGame) {
    CWarpItem item;
    item.SetCursorIds(0, 1, 2, 3, 4, 5, 6, 7, 8);
    services.mouseX = 0;
    services.cursorCount = 3;
    item.Update(0);
    EXPECT_EQ(services.currentCursor, -1) << "id 3 is not below the cursor count";
    services.cursorCount = 4;
    item.Update(10);
    EXPECT_EQ(services.currentCursor, 3);

    item.Create("pano", 0, 0, 800, 600);
    item.SetScriptId(7);
    // With a script id and notification on, the cursor change goes out as an action message ending
    // in cursor id 3, in place of the direct call.
    item.SetNotify(true, nullptr);
    services.calls.clear();
    item.Update(20);
    EXPECT_EQ(services.CallsStartingWith("ActionNotify"),
              std::vector<std::string>{"ActionNotify 7 pano SetCursor 0 3"});
    EXPECT_TRUE(services.CallsStartingWith("SetCurrentCursor").empty());
}

TEST_F(WarpItemTest, FilteringFollowsTheBlurOptionAndTheTurningSpeed) {
    struct Case {
        const char* option; // null: no value
        int x, y;
        bool blurOn;
    };
    // Without an option, filtering stays on while the two offsets' magnitudes add up to 60 at
    // most: (110, 80) gives 40 + 20 = 60, and (109, 80) gives 61 and turns it off. With 1 or 10 it
    // stays on even at full deflection, and with 0 it is off even at rest.
    const Case cases[] = {
        {nullptr, 320, 240, true}, {nullptr, 0, 240, false}, {nullptr, 100, 240, true},
        {nullptr, 89, 240, false}, {nullptr, 110, 80, true}, {nullptr, 109, 80, false},
        {"1", 0, 240, true},       {"1", 320, 240, true},    {"0", 320, 240, false},
        {"yes", 0, 240, false},    {"10", 0, 240, true},
    };
    for (const Case& c : cases) {
        CWarpItem::ResetPanorama();
        services.memoVars.clear();
        if (c.option)
            services.memoVars.push_back({"BLUR", c.option});
        CWarpItem item;
        EXPECT_EQ(item.HasBlurOption(), c.option != nullptr);
        services.mouseX = c.x;
        services.mouseY = c.y;
        item.Update(0);
        item.Update(16);
        EXPECT_EQ(CWarpItem::Settings().blurOn, c.blurOn)
            << (c.option ? c.option : "none") << " " << c.x << "," << c.y;
    }
}

TEST_F(WarpItemTest, PitchingPastStraightUpSnapsToIt) {
    CWarpItem item;
    Orient(GetTargetNode(), 30, 80);
    services.mouseX = 320;
    services.mouseY = 0;
    item.Update(0);
    item.Update(200); // 18 degrees more: past straight up
    CQuaternion target;
    GetTargetNode().GetOrientation(target, SceneRoot());
    CVector3 forward;
    CQuaternion::Rotate(forward, target, CVector3(0, 0, 1));
    // Up is negative y, so a forward vector with y = -1 looks straight up. Unclamped, 80 + 18 = 98
    // degrees would have tipped the view over backwards.
    EXPECT_NEAR(forward.y, -1.0f, 1e-5f);
    EXPECT_EQ(item.GetMouseOffsetY(), 0.0f);
    EXPECT_TRUE(CWarpItem::Settings().blurOn) << "no vertical offset counts for the filtering";

    // And the same looking down.
    Orient(GetTargetNode(), -50, -85);
    services.mouseY = 479;
    // Another 200 ms at offset 99 is about 17.8 degrees, which would carry -85 past straight down.
    item.Update(400);
    GetTargetNode().GetOrientation(target, SceneRoot());
    CQuaternion::Rotate(forward, target, CVector3(0, 0, 1));
    EXPECT_NEAR(forward.y, 1.0f, 1e-5f);
}

// --- Smooth moves ---

TEST_F(WarpItemTest, SmoothTimeBelowOneIsRefused) {
    EXPECT_FALSE(CWarpItem::SetTimeSmoothView(0));
    EXPECT_FALSE(CWarpItem::SetTimeSmoothView(-5));
    // A refused value leaves the default of 1000 in place.
    EXPECT_EQ(CWarpItem::Settings().smoothTime, 1000);
    EXPECT_TRUE(CWarpItem::SetTimeSmoothView(1));
    EXPECT_EQ(CWarpItem::Settings().smoothTime, 1);
}

TEST_F(WarpItemTest, SmoothMoveEndsAtTheViewAndNotifiesOnce) {
    struct Case {
        int smoothTime;
        int step;
        int updates; // until the end
    };
    // The number of updates is the smooth time divided by the step, rounded up: 1000 / 300 needs
    // 4, and the last one overshoots to 1200 but must still end exactly at the view.
    const Case cases[] = {{1, 16, 1}, {1000, 100, 10}, {1000, 300, 4}};
    for (const Case& c : cases) {
        CWarpItem::ResetPanorama();
        ASSERT_TRUE(CWarpItem::SetTimeSmoothView(c.smoothTime));
        CWarpItem item;
        item.Create("pano", 0, 0, 800, 600);
        item.SetScriptId(4);
        item.SetNotify(true, nullptr);
        // Fixes the starting time, so that the move's first update counts one step.
        item.Update(0);
        PanoramaView view;
        view.orientation.FromAxisAngle(CVector3(0.3f, 1.0f, 0.1f), 2.5f);
        view.translation = CVector3(1, 2, 3);
        view.fieldOfView = 1.0f;
        item.StartSmoothMove(view);
        // Drops the cursor message which the first update may have sent, leaving those of the
        // move.
        services.calls.clear();
        int time = 0;
        for (int i = 0; i < c.updates; ++i) {
            EXPECT_TRUE(item.IsSmoothMoving());
            time += c.step;
            item.Update(time);
        }
        EXPECT_FALSE(item.IsSmoothMoving());
        CQuaternion shown;
        GetPanoramaCamera().m_node.GetOrientation(shown, SceneRoot());
        // A quaternion and its negative are the same rotation, so the size of the dot product is
        // compared with 1 and its sign ignored.
        const float dot = shown.x * view.orientation.x + shown.y * view.orientation.y +
                          shown.z * view.orientation.z + shown.w * view.orientation.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << "smooth time " << c.smoothTime << " step " << c.step;
        CVector3 position;
        GetTargetNode().GetPosition(position, SceneRoot());
        EXPECT_EQ(position.z, 3.0f);
        EXPECT_FLOAT_EQ(GetPanoramaCamera().m_fieldOfView, 1.0f);
        EXPECT_EQ(services.CallsStartingWith("ActionNotify"),
                  std::vector<std::string>{"ActionNotify 4 pano SmoothView 0 1"})
            << "no cursor during the move";
        item.Update(time + c.step);
        // Counted by prefix because cursor messages may be sent again once the move is over; the
        // end message itself must not repeat.
        EXPECT_EQ(services.CallsStartingWith("ActionNotify 4 pano SmoothView").size(), 1u);
    }
}

TEST_F(WarpItemTest, SmoothMoveWithoutAScriptSendsNothing) {
    ASSERT_TRUE(CWarpItem::SetTimeSmoothView(1));
    CWarpItem item;
    item.Create("pano", 0, 0, 800, 600);
    // Notification is on but no script id has been set, so the move has to finish without a
    // message.
    item.SetNotify(true, nullptr);
    item.Update(0);
    item.StartSmoothMove(PanoramaView{});
    item.Update(10);
    EXPECT_FALSE(item.IsSmoothMoving());
    EXPECT_TRUE(services.CallsStartingWith("ActionNotify").empty());
}

// --- Drawing ---

class WarpItemDrawTest : public WarpItemTest {
protected:
    // Its red field is 20, which lies between the cube's levels 17 and 22, so a drawn pixel is not
    // mistaken for an untouched one.
    static constexpr std::uint16_t kSentinel = 0xA5A5;

    // Fills the surface with the sentinel, draws, and returns a copy of the pixels. The copy lets
    // a frame be kept for comparison while the same surface takes the next one.
    std::vector<std::uint16_t> DrawFrame(CWarpItem& item, CMemorySurface& surface) {
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                surface.Put(x, y, kSentinel);
        item.Draw(&surface, false);
        std::vector<std::uint16_t> frame(800 * 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                frame[static_cast<std::size_t>(y * 800 + x)] = surface.At(x, y);
        return frame;
    }
};

TEST_F(WarpItemDrawTest, TheCubeFillsTheScreenAtEveryOrientation) {
    auto item = Load(MakeCube(512));
    ASSERT_NE(item, nullptr);
    // Names the kind outright, so the result does not depend on the processor that runs the test.
    CWarpRenderer portable(WarpCpuKind::C);
    GetCubeMesh().SetRenderer(&portable);
    CMemorySurface surface(800, 600, 800, PixelFormatId::R5G6B5);
    struct Orientation {
        float yaw, pitch;
        int centreSlot; // -1: not straight at a face
    };
    // Straight views of the six slots come first, then three slanted ones that bring several faces
    // or a near-vertical view into play.
    const Orientation orientations[] = {{0, 0, 0},    {90, 0, 5},      {180, 0, 1},
                                        {-90, 0, 4},  {0, 90, 2},      {0, -90, 3},
                                        {35, 20, -1}, {-140, -60, -1}, {75, 89.9f, -1}};
    for (const Orientation& o : orientations) {
        Orient(GetPanoramaCamera().m_node, o.yaw, o.pitch);
        const std::vector<std::uint16_t> frame = DrawFrame(*item, surface);
        int sentinels = 0;
        for (std::uint16_t pixel : frame)
            sentinels += pixel == kSentinel;
        EXPECT_EQ(sentinels, 0) << "yaw " << o.yaw << " pitch " << o.pitch;
        if (o.centreSlot >= 0) {
            CMipmapImage& face = GetFaceImages()[static_cast<std::size_t>(o.centreSlot)];
            // Looking straight at a face, the screen's centre (400, 300) must show the face's
            // middle texel (256, 256) exactly.
            const auto texel = *reinterpret_cast<const std::uint16_t*>(face.Row(256) + 256 * 2);
            EXPECT_EQ(frame[300 * 800 + 400], texel) << "yaw " << o.yaw << " pitch " << o.pitch;
        }
    }
    EXPECT_EQ(surface.locks, surface.unlocks);
    EXPECT_EQ(surface.locks, static_cast<int>(std::size(orientations)));
}

TEST_F(WarpItemDrawTest, EveryProcessorKindDrawsThePortablePicture) {
    auto item = Load(MakeCube(512));
    ASSERT_NE(item, nullptr);
    // Not all kinds respond to filtering, so it is turned off to give them the same picture to
    // draw.
    CWarpItem::Settings().blurOn = false;
    CMemorySurface surface(800, 600, 800, PixelFormatId::R5G6B5);
    Orient(GetPanoramaCamera().m_node, 35, 25);
    CWarpRenderer portable(WarpCpuKind::C);
    GetCubeMesh().SetRenderer(&portable);
    const std::vector<std::uint16_t> reference = DrawFrame(*item, surface);
    // One step in the 5-bit red and blue and two in the 6-bit green, which is about the same share
    // of each channel's range.
    auto close = [](std::uint16_t a, std::uint16_t b) {
        return std::abs((a >> 11) - (b >> 11)) <= 1 && std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) <= 2 &&
               std::abs((a & 31) - (b & 31)) <= 1;
    };
    for (WarpCpuKind kind : {WarpCpuKind::P5, WarpCpuKind::MMX, WarpCpuKind::PII, WarpCpuKind::K63D,
                             WarpCpuKind::K7, WarpCpuKind::PIV}) {
        CWarpRenderer renderer(kind);
        // Must happen before the draw: the mesh would otherwise still refer to the previous pass's
        // renderer, which no longer exists.
        GetCubeMesh().SetRenderer(&renderer);
        const std::vector<std::uint16_t> frame = DrawFrame(*item, surface);
        int far = 0;
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                const std::uint16_t pixel = frame[static_cast<std::size_t>(y * 800 + x)];
                bool matched = false;
                // Looks through the 3 x 3 neighbourhood in the reference, clipped at the screen's
                // edges, because kinds may round a texture position or an edge differently by one
                // pixel.
                for (int dy = -1; dy <= 1 && !matched; ++dy)
                    for (int dx = -1; dx <= 1 && !matched; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx >= 0 && nx < 800 && ny >= 0 && ny < 600)
                            matched = close(pixel, reference[static_cast<std::size_t>(ny * 800 + nx)]);
                    }
                // Counts the pixels with no close neighbour; a single one fails the kind.
                far += !matched;
            }
        }
        EXPECT_EQ(far, 0) << "kind " << static_cast<int>(kind);
    }
}

} // namespace
