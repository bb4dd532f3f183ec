/*
 * Builds the inputs of the face animation tests: sprite files in memory, patterned panorama faces
 * and a camera aimed at one of them. The Spw functions chain, pictures into frames and frames into
 * file bytes, which SpwAddShortPalette can then patch. MakePanoramaFaces leaves live and clean
 * faces equal, so FacesAreClean is true until a face is changed. CSpwTest resets the state that
 * outlives a test.
 */
#include "scene/items/testing/SpwTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/warp/CubeView.h"

SpritePicture SpwSolidPicture(int left, int top, int width, int height, std::uint32_t colour) {
    SpritePicture picture;
    picture.width = width;
    picture.height = height;
    picture.hotX = -left;
    picture.hotY = -top;
    picture.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return picture;
}

std::string SpwFileBytes(const std::vector<SpwFrame>& frames, SpritePixels pixels) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_TRUE(WriteAnimationFile(frames, SpriteWriteOptions{pixels, false}, &bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

std::vector<SpwFrame> SpwBlockFrames(int count) {
    std::vector<SpwFrame> frames(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        frames[static_cast<std::size_t>(i)].faces[0] = SpwSolidPicture(4 * (i % 8), 0, 4, 4, 0xFFFF0000);
    return frames;
}

std::string SpwAddShortPalette(const std::string& longPaletteFile) {
    std::string file = longPaletteFile;
    std::uint32_t flags = 0, length = 0;
    std::memcpy(&flags, file.data() + 8, 4);
    std::memcpy(&length, file.data() + 12, 4);
    flags |= 1u << 2;
    // The length grows by the inserted block, 256 entries of 2 bytes.
    length += 512;
    std::memcpy(file.data() + 8, &flags, 4);
    std::memcpy(file.data() + 12, &length, 4);
    // The short palette goes right after the header: 256 greys of 5-5-5.
    std::string palette(512, '\0');
    for (int i = 0; i < 256; ++i) {
        // i >> 3 gives 0 to 31, and 0x421 copies it into all three 5-bit fields: i = 255 gives 31
        // * 0x421 = 0x7FFF, white.
        const std::uint16_t grey = static_cast<std::uint16_t>((i >> 3) * 0x421);
        std::memcpy(palette.data() + 2 * i, &grey, 2);
    }
    file.insert(16, palette);
    return file;
}

void MakePanoramaFaces(int size) {
    CPixelFormat format;
    format.FromId(PixelFormatId::R5G6B5);
    auto& faces = GetFaceImages();
    auto& clean = GetCleanFaceImages();
    for (int k = 0; k < CWarpItem::kFaceCount; ++k) {
        const auto index = static_cast<std::size_t>(k);
        for (CMipmapImage* image : {&faces[index], &clean[index]}) {
            ASSERT_TRUE(image->Create(static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size),
                                      format, size + 32, 1));
            CImageLock lock(*image, true);
            // Each face shifts the pattern by its index. For x + y + k = 9 the texel is 1 * 0x0841
            // + 0x001F = 0x0860, and the largest, 0x39E6, still fits 16 bits.
            for (int y = 0; y < size; ++y) {
                auto* row = reinterpret_cast<std::uint16_t*>(image->Row(y));
                for (int x = 0; x < size; ++x)
                    row[x] = static_cast<std::uint16_t>(0x0841 * ((x + y + k) % 8) + 0x001F);
            }
        }
    }
}

bool FacesAreClean() {
    auto& faces = GetFaceImages();
    auto& clean = GetCleanFaceImages();
    for (std::size_t k = 0; k < faces.size(); ++k) {
        CImageLock a(faces[k], false);
        CImageLock b(clean[k], false);
        // Sizes come first, so that memcmp never runs past the end of a smaller clean row.
        if (faces[k].width != clean[k].width || faces[k].height != clean[k].height)
            return false;
        const std::size_t rowBytes =
            static_cast<std::size_t>(faces[k].width) * faces[k].format.BytesPerPixel();
        for (std::uint32_t y = 0; y < faces[k].height; ++y) {
            if (std::memcmp(faces[k].Row(y), clean[k].Row(y), rowBytes) != 0)
                return false;
        }
    }
    return true;
}

void AimPanoramaCamera(int face) {
    constexpr float kPi = std::numbers::pi_v<float>;
    CCamera& camera = GetPanoramaCamera();
    const float centre[2] = {400.0f, 300.0f};
    camera.SetCenter(centre);
    const int clip[4] = {0, 599, 799, 0};
    camera.SetClipRect(clip);
    camera.SetFieldOfView(76.0f * kPi / 180.0f, 800, 600, 800, 600);
    camera.SetNearPlane(1.5f);
    camera.SetFarPlane(100000.0f);
    // Indexed by face, 0 to 5. Faces 2 and 3 look along y, on the same line as the (0, -1, 0)
    // given for the others, so they take z as the second direction.
    static const CVector3 kNormals[6] = {{0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    CQuaternion q;
    q.FromDirection(kNormals[face], face == 2 || face == 3 ? CVector3(0, 0, 1) : CVector3(0, -1, 0));
    camera.m_node.SetOrientation(SceneRoot(), q);
}

void CSpwTest::SetUp() {
    services.window = &window;
    CWarpItem::ResetPanorama();
    scene.SetPanoramaItem(&warp);
    CSpwItem::SetFPS(CSpwItem::kDefaultFps);
    CSpwItem::SetActive(true);
}

void CSpwTest::TearDown() {
    CSpwItem::SetFPS(CSpwItem::kDefaultFps);
    CSpwItem::SetActive(true);
    CWarpItem::ResetPanorama();
    // A test may leave several uses open; the count is brought to zero before the library is
    // freed.
    while (Spr_GetUseCount() > 0)
        Spr_Release();
    Spr_FreeDll();
}
