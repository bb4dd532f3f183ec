// The game services of the frame loop: fades, the names of the current place, the colour filter, and
// the view saved in and restored from the script globals.
#include <gtest/gtest.h>

#include <string>

#include "game/core/Game.h"
#include "game/core/GameServices.h"
#include "game/core/testing/FrameTestSupport.h"
#include "game/script/ScriptManager.h"
#include "scene/effects/Fader.h"
#include "scene/level/Level.h"

namespace {

// The manor is added but not entered, so a test that needs a scene must call EnterManor or load
// the level itself. The guard count is cleared because any guard frame left would make StartFade
// refuse.
class GameServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.AddManor();
        t->fadeGuardFrames = 0;
    }

    CFrameTestGame t;
};

TEST_F(GameServicesTest, FadesStartOnlyWhenTheFaderIsIdleAndNoGuardFrameIsLeft) {
    CFader& fader = *t->fader;
    t->fadeGuardFrames = 1;
    EXPECT_FALSE(t->StartFade(0, -1, 3));
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    // The refusal comes before the skip count is stored, so the 3 passed above has left no trace.
    EXPECT_EQ(t->flipSkipFrames, 0);

    t->fadeGuardFrames = 0;
    // Zero is refused and 250 becomes the default, which the -1 in the next StartFade then picks
    // up as its duration.
    EXPECT_FALSE(t->SetTimeFade(0));
    EXPECT_TRUE(t->SetTimeFade(250));
    EXPECT_TRUE(t->StartFade(0, -1, 3));
    // Without a capture request the fader waits in Armed; the last call of this test asks for one
    // and goes straight to Running.
    EXPECT_EQ(fader.GetState(), CFader::Armed);
    EXPECT_EQ(fader.GetDuration(), 250);
    EXPECT_EQ(t->flipSkipFrames, 3);
    // The running fade keeps its 250 ms; neither the 40 here nor the 60 of the fade to black below
    // replaces it.
    EXPECT_FALSE(t->StartFade(1, 40, 0)) << "busy";
    EXPECT_EQ(fader.GetDuration(), 250);

    // A fade to black while another runs only tells the script; an idle fader starts it.
    t->StartFadeToBlack(-1, 60);
    EXPECT_FALSE(fader.IsToBlack());
    fader.Stop();
    t->StartFadeToBlack(-1, -1);
    EXPECT_TRUE(fader.IsToBlack());
    EXPECT_EQ(fader.GetDuration(), 250);
    fader.Stop();

    // A disabled fader starts nothing.
    EXPECT_TRUE(t->SetStateFade(false));
    // StartFade passes its own guards here, but Start leaves the disabled fader Idle, and the
    // second reading of the state gives false.
    EXPECT_FALSE(t->StartFade(1, -1, 0));
    EXPECT_TRUE(t->SetStateFade(true));
    EXPECT_TRUE(t->StartFade(1, -1, 0));
    EXPECT_EQ(fader.GetState(), CFader::Running) << "captured at once";
}

TEST_F(GameServicesTest, TheNamesOfThePlaceAreNullUntilThereIsOne) {
    EXPECT_EQ(t->GetCurLevelName(), nullptr);
    EXPECT_EQ(t->GetCurLevelFileName(), nullptr);
    EXPECT_EQ(t->GetCurSceneName(), nullptr);
    EXPECT_EQ(t->GetCurScene(), nullptr);
    ASSERT_TRUE(t->LoadLevel("C:\\Manor.lvl"));
    // The place fills in step by step: the level gives its name and file, then the decor its name,
    // and the scene comes last, with null for whatever is not set yet.
    ASSERT_TRUE(t->SetStateLevel("manor"));
    EXPECT_STREQ(t->GetCurLevelName(), "manor");
    EXPECT_STREQ(t->GetCurLevelFileName(), "C:\\Manor.lvl");
    EXPECT_EQ(t->GetCurDecorName(), nullptr);
    EXPECT_EQ(t->GetCurSceneName(), nullptr);
    ASSERT_TRUE(t->SetCurDecor("house"));
    EXPECT_STREQ(t->GetCurDecorName(), "house");
    EXPECT_EQ(t->GetCurSceneName(), nullptr);
    // An unknown scene is refused without losing the level or decor, and with no scene current the
    // camera view has nothing to act on.
    EXPECT_FALSE(t->SetCurScene("cellar"));
    EXPECT_FALSE(t->SetCameraView("shelf", false)) << "no scene yet";
    ASSERT_TRUE(t->SetCurScene("library"));
    EXPECT_TRUE(t->SetCameraView("shelf", false));
    EXPECT_NE(t->GetCurScene(), nullptr);
}

