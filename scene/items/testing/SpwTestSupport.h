// Shared by the face animation tests: animation files from our writer, the panorama's faces filled
// with a pattern, the panorama camera aimed at a face, and a scene whose script id a test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/SpwItem.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Scene.h"
#include "tools/sprite/SpriteWriter.h"

// An opaque picture of one colour (0xAARRGGBB) covering the face rectangle from (left, top).
SpritePicture SpwSolidPicture(int left, int top, int width, int height, std::uint32_t colour);
// The file's bytes; fails the test when the writer refuses.
std::string SpwFileBytes(const std::vector<SpwFrame>& frames, SpritePixels pixels = SpritePixels::Direct);
// `count` frames, each painting one 4 x 4 block on face 0 at (4 * i, 0), wrapping every 8 blocks.
std::vector<SpwFrame> SpwBlockFrames(int count);
// Inserts a short palette block in a long-palette file, so that both blocks come before the frame
// table (flags bits 2 and 3): every offset of the layout is relative and stays right.
std::string SpwAddShortPalette(const std::string& longPaletteFile);

// Creates the twelve face images, `size` texels square in 5-6-5, filled with a pattern, the clean
// copies equal to the live faces.
void MakePanoramaFaces(int size);
// Whether every live face equals its clean copy, byte for byte.
bool FacesAreClean();
// Aims the panorama camera over an 800 x 600 screen straight at a face.
void AimPanoramaCamera(int face);

class CTestScene : public CScene {
public:
    void SetScriptIdForTest(int id) { m_scriptId = id; }
};

// The services, a data install, a game window and a panorama item for the test's scene; the sprite
// library, the panorama and the class-wide settings go back to start-up after each test.
class CSpwTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CFakeSceneServices services;
    CSceneDataInstall install;
    CDirectDrawWindow window;
    CWarpItem warp;
    CTestScene scene;
};
