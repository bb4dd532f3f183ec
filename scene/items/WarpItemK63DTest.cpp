// The panorama drawn by the K6-3D routines, with the kind forced through the environment as a user
// would force it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/items/WarpItem.h"
#include "scene/warp/CubeMesh.h"
#include "scene/warp/WarpK63D.h"
#include "scene/warp/WarpRenderer.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Read as R5G6B5, this value has red 20 (0xA5A5 >> 11). The cube's six red levels become 2, 7, 12,
// 17, 22 and 27, so a drawn pixel stays well clear of it and a match means the pixel was not
// written.
constexpr std::uint16_t kSentinel = 0xA5A5;

// Six n x n faces, each a smooth gradient of its own red level.
std::string MakeCube(int n) {
    CCubeFileWriter writer;
    writer.width = static_cast<std::uint16_t>(n);
    writer.height = static_cast<std::uint16_t>(n);
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * n * 3);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * n + x) * 3];
                p[0] = static_cast<std::uint8_t>(40 * i + 20);
                // Scaling by 255 / n keeps the ramp inside a byte: with n = 512, x = 511 gives
                // 254.
                p[1] = static_cast<std::uint8_t>(x * 255 / n);
                p[2] = static_cast<std::uint8_t>(y * 255 / n);
            }
        CJpegWriteOptions options;
        options.quality = 90;
        writer.SetFace(i, EncodeJpeg(rgb.data(), n, n, 3, options));
    }
    return writer.Build();
}

// Sets an environment variable for the scope, restoring what was there.
class CScopedEnvironment {
public:
    CScopedEnvironment(const char* name, const char* value) : m_name(name) {
        // getenv returns null for an unset variable. The old text is copied before setenv runs,
        // because setenv may invalidate the pointer getenv gave.
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        setenv(name, value, 1);
    }
    ~CScopedEnvironment() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    // A copy would restore the variable a second time, at a moment of its own.
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_old;
    // Tells a variable that was unset from one that was set to nothing, so the destructor knows
    // whether to unset it or write it back.
    bool m_had = false;
};

// The panorama's state is shared by the whole process, so it is reset on both sides of a test. The
// members below outlive TearDown, so the resets run while the fake services still exist.
class WarpItemK63DTest : public ::testing::Test {
protected:
    void SetUp() override { CWarpItem::ResetPanorama(); }
    void TearDown() override {
        CWarpItem::ResetPanorama();
        ResetItemTypeRegistry();
    }

    CFakeSceneServices services;
    CSceneDataInstall install;
};

TEST_F(WarpItemK63DTest, ForcedK63DFillsTheScreenAtManyOrientations) {
    install.Add("a.cub", MakeCube(512));
    CWarpItem item;
    CPixelFormat format = CPixelFormat().FromId(PixelFormatId::R5G6B5);
    ASSERT_TRUE(item.Create("pano", "C:\\a.cub", 0, 0, 800, 600, &format));

    // Declared outside the block because the renderer must outlive the forced variable, which is
    // needed only while the constructor picks the kind.
    std::unique_ptr<CWarpRenderer> renderer;
    {
        CScopedEnvironment forced(kWarpCpuVariable, "K63D");
        renderer = std::make_unique<CWarpRenderer>();
    }
    ASSERT_EQ(renderer->CpuKind(), WarpCpuKind::K63D);
    GetCubeMesh().SetRenderer(renderer.get());

    CMemorySurface surface(800, 600, 800, PixelFormatId::R5G6B5);
    int frames = 0;
    // Nine yaws (-180 to 140) by six pitches give 54 frames.
    for (int yaw = -180; yaw < 180; yaw += 40) {
        for (const float pitch : {-89.9f, -50.0f, -15.0f, 10.0f, 55.0f, 89.9f}) {
            // With six pitches to a yaw the parity repeats: -89.9, -15 and 55 are drawn with blur
            // off, the other three with it on.
            CWarpItem::Settings().blurOn = (frames % 2) != 0; // filtering changes nothing for this kind
            CQuaternion yawTurn, pitchTurn, q;
            yawTurn.FromAxisAngle(CVector3(0, 1, 0), static_cast<float>(yaw) * kPi / 180.0f);
            pitchTurn.FromAxisAngle(CVector3(1, 0, 0), pitch * kPi / 180.0f);
            yawTurn.Multiply(q, pitchTurn);
            GetPanoramaCamera().m_node.SetOrientation(SceneRoot(), q);

            // Refilled before each frame, or pixels left by the previous orientation would hide a
            // gap in this one.
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x)
                    surface.Put(x, y, kSentinel);
            item.Draw(&surface, false);
            ++frames;
            // Read after the draw, this shows that the K6-3D routine was really set up for the
            // frame, beyond the renderer merely reporting that kind.
            EXPECT_EQ(gRasterState.SetupRoutine, &DrawPolygonK63D);
            EXPECT_STREQ(gRasterState.variantName, "warpK63D");
            int sentinels = 0;
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x)
                    sentinels += surface.At(x, y) == kSentinel;
            EXPECT_EQ(sentinels, 0) << "yaw " << yaw << " pitch " << pitch;
        }
    }
    // One lock and one unlock a frame: the surface is neither relocked within a draw nor left
    // locked after it.
    EXPECT_EQ(surface.locks, frames);
    EXPECT_EQ(surface.unlocks, frames);
}

} // namespace