TEST_F(GameServicesTest, TheColourFilterTintsEveryFrameOfTheScene) {
    ASSERT_TRUE(t.EnterManor());
    // Fades are switched off so that only the filter can change the pixels compared.
    t->fader->SetEnabled(false);
    t.Frame();
    // The mask keeps the five blue bits of a 16-bit pixel, which are 0 in the plain scene. An
    // eight-bit blue loses its three low bits on the way there, so a tint of 0x10 shows as 16 / 8
    // = 2 and 0x08 as 1.
    EXPECT_EQ(t.Shown(400, 300) & 0x1F, 0);
    ASSERT_TRUE(t->CreateColorFilter(0x000010));
    t.Frame();
    EXPECT_EQ(t.Shown(400, 300) & 0x1F, 2);
    EXPECT_EQ(t.Shown(799, 599) & 0x1F, 2);
    ASSERT_TRUE(t->CreateColorFilter(0x000008)) << "a new tint for the same filter";
    t.Frame();
    EXPECT_EQ(t.Shown(400, 300) & 0x1F, 1);
    t->DestroyColorFilter();
    EXPECT_EQ(t->colorFilter, nullptr);
    t.Frame();
    EXPECT_EQ(t.Shown(400, 300) & 0x1F, 0);
}

TEST_F(GameServicesTest, TheViewSavedInTheScriptGlobalsComesBackWhole) {
    ASSERT_TRUE(t.EnterManor());
    t->fader->SetEnabled(false);
    CQuaternion turned;
    // The axis has unit length, 0.36 + 0.64 = 1, and its x and y differ, so parts restored in the
    // wrong order would show.
    turned.FromAxisAngle(CVector3(0.6f, 0.8f, 0), 0.8f);
    const CVector3 origin(0, 0, 0);
    t->GetCurLevel()->SetCurrentView(&turned, &origin, 0.9f);
    // Writes the globals that ImportCurrentViewFromScript reads back below.
    t->GetCurLevel()->ExportCurrentView();
    std::string text;
    ASSERT_TRUE(GetScriptGlobalString("CurLevelFile", text));
    EXPECT_EQ(text, "C:\\Manor.lvl");

    // Elsewhere, then back.
    ASSERT_TRUE(t->SetCurScene("library"));
    ASSERT_TRUE(t->SetCameraView("shelf", false));
    ImportCurrentViewFromScript();
    EXPECT_STREQ(t->GetCurSceneName(), "hall");
    // The import only queues the camera; it takes a frame to apply it, so the view is read after
    // Frame.
    EXPECT_TRUE(t->cameraPending);
    t.Frame();
    CQuaternion q;
    CVector3 p;
    float fov = 0;
    ASSERT_NE(t->GetCurScene(), nullptr);
    t->GetCurScene()->GetCurrentView(&q, &p, &fov);
    EXPECT_NEAR(q.x, turned.x, 1e-5f);
    EXPECT_NEAR(q.y, turned.y, 1e-5f);
    EXPECT_NEAR(q.z, turned.z, 1e-5f);
    EXPECT_NEAR(q.w, turned.w, 1e-5f);
    EXPECT_FLOAT_EQ(fov, 0.9f);

    // A saved place that is not there any more stops the import where it fails.
    ASSERT_TRUE(SetScriptGlobalString("CurScene", "cellar"));
    // The flag is cleared by hand so that a camera queued by mistake would show. Level and decor
    // are found, the scene "cellar" is not, and the import returns before SetCurCamera with the
    // decor still "house".
    t->cameraPending = false;
    ImportCurrentViewFromScript();
    EXPECT_FALSE(t->cameraPending);
    EXPECT_STREQ(t->GetCurDecorName(), "house");
    // Now the very first step, loading the level file, fails, and again no camera is queued.
    ASSERT_TRUE(SetScriptGlobalString("CurLevelFile", "C:\\Gone.lvl"));
    ImportCurrentViewFromScript();
    EXPECT_FALSE(t->cameraPending);
}

} // namespace
