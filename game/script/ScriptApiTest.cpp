// The script functions of levels, views, animations, sounds, the game and saved games, called from
// snippets of the 3.2 dialect against a scoped game: their argument checks, results and effects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/input/InputState.h"
#include "game/core/Game.h"
#include "game/core/GameUi.h"
#include "game/core/InputState.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "host/CRuntime.h"
#include "host/Process.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"
#include "lua32/LuaApi.h"
#include "media/sound/GameSound.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"
#include "scene/effects/ColorFilter.h"
#include "scene/effects/Fader.h"
#include "scene/items/SpwItem.h"
#include "scene/items/WarpItem.h"
#include "tools/apc/ApcEncoder.h"
#include "tools/files/StringFileWriter.h"

namespace {

// A page that is not a scene: it owns a sound manager and records the animation commands.
class COwnerPage : public CPage {
public:
    void Update(int) override {}
    void Draw(CDirectDrawSurface*, bool) override {}
    // Each command is logged as one text entry, so a test can compare names, frame and order in a
    // single check. A call that the script function refuses leaves no entry.
    bool PlayAnimSprite(const char* item, const char* sequence, int frame) override {
        calls.push_back("Play " + std::string(item) + " " + sequence + " " + std::to_string(frame));
        return true;
    }
    // The 7 is neither 0 nor -1, so a script that prints 7 got the page's own answer and not a
    // status code.
    int StopAnimSprite(const char* item) override {
        calls.push_back("Stop " + std::string(item));
        return 7;
    }
    // The pointer is borrowed: the fixture owns the manager. Null turns the page into an owner
    // without sounds.
    void SetSounds(CSoundManager* sounds) { m_soundManager = sounds; }
    // The id should match the one the page's script is added under. The fade test sets -1 on
    // purpose, for an owner that names no script.
    void SetScript(int id) { m_scriptId = id; }

    std::vector<std::string> calls;
};

// A made-up handle that is only required to be non-null; no window stands behind it.
HWND SoundWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x77));
}

// Builds the sound file in memory, so the tests need no media on disk. The 4410 samples at 22050
// per second last 0.2 seconds.
std::string ToneApc() {
    std::vector<std::int16_t> samples(4410);
    // A sawtooth that repeats every 50 samples: i = 0 gives -10000 and i = 49 gives 49 * 400 -
    // 10000 = 9600. The sum is done in size_t, so the lower half of the ramp wraps around, and the
    // cast to 16 bits brings back the negative value.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i % 50) * 400 - 10000);
    std::vector<std::uint8_t> apc = ApcEncode(samples, 1, 22050);
    // The iterator pair keeps zero bytes; building the string from a plain char pointer would stop
    // at the first one.
    return std::string(apc.begin(), apc.end());
}

// Gives each test a fresh game in its own temporary folder with two scripts loaded: OWNER, id 1,
// which belongs to m_page, and LONE, id 2, which has no owner. The script files never set the
// field "this" themselves, so the OWNER.this and LONE.this that the snippets pass come from
// loading them through the script manager.
class ScriptApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        // The sound manager's shared state outlives any one game, so it is reset here and again in
        // TearDown; otherwise one test's volumes could reach the next.
        CSoundManager::ResetSharedState();
        // The game's log and ini land in the temporary folder.
        ASSERT_EQ(::getcwd(m_cwd, sizeof m_cwd), m_cwd);
        // This has to come before the game is built, since files opened by relative name go to the
        // working directory. The memo variable test later reads Q4_Game.ini straight from this
        // folder.
        ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
        ::setenv("BELVARENNE_WINDIR", m_dir.Path().c_str(), 1);
        m_game.emplace();

        // Files are added under their bare names and reached by scripts and tests as
        // Data\Owner.scp, Data\Tone.apc and so on.
        m_install.AddLoose("Owner.scp", "OWNER = {}\nfunction OWNER.Initialize() end\n");
        m_install.AddLoose("Lone.scp", "LONE = {}\nfunction LONE.Initialize() end\n");
        // Scripts that keep what the fader tells them.
        for (const char* name : {"FADED", "UNOWNED"})
            m_install.AddLoose(std::string(name) + ".scp",
                               std::string(name) + " = {}\nfunction " + name +
                                   ".Initialize() end\nfunction " + name +
                                   ".ActionNotify(source, event) HEARD = source .. ' ' .. event .. ' ' .. '" +
                                   name + "' end\n");
        m_install.AddLoose("Tone.apc", ToneApc());
        // Ids 0 and 10 supply the titles that the quick save test looks for in the saved files.
        // The table is only placed on disk here; a test that wants the texts must call
        // stringManager.Create itself.
        CStringFileWriter strings;
        strings.Add(0, "Quick");
        strings.Add(1, "Unknown");
        strings.Add(10, "Slot ten");
        m_install.AddLoose("Q4.bin", strings.Build());
        m_install.Install();
        m_print.Start();
        ASSERT_TRUE(Game().scriptManager.Init(nullptr));
        // The page has to carry the same id as its script in the next line, so that the owner
        // leads back to the script as well as the script to its owner.
        m_page.SetScript(1);
        ASSERT_TRUE(Game().scriptManager.AddScript(&m_page, 1, "Data\\Owner.scp"));
        ASSERT_TRUE(Game().scriptManager.AddScript(nullptr, 2, "Data\\Lone.scp"));
    }

    // Undoes SetUp roughly in reverse. Scripts go first, while their owner page and the game still
    // exist, and the sound manager goes before the device it plays on. The working directory is
    // restored last, so the process is no longer inside the temporary folder when m_dir is
    // destroyed.
    void TearDown() override {
        Game().scriptManager.DestroyAll();
        m_print.Stop();
        m_sounds.reset();
        if (m_soundOpen)
            GetSoundLibrary().ReleaseDevice();
        m_game.reset();
        CSoundManager::ResetSharedState();
        HostResetSoundTestState();
        ::unsetenv("BELVARENNE_WINDIR");
        ASSERT_EQ(::chdir(m_cwd), 0);
    }

    // The first star opens the optional, the second asks the scoped game for its CGame. It is
    // valid only between the emplace in SetUp and the reset in TearDown.
    CGame& Game() { return **m_game; }

    // Gives the owner page a working sound manager.
    void OpenSounds() {
        ASSERT_TRUE(InitGameSound(SoundWindow()));
        // Set as soon as the device is open and before the manager is created, so TearDown
        // releases the device even if a later step here fails.
        m_soundOpen = true;
        m_sounds = std::make_unique<CSoundManager>();
        ASSERT_TRUE(m_sounds->Create());
        m_page.SetSounds(m_sounds.get());
    }

    // Runs the snippet and returns what it printed, one entry per print.
    std::vector<std::string> Run(const std::string& source) { return m_print.Run(source); }
    // The one line a snippet printed.
    std::string Line(const std::string& source) { return m_print.Line(source); }

    // Declared first and therefore destroyed last, after the members that may still have files in
    // the folder.
    CTempDir m_dir;
    char m_cwd[4096] = {};
    std::optional<CScopedTestGame> m_game;
    CScriptFileInstall m_install;
    COwnerPage m_page;
    std::unique_ptr<CSoundManager> m_sounds;
    bool m_soundOpen = false;
    CScriptPrintCapture m_print;
};

// One table row: a label shown on failure, the snippet to run and the line it must print. Several
// printed values are separated by tabs, as the script's print does.
struct SnippetCase {
    const char* what;
    const char* source;
    const char* printed;
};

// --- Levels, views and camera --------------------------------------------------------------------

TEST_F(ScriptApiTest, LevelAndViewFunctionsWithoutALevel) {
    // The rows run in order against one game, so what an earlier row changes is still there for
    // the later ones. Only the DestroyAllLevel row is expected to leave a request behind.
    const SnippetCase cases[] = {
        {"no scene before the first level", "print(GetCurSceneName())", "nil"},
        {"no level name", "print(GetCurLevelName(), GetCurLevelFileName(), GetCurDecorName())",
         "nil\tnil\tnil"},
        {"a level file that does not load", "print(LoadLevel('Data\\\\Nothing.lvl'))", "-1"},
        {"a missing file name", "print(LoadLevel())", "-1"},
        {"an unknown level is not made current", "print(SetStateLevel('Nowhere', 'd', 's', 'v'))", "-1"},
        {"an unknown level is not destroyed", "print(DestroyLevel('Nowhere'))", "-1"},
        {"a non-text level name gives no value", "print(DestroyLevel({}))", "nil"},
        {"every level is destroyed", "print(DestroyAllLevel())", "0"},
        {"an empty view name", "print(SetCameraView('', 1))", "-1"},
        {"a missing view name", "print(SetCameraView())", "-1"},
        {"the camera without a scene", "a, b, c, d = GetCameraPosition()  print(a, b, c, d)", "0\t0\t0\t0"},
        {"the identity rotation", "a, b, c, d, e = GetCameraRotation()  print(a, b, c, d, e)",
         "0\t0\t0\t0\t1"},
        {"no field of view", "a, b = GetCameraFOV()  print(a, b)", "0\t0"},
        {"SetCurCamera needs this", "print(SetCurCamera(nil, 0, 0, 0, 1, 0, 0, 0, 1))", "-1"},
        {"SetTimeSmoothView refuses 0", "print(SetTimeSmoothView(0))", "-1"},
        {"SetTimeSmoothView takes 1", "print(SetTimeSmoothView(1))", "0"},
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
    // The failed LoadLevel and SetStateLevel calls must not leave a level change waiting for the
    // next frame.
    EXPECT_FALSE(Game().levelChangePending);
    EXPECT_TRUE(Game().levelDestroyPending) << "DestroyAllLevel queued";
}

TEST_F(ScriptApiTest, CameraFunctionsRefuseTheThisOfAPageThatIsNotAScene) {
    // A menu page's script passing its this: the owner is no scene.
    for (const char* f : {"GetCameraPosition", "GetCameraRotation", "GetCameraFOV"})
        EXPECT_EQ(Line(std::string("print(") + f + "(OWNER.this))"), "-1") << f;
    // A script without an owner as well, and the this of a removed script.
    EXPECT_EQ(Line("print(GetCameraFOV(LONE.this))"), "-1");
    // The global keeps the value alive after its script is gone. The call below must notice that
    // it no longer names a script and answer -1 instead of following it.
    Run("kept = LONE.this");
    ASSERT_TRUE(Game().scriptManager.RemoveScript(2));
    EXPECT_EQ(Line("print(GetCameraFOV(kept))"), "-1");
}

TEST_F(ScriptApiTest, SetCurCameraQueuesTheCameraForTheNextFrame) {
    // After this come the rotation x, y, z, w, then the position x, y, z, then the field of view.
    // The checked arguments all differ, so a shifted argument would show, and they are exact in a
    // float, so plain equality works.
    EXPECT_EQ(Line("print(SetCurCamera(OWNER.this, 0, 0.5, 0, 0.75, 1, 2, 3, 1.25))"), "0");
    EXPECT_TRUE(Game().cameraPending);
    EXPECT_EQ(Game().pendingOrientation.y, 0.5f);
    EXPECT_EQ(Game().pendingOrientation.w, 0.75f);
    EXPECT_EQ(Game().pendingPosition.z, 3.0f);
    EXPECT_EQ(Game().pendingFov, 1.25f);
}

TEST_F(ScriptApiTest, SaveWarpStateWithoutALevelSetsNilNamesAndTheIdentityView) {
    // The old values are set first to prove that they are overwritten: CurLevel must go from 'old'
    // back to nil, and CurViewQuaternion3 from 5 to 1, the w of the identity rotation 0, 0, 0, 1.
    Run("CurLevel = 'old'  CurViewQuaternion3 = 5  SaveWarpState()");
    EXPECT_EQ(Line("print(CurLevelFile, CurLevel, CurDecor, CurScene)"), "nil\tnil\tnil\tnil");
    EXPECT_EQ(Line("print(CurViewQuaternion0, CurViewQuaternion3, CurViewTranslation1, CurViewFOV)"),
              "0\t1\t0\t0");
}

// --- Face animations -----------------------------------------------------------------------------

TEST_F(ScriptApiTest, AnimationCommandsGoToTheOwnerWithBoundedNames) {
    // The two lengths sit on either side of the limit: a name of 255 characters is passed on
    // whole, one of 256 is refused rather than cut short.
    const std::string longest(255, 'a');
    const std::string tooLong(256, 'a');
    // A frame of 3.9 reaches the page as 3. A missing frame and the text '3' both arrive as -1, so
    // a text is not converted here even though it looks like a number.
    const SnippetCase cases[] = {
        {"a frame given", "print(PlayAnimSprite(OWNER.this, 'fire', 'burn', 3.9))", "0"},
        {"no frame", "print(PlayAnimSprite(OWNER.this, 'fire', 'burn'))", "0"},
        {"a text frame plays from the default", "print(PlayAnimSprite(OWNER.this, 'fire', 'burn', '3'))",
         "0"},
        {"a missing animation", "print(PlayAnimSprite(OWNER.this, 'fire'))", "-1"},
        {"no this", "print(PlayAnimSprite(nil, 'fire', 'burn'))", "-1"},
        {"a script without owner", "print(PlayAnimSprite(LONE.this, 'fire', 'burn'))", "-1"},
        {"the frame reached", "print(StopAnimSprite(OWNER.this, 'fire'))", "7"},
        {"stop without item", "print(StopAnimSprite(OWNER.this))", "-1"},
        {"stop without this", "print(StopAnimSprite(nil, 'fire'))", "-1"},
        {"a page without animations", "print(PauseAnimSprite(OWNER.this, 'fire', 1))", "-1"},
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
    EXPECT_EQ(Line("print(PlayAnimSprite(OWNER.this, '" + longest + "', 'burn'))"), "0");
    EXPECT_EQ(Line("print(PlayAnimSprite(OWNER.this, '" + tooLong + "', 'burn'))"), "-1");
    EXPECT_EQ(Line("print(PlayAnimSprite(OWNER.this, 'fire', '" + tooLong + "'))"), "-1");
    EXPECT_EQ(Line("print(StopAnimSprite(OWNER.this, '" + tooLong + "'))"), "-1");
    // Only the accepted calls appear, which shows that a refused one never reached the page. The
    // three short Play entries belong to the first three rows of the table.
    EXPECT_EQ(m_page.calls,
              (std::vector<std::string>{"Play fire burn 3", "Play fire burn -1", "Play fire burn -1",
                                        "Stop fire", "Play " + longest + " burn -1"}));
}

// --- Sounds --------------------------------------------------------------------------------------

TEST_F(ScriptApiTest, SoundArgumentsAreCheckedBeforeAnySoundIsTouched) {
    // With a working manager on the owner, a -1 below comes from the argument check and not from
    // missing sound.
    OpenSounds();
    // For a name that was never created the two getters differ: the volume is -1 but the panning
    // is 0, so a script cannot tell an unknown sound by its panning. The category volume still
    // reads 100 because the refused 101 and -1 changed nothing.
    const SnippetCase cases[] = {
        {"auto-remove 2", "print(CreateSound(OWNER.this, 'a', 2, 1))", "-1"},
        {"auto-remove -1", "print(CreateStream(OWNER.this, 'a', 'Data\\\\Tone.apc', -1, 0))", "-1"},
        {"category index 3", "print(CreateStream(OWNER.this, 'a', 'Data\\\\Tone.apc', 0, 3))", "-1"},
        {"no file", "print(CreateStream(OWNER.this, 'a', nil, 0, 0))", "-1"},
        {"no owner sound manager", "print(CreateStream(LONE.this, 'a', 'Data\\\\Tone.apc', 0, 0))", "-1"},
        {"a name never created",
         "print(GetVolumeSound(OWNER.this, 'never'), GetPanningSound(OWNER.this, 'never'))", "-1\t0"},
        {"SetVolumeSfx 100", "print(SetVolumeSfx(100))", "0"},
        {"SetVolumeSfx 101", "print(SetVolumeSfx(101))", "-1"},
        {"SetVolumeSfx -1", "print(SetVolumeSfx(-1))", "-1"},
        {"the category volume", "print(GetVolumeSfx(OWNER.this))", "100"},
        {"no owner", "print(GetVolumeVoice(LONE.this), GetVolumeAmbient())", "-1\t-1"},
        {"no menu", "print(PauseSoundMenu('Music'), ResumeSoundMenu('Music'))", "-1\t-1"},
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
    // Each refused create used the name 'a', so finding it would mean that a sound was registered
    // before its arguments were checked.
    EXPECT_EQ(m_sounds->FindSound("a"), nullptr);
}

TEST_F(ScriptApiTest, AStreamPlaysFadesAndStopsThroughItsOwner) {
    OpenSounds();
    EXPECT_EQ(Line("print(CreateStream(OWNER.this, 'tone', 'Data\\\\Tone.apc', 0, 0))"), "0");
    // The pointer is borrowed from the manager and must not be used after the DestroySound row
    // below.
    CSound* sound = m_sounds->FindSound("tone");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetCategory(), 1) << "index 0 is the effects";
    EXPECT_EQ(Line("print(CreateStream(OWNER.this, 'tone', 'Data\\\\Tone.apc', 0, 0))"), "-1")
        << "the name exists";
    // The rows form one life of the sound and depend on their order: 40 is read back right after
    // it is set, and the second destroy fails because the first one removed the name.
    const SnippetCase cases[] = {
        {"loops -2", "print(PlaySound(OWNER.this, 'tone', -2))", "-1"},
        {"endless", "print(PlaySound(OWNER.this, 'tone', -1))", "0"},
        {"a volume above 100", "print(SetVolumeSound(OWNER.this, 'tone', 101))", "-1"},
        {"a volume", "print(SetVolumeSound(OWNER.this, 'tone', 40))", "0"},
        {"read back", "print(GetVolumeSound(OWNER.this, 'tone'))", "40"},
        {"a pan of -1", "print(SetPanningSound(OWNER.this, 'tone', -1))", "-1"},
        {"a pan", "print(SetPanningSound(OWNER.this, 'tone', 100))", "0"},
        {"a fade to 101", "print(PlayFadeSound(OWNER.this, 'tone', 100, 0, 101, 0))", "-1"},
        {"a fade out of range", "print(StopFadeSound(OWNER.this, 'tone', 100, -1, 0))", "-1"},
        {"pause", "print(PauseSound(OWNER.this, 'tone'))", "0"},
        {"resume", "print(ResumeSound(OWNER.this, 'tone'))", "0"},
        {"stop", "print(StopSound(OWNER.this, 'tone'))", "0"},
        {"destroy", "print(DestroySound(OWNER.this, 'tone'))", "0"},
        {"gone", "print(DestroySound(OWNER.this, 'tone'))", "-1"},
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
    EXPECT_EQ(m_sounds->FindSound("tone"), nullptr);
    // Once the owner's manager is gone, the owner's script gets -1.
    m_page.SetSounds(nullptr);
    EXPECT_EQ(Line("print(PlaySound(OWNER.this, 'tone', 0))"), "-1");
}

TEST_F(ScriptApiTest, CreateSoundAlwaysLoadsTheSameDataFile) {
    OpenSounds();
    // "00.APC" names no file of an install: every CreateSound fails, whatever the name.
    EXPECT_EQ(Line("print(CreateSound(OWNER.this, 'Data\\\\Tone.apc', 0, 1))"), "-1");
    // The install does hold Data\Tone.apc, so the failure shows that the argument is not used as
    // the file to load, and nothing stays registered under it.
    EXPECT_EQ(m_sounds->FindSound("Data\\Tone.apc"), nullptr);
}

// --- The game ------------------------------------------------------------------------------------

TEST_F(ScriptApiTest, RandomScalesTheRuntimeGeneratorInUnsignedArithmetic) {
    // Where the seeded sequence meets 32767.
    HostSrand(1);
    // Counts the draws that come before the first 32767. The bound of 1 << 22, about four million,
    // ends the test with a failure instead of looping forever if that value never turns up.
    int before = 0;
    while (HostRand() != 32767)
        ASSERT_LT(++before, 1 << 22);
    // Seeding again and skipping the same number of draws makes 32767 the next one, which
    // Random(10) then takes: 10 * 32767 / 32767 = 10. The upper end can therefore be reached, but
    // only by this one draw.
    HostSrand(1);
    for (int i = 0; i < before; ++i)
        HostRand();
    EXPECT_EQ(Line("print(Random(10))"), "10");
    EXPECT_EQ(Line("print(Random(0))"), "0");

    // Below 32767, 10 is never reached; negative and large n wrap.
    HostSrand(7);
    // The raw draws are noted first, then the same seed is set again so the snippet sees the same
    // sequence. This relies on each Random call taking exactly one draw.
    std::vector<std::uint32_t> r;
    for (int i = 0; i < 3; ++i)
        r.push_back(static_cast<std::uint32_t>(HostRand()));
    HostSrand(7);
    const std::vector<std::string> lines = Run("print(Random(10))  print(Random(-1))  print(Random(131077))");
    ASSERT_EQ(lines.size(), 3u);
    // The expected text goes through float and is printed with up to 16 digits, the way the
    // script's numbers come out. Comparing text avoids parsing the printed line back.
    auto text = [](std::uint32_t v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.16g", static_cast<double>(static_cast<float>(v)));
        return std::string(buffer);
    };
    // With a draw of 32766 the result is 327660 / 32767 = 9 after integer division.
    EXPECT_EQ(lines[0], text(10u * r[0] / 32767u));
    // As an unsigned factor -1 is 2^32 - 1, so the product wraps to 2^32 - r for a draw r above 0.
    // A draw of 1 gives 4294967295 / 32767 = 131076, so the script gets a large positive number.
    EXPECT_EQ(lines[1], text(0xFFFFFFFFu * r[1] / 32767u));
    // 131077 is the smallest n whose product can pass 32 bits, and for draws up to 32767 only the
    // highest does: 131077 * 32767 wraps to 32763, which divides to 0.
    EXPECT_EQ(lines[2], text(131077u * r[2] / 32767u));
}

TEST_F(ScriptApiTest, CursorMessageBoxAndFadeChecks) {
    // Three slots allow the indexes 0 to 2, so the count itself is already out of range. The
    // current cursor starts at 1 so that a wrongly accepted call would be seen to change it.
    Game().cursorCount = 3;
    Game().currentCursor = 1;
    const SnippetCase cases[] = {
        {"slot -1", "print(ChangeCursor(-1))", "-1"},
        {"the slot count", "print(ChangeCursor(3))", "-1"},
        {"script id -1", "print(MessageBox(-1, 20, 1, 0))", "-1"},
        {"fade time 0", "print(SetTimeFade(0))", "-1"},
        {"fade to black without this", "print(StartFadeToBlack(nil, 100))", "-1"},
        {"fade to black from a script without owner", "print(StartFadeToBlack(LONE.this, 100))", "-1"},
        {"centre", "print(CenterMouse())", "0"},
        {"a puzzle", "print(StartPuzzle('Oranger'))", "0"},
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
    // The refused calls must leave the state alone: the same cursor, no message box and the
    // default fade time still at 1000. StartPuzzle only records a request and the name.
    EXPECT_EQ(Game().currentCursor, 1);
    EXPECT_EQ(Game().messageBox, nullptr);
    EXPECT_EQ(Game().defaultFadeMs, 1000);
    EXPECT_TRUE(Game().puzzleRequested);
    EXPECT_EQ(Game().puzzleName, "Oranger");
    EXPECT_EQ(Line("print(SetTimeFade(250), ChangeCursor(2))"), "0\t0");
    EXPECT_EQ(Game().defaultFadeMs, 250);
    EXPECT_EQ(Game().currentCursor, 2);
}

// The handlers that only pass their arguments on: what reaches the engine, what the script gets.
TEST_F(ScriptApiTest, ThinHandlersHandTheEngineTheirArgumentsAndAnswerTheScript) {
    // The check runs right after its snippet, because a later row may overwrite the same engine
    // state.
    struct Case {
        const char* source;
        const char* printed;
        std::function<void()> check;
    };
    // The panorama settings are static and outlive the game of a test, so the test starts from
    // known values and resets them again at the end.
    CWarpItem::ResetPanorama();
    const PanoramaSettings& panorama = CWarpItem::Settings();
    // Returns the check to run later, so x and y are captured by value; they are gone once mouseAt
    // has returned. Both positions are compared because the game and the input layer each keep
    // their own.
    auto mouseAt = [](int x, int y) {
        return [x, y] {
            EXPECT_EQ(GetMousePosition()->x, x);
            EXPECT_EQ(GetMousePosition()->y, y);
            EXPECT_EQ(MouseX, x) << "the input layer's own position";
            EXPECT_EQ(MouseY, y);
        };
    };
    auto cursors = [this](int count) {
        return [this, count] {
            EXPECT_EQ(Game().cursorCount, count);
            EXPECT_EQ(Game().cursors.size(), static_cast<std::size_t>(count));
        };
    };
    // Only 1 locks the camera; 0 and 2 both release it, and each release follows a lock so that it
    // is visible. Mouse coordinates lose their fraction, 7.9 becoming 7. In the last row the
    // refused AllocCursor(-1) still empties the two cursors allocated just before it.
    const Case cases[] = {
        {"print(type(SetPosPlayer(0.25, 0.75)))", "nil",
         [&] {
             EXPECT_EQ(panorama.centreFactorX, 0.25f);
             EXPECT_EQ(panorama.centreFactorY, 0.75f);
         }},
        {"print(type(SetSpeed(2.5)))", "nil", [&] { EXPECT_EQ(panorama.turnSpeed, 2.5f); }},
        {"print(type(LockCamera(1)))", "nil", [&] { EXPECT_TRUE(panorama.cameraLocked); }},
        {"print(type(LockCamera(2)))", "nil", [&] { EXPECT_FALSE(panorama.cameraLocked); }},
        {"print(type(LockCamera(1), LockCamera(0)))", "nil", [&] { EXPECT_FALSE(panorama.cameraLocked); }},
        {"print(type(SetSpwFPS(24)))", "nil", [] { EXPECT_EQ(CSpwItem::GetFPS(), 24); }},
        {"print(SetMousePos(123, 45))", "0", mouseAt(123, 45)},
        {"print(SetMousePos(7.9, 300))", "0", mouseAt(7, 300)},
        {"print(CenterMouse())", "0", mouseAt(400, 300)},
        {"print(AllocCursor(3))", "0", cursors(3)},
        {"print(AllocCursor(0))", "0", cursors(0)},
        {"print(AllocCursor(2), AllocCursor(-1))", "0\t-1", cursors(0)},
    };
    // Must be in place before the rows run, since AllocCursor creates its cursors through this
    // factory.
    SetGameCursorFactory([] { return std::unique_ptr<IGameCursor>(new CFakeCursor); });
    Game().screenWidth = 800;
    Game().screenHeight = 600;
    for (const Case& c : cases) {
        // Adds the snippet to every failure message in this pass, including those from inside the
        // check functions, which do not know their row.
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Line(c.source), c.printed);
        c.check();
    }
    // The CD layout's screen.
    Game().screenWidth = 640;
    Game().screenHeight = 480;
    EXPECT_EQ(Line("print(CenterMouse())"), "0");
    // The second pair of parentheses runs the returned check at once: half of 640 by 480 is 320,
    // 240.
    mouseAt(320, 240)();

    // The factory, the panorama settings and the frame rate are shared by the whole process, so
    // they go back to their defaults for the tests that follow.
    SetGameCursorFactory(nullptr);
    CWarpItem::ResetPanorama();
    CSpwItem::SetFPS(CSpwItem::kDefaultFps);
}

TEST_F(ScriptApiTest, StartFadeToBlackFadesForTheOwnersScriptWhichHearsTheEnd) {
    Game().fader = std::make_unique<CFader>();
    ASSERT_TRUE(Game().fader->Create(CFader::kFormat565, 8, 8));
    CFader& fader = *Game().fader;
    Game().fadeGuardFrames = 0;
    // Differs from the 250 passed in the rows, so the duration tells whether the argument or the
    // default was used.
    Game().defaultFadeMs = 700;
    COwnerPage faded;
    faded.SetScript(5);
    COwnerPage unowned;
    // The script is added under id 6 and does have an owner, but the owner's own id is -1. With no
    // script to tell about the end, the call is refused.
    unowned.SetScript(-1);
    ASSERT_TRUE(Game().scriptManager.AddScript(&faded, 5, "Data\\FADED.scp"));
    ASSERT_TRUE(Game().scriptManager.AddScript(&unowned, 6, "Data\\UNOWNED.scp"));
    // Runs the fade to its end, where the screen stays black until the game's next fade; what the
    // scripts heard.
    auto runOut = [&] {
        // The 5000 ms step is longer than any duration used here, so the fade is certain to end.
        // Stop then leaves the fader ready for the next row, and the returned snippet clears HEARD
        // so one row's message cannot pass for another's.
        fader.Update(0);
        fader.Update(5000);
        fader.Draw(nullptr, false);
        EXPECT_FALSE(fader.IsToBlack());
        fader.Stop();
        return Line("print(HEARD) HEARD = nil");
    };

    struct Case {
        const char* source;
        const char* printed;
        int duration; // 0: no fade starts
        const char* heard;
    };
    // The heard text is built by the script file as source, event and script name, here "Fader",
    // "Black" and "FADED". A time of -1 selects the default of 700.
    const Case cases[] = {
        {"print(StartFadeToBlack(FADED.this, 250))", "0", 250, "Fader Black FADED"},
        {"print(StartFadeToBlack(FADED.this, -1))", "0", 700, "Fader Black FADED"},
        {"print(StartFadeToBlack(UNOWNED.this, 250))", "-1", 0, "nil"},
        {"print(StartFadeToBlack(LONE.this, 250))", "-1", 0, "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Line(c.source), c.printed);
        if (c.duration == 0) {
            EXPECT_EQ(fader.GetState(), CFader::Idle);
            EXPECT_EQ(Line("print(HEARD)"), c.heard);
            continue;
        }
        EXPECT_EQ(fader.GetState(), CFader::Running);
        EXPECT_TRUE(fader.IsToBlack());
        EXPECT_EQ(fader.GetDuration(), c.duration);
        EXPECT_EQ(Line("print(HEARD)"), "nil") << "not before the end";
        EXPECT_EQ(runOut(), c.heard);
    }

    // A fade already running: the script hears at once, and the running fade goes on.
    EXPECT_EQ(Line("print(StartFadeToBlack(FADED.this, 250))"), "0");
    EXPECT_EQ(Line("print(StartFadeToBlack(FADED.this, 900))"), "0");
    EXPECT_EQ(Line("print(HEARD)"), "Fader Black FADED");
    // The second call answered 0 as well, yet its 900 was not taken over: the first fade keeps its
    // 250.
    EXPECT_EQ(fader.GetDuration(), 250);
    // Clears the early message, so the one found after the run can only come from the fade that
    // was still going.
    Run("HEARD = nil");
    EXPECT_EQ(runOut(), "Fader Black FADED");
}

TEST_F(ScriptApiTest, CreateColorFilterTintsWithAnOpaqueColourOfLowBytes) {
    // The filter keeps the top five bits of each channel.
    Run("CreateColorFilter(255, 128, 0)");
    ASSERT_NE(Game().colorFilter, nullptr);
    // Five bits remain of eight: 255 gives 31, 128 gives 16.
    EXPECT_EQ(Game().colorFilter->GetRedLevel(), 255 >> 3);
    EXPECT_EQ(Game().colorFilter->GetGreenLevel(), 128 >> 3);
    EXPECT_EQ(Game().colorFilter->GetBlueLevel(), 0);
    // 256 is 0 and 300 is 44.
    Run("CreateColorFilter(256, 300, 8)");
    // A second create replaces the filter without a destroy in between. Only the low byte of each
    // argument counts: 300 - 256 = 44, and 44 >> 3 = 5, while 8 is the smallest value that gives a
    // level above 0.
    EXPECT_EQ(Game().colorFilter->GetRedLevel(), 0);
    EXPECT_EQ(Game().colorFilter->GetGreenLevel(), 44 >> 3);
    EXPECT_EQ(Game().colorFilter->GetBlueLevel(), 1);
    Run("DestroyColorFilter()");
    EXPECT_EQ(Game().colorFilter, nullptr);
}

TEST_F(ScriptApiTest, MemoVariablesLiveInTheIniFile) {
    // The rows share DemoKey and depend on their order. Storing an empty text succeeds, but
    // reading it gives -1, so a script cannot tell an empty value from a key that was never set.
    const SnippetCase cases[] = {
        {"a missing key", "print(GetMemoVar('DemoNever'))", "-1"},
        {"set", "print(SetMemoVar('DemoKey', 'kept'))", "0"},
        {"read back", "print(GetMemoVar('DemoKey'))", "kept"},
        {"set empty", "print(SetMemoVar('DemoKey', ''))", "0"},
        {"an empty value reads as missing", "print(GetMemoVar('DemoKey'))", "-1"},
        {"no key", "print(SetMemoVar(nil, 'x'), GetMemoVar())", "-1\t-1"},
        {"no value", "print(SetMemoVar('DemoKey'))", "-1"},
        {"a number is its text", "print(SetMemoVar('DemoNumber', 12), GetMemoVar('DemoNumber'))", "0\t12"},
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
    // Reads the file itself, to show that the values were written out and not just held in memory.
    const std::string ini = CTempDir::Read(m_dir / "Q4_Game.ini");
    EXPECT_NE(ini.find("[OPTION]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("DemoNumber=12"), std::string::npos) << ini;
}

// SetUp installs a string file, but this test does not open it, so even a valid id would find no
// text.
TEST_F(ScriptApiTest, GetStringGivesTheTextOfAnId) {
    // Without a string table every id gives nil.
    EXPECT_EQ(Line("print(GetString(930))"), "nil");
}

// --- Saved games ---------------------------------------------------------------------------------

TEST_F(ScriptApiTest, SaveFunctionsNeedTheSaveManager) {
    // The rows are only meaningful without a manager, so the test stops here if the fixture ever
    // starts to provide one.
    ASSERT_EQ(Game().saveManager, nullptr);
    // DemoLevel holds a text, a type that can be registered, so the -1 of that row comes from the
    // missing manager and not from the variable.
    const SnippetCase cases[] = {
        {"save", "print(SaveGameSav(1, 10))", "-1"},
        {"restore", "print(RestaureGameSav(1))", "-1"},
        {"select", "print(SelectGameSav(1))", "-1"},
        {"register", "DemoLevel = 'Hall'  print(AddVariableSav('DemoLevel'))", "-1"},
        {"thumbnail", "print(UpdateGameSav())", "-1"},
        {"slot list", "print(UpdateTextSav(), GetTextSav())", "-1\t-1"},
        {"quick save", "print(QuickSaveSav())", "-1"},
        {"quick load", "print(QuickLoadSav())", "-1"},
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
}

TEST_F(ScriptApiTest, AQuickSaveWritesSlotZeroAndAQuickLoadBringsTheGlobalsBack) {
    // The titles are looked up by string id while saving, so the table has to be open before the
    // first save.
    ASSERT_TRUE(Game().stringManager.Create("Data\\Q4.bin"));
    Game().rootPath = m_dir.Path();
    // Writing a file into it makes sure that the Save folder exists before the manager is asked to
    // write there.
    m_dir.Write("Save/.keep", "");
    Game().saveManager = std::make_unique<CSaveManager>();
    ASSERT_TRUE(Game().saveManager->Create(20, 0.25f));

    EXPECT_EQ(Line("print(QuickLoadSav())"), "-1") << "no quick save yet";
    // The globals get their values before they are registered, because a name that is still nil
    // would be refused.
    Run("DemoText = 'hall'  DemoNumber = 3  AddVariableSav('DemoText')  AddVariableSav('DemoNumber')");
    EXPECT_EQ(Line("print(QuickSaveSav())"), "0");
    const std::string quick = CTempDir::Read(m_dir / "Save/Save.qck");
    // Stops the test before substr can throw on a file that is missing or too short.
    ASSERT_GE(quick.size(), 4u);
    EXPECT_EQ(quick.substr(0, 3), "SAV");
    EXPECT_NE(quick.find("Quick"), std::string::npos) << "the title is string 0";
    // The second argument is the string id of the title, so slot 2 is saved as "Slot ten" and
    // lands in Save.002. Slot 21 lies beyond the 20 the manager was created with.
    EXPECT_EQ(Line("print(SaveGameSav(21, 10), SaveGameSav(2, 10))"), "-1\t0") << "20 slots";
    EXPECT_NE(CTempDir::Read(m_dir / "Save/Save.002").find("Slot ten"), std::string::npos);

    // Both globals are changed after the saves, so the old values can only return through a load.
    Run("DemoText = 'tower'  DemoNumber = 9");
    EXPECT_EQ(Line("print(QuickLoadSav())"), "0");
    EXPECT_EQ(Line("print(DemoText, DemoNumber)"), "hall\t3");
    EXPECT_EQ(Line("print(RestaureGameSav(5))"), "-1") << "an empty slot";
    // Arguments are evaluated from left to right, so DemoText is read after the restore. Slot 2
    // was saved before the change to 'tower' and therefore holds 'hall'.
    EXPECT_EQ(Line("print(RestaureGameSav(2), DemoText)"), "0\thall");
    EXPECT_EQ(Line("print(UpdateTextSav())"), "0");
    EXPECT_NE(Line("print(GetTextSav())").find("Slot ten"), std::string::npos);
}

TEST_F(ScriptApiTest, AddVariableSavRegistersNumbersAndTextsOnly) {
    // Registering needs only the object: Create is not called, and no save folder or string table
    // is involved.
    Game().saveManager = std::make_unique<CSaveManager>();
    const SnippetCase cases[] = {
        {"nil", "print(AddVariableSav('DemoNothing'))", "-1"},
        {"a table", "DemoTable = {}  print(AddVariableSav('DemoTable'))", "-1"},
        {"no name", "print(AddVariableSav())", "-1"},
        {"a text", "DemoText = '12'  print(AddVariableSav('DemoText'))", "0"},
        {"a number", "DemoNumber = 3  print(AddVariableSav('DemoNumber'))", "0"},
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
    // The refused names must leave no entry, hence exactly two. The text '12' stays a text
    // although it reads as a number: the type is taken from the value as it is stored.
    const auto& variables = Game().saveManager->GetVariables();
    EXPECT_EQ(variables.size(), 2u);
    EXPECT_EQ(variables.at("DemoText"), CSaveManager::kTypeString);
    EXPECT_EQ(variables.at("DemoNumber"), CSaveManager::kTypeNumber);
}

} // namespace
