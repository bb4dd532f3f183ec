// The menu played end to end, headless and in process on the virtual clock: the whole program runs on
// an install of the generated interface data with page scripts of its own, and a task of the
// scheduler plays the player's part with the mouse and keys queued on the headless display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/ScriptManager.h"
#include "host/Messages.h"
#include "host/WinMM.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "host/backend/sdl/SdlDisplay.h"
#include "host/backend/sdl/SdlScancodes.h"
#include "host/testing/HostTestSupport.h"
#include "host/testing/SdlWindowTestSupport.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "tools/files/DialogFileWriter.h"
#include "tools/files/StringFileWriter.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/level/LevelWriter.h"
#include "tools/uidata/UiData.h"
#include "ui/UiRegistration.h"
#include "ui/interface/Interface.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/SliderItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/menu/Menu.h"
#include "ui/menu/MenuPage.h"
#include "ui/menu/MessageBox.h"
#include "ui/testing/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;

// One turn is 20 ms of virtual time, so the limit of 4000 turns is 80 virtual seconds and the 90
// settling turns are 1.8 seconds.
constexpr std::uint64_t kTurnMicros = 20'000;
constexpr int kMaxTurns = 4000;
// Turns given to a page change or the menu's coming, long enough for the screen fade.
constexpr int kSettleTurns = 90;
constexpr BYTE kDikSpace = 0x39;
// The scene's cube: every face one colour that no page of the menu shows.
constexpr std::uint32_t kSceneColour = 0x20C0C0;
// Must equal the number MAINPAGE passes to MessageBox in its script, where it is written out as
// 470.
constexpr int kMessageText = 470;

// Signed, so that a failed reading can hold values no real colour comes near.
struct Rgb {
    int r, g, b;
};

// The player's hands and eyes on one display backend: moves, buttons and keys as the desktop
// delivers them, and the colour shown at a point of the 800x600 screen.
class CPlayerInput {
public:
    virtual ~CPlayerInput() = default;
    // Relative, as a mouse reports it; CPlayer::MoveTo turns a screen position into such a step.
    virtual void Move(int dx, int dy) = 0;
    virtual void Button(int button, bool down) = 0;
    virtual void KeyStroke(BYTE dik) = 0;
    virtual Rgb Shown(int x, int y) = 0;
};

class CHeadlessPlayerInput final : public CPlayerInput {
public:
    explicit CHeadlessPlayerInput(CHeadlessDisplay& display) : m_display(display) {}
    void Move(int dx, int dy) override { m_display.QueueMouseMove(dx, dy); }
    void Button(int button, bool down) override { m_display.QueueMouseButton(button, down); }
    void KeyStroke(BYTE dik) override { m_display.QueueKeyStroke(dik); }
    Rgb Shown(int x, int y) override {
        const CHeadlessFrame& frame = m_display.LastFrame();
        const DWORD p = frame.PixelAt(x, y);
        // A green mask of 0x03E0 means five bits for each colour; otherwise green has six.
        // Shifting back up leaves the low bits zero, so full white reads as 248, 252, 248 in the
        // second form, a loss that Near allows for.
        if (frame.greenMask == 0x03E0)
            return {static_cast<int>((p >> 10) & 31) << 3, static_cast<int>((p >> 5) & 31) << 3,
                    static_cast<int>(p & 31) << 3};
        return {static_cast<int>((p >> 11) & 31) << 3, static_cast<int>((p >> 5) & 63) << 2,
                static_cast<int>(p & 31) << 3};
    }

private:
    CHeadlessDisplay& m_display;
};

class CSdlPlayerInput final : public CPlayerInput {
public:
    explicit CSdlPlayerInput(CSdlDisplay& display) : m_display(display) {}
    void Move(int dx, int dy) override {
        // Only the relative motion is filled in. SDL copies a pushed event into its queue, so a
        // local variable will do.
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
    void Button(int button, bool down) override {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        // Button 0 is the left one; any other number is sent as the right one.
        e.button.button = button == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
        SDL_PushEvent(&e);
    }
    void KeyStroke(BYTE dik) override {
        SDL_Scancode code = SDL_SCANCODE_UNKNOWN;
        // The host maps scancodes to DIK codes only in the other direction, so all of them are
        // tried. If several match, the last one is used; if none does, the unknown scancode is
        // sent.
        for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
            if (HostDikFromSdlScancode(s) == dik)
                code = static_cast<SDL_Scancode>(s);
        // Down and up are queued together, within one turn.
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.scancode = code;
            SDL_PushEvent(&e);
        }
    }
    // The window shows the 800x600 mode scaled to its size.
    Rgb Shown(int x, int y) override {
        std::vector<std::uint32_t> pixels;
        int w = 0;
        int h = 0;
        // Far enough below zero that Near fails against every colour, so a failed read shows up as
        // a wrong colour.
        if (!m_display.ReadPixels(pixels, w, h) || pixels.empty())
            return {-100, -100, -100};
        // Row and column are scaled separately. In a 400x300 window the point (400, 598) is read
        // at column 200 of row 299.
        const std::uint32_t p =
            pixels[static_cast<std::size_t>(y * h / 600) * static_cast<std::size_t>(w) + x * w / 800];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)};
    }

private:
    CSdlDisplay& m_display;
};

bool Near(Rgb c, std::uint32_t rgb) {
    // Each channel may be off by up to 23 either way, which leaves room for 16-bit screens and
    // JPEG rounding.
    auto close = [](int a, int b) { return a - b < 24 && b - a < 24; };
    return close(c.r, static_cast<int>((rgb >> 16) & 0xFF)) &&
           close(c.g, static_cast<int>((rgb >> 8) & 0xFF)) && close(c.b, static_cast<int>(rgb & 0xFF));
}

// UpdateGameSav comes before CreateMenu so that the picture kept for the save shows the scene and
// not the menu; the thumbnail's colour on the save page is checked for this.
const char* kInterfaceScript = R"(-- The bar: its exit button saves the scene's picture and opens the menu.
INTERFACE = {}

function INTERFACE.Initialize()
end

function INTERFACE.ActionNotify(item, event, data, number)
  if item == "Exit" and event == "Clic" then
    UpdateGameSav()
    CreateMenu()
  end
end
)";

// Answers of the message box arrive here under the item name "MessageBox" and are dealt with
// first, since their events are IDOK or IDCANCEL and would be dropped by the "Clic" test. The
// script id passed to MessageBox is this page's own, which is what brings the answer back to this
// table.
const char* kMainPageScript = R"(MAINPAGE = {}

function MAINPAGE.Initialize()
end

function MAINPAGE.ActionNotify(item, event, menu, number)
  if item == "MessageBox" then
    if event == "IDOK" then
      ExitGame()
    end
    return
  end
  if event ~= "Clic" then
    return
  end
  if item == "Options" then
    ActivatePage(menu, "OptionPage")
  elseif item == "Save" then
    ActivatePage(menu, "SavePage")
  elseif item == "Exit" then
    MessageBox(GetScriptPage(menu, "MainPage"), 470, 1, 1)
  end
end
)";

// Records each slider event by item name in arrival order. Initialize empties the record, so what
// stands in it right after the page is built came from the building alone.
const char* kOptionPageScript = R"(OPTIONPAGE = {}

function OPTIONPAGE.Initialize()
  OptionScrolls = ""
end

function OPTIONPAGE.ActionNotify(item, event, menu, number)
  if event == "Scroll" then
    OptionScrolls = OptionScrolls .. item .. ";"
  elseif event == "Clic" and item == "Return" then
    ActivatePage(menu, "MainPage")
  end
end
)";

// The script calls return 0 on success. SavedSlot is set only when both saving and selecting slot
// 1 worked, and Restored only when the restore did; the player's steps wait on these two globals.
const char* kSavePageScript = R"(SAVEPAGE = {}

function SAVEPAGE.Initialize()
  SavedSlot = 0
  Restored = 0
end

function SAVEPAGE.ActionNotify(item, event, menu, number)
  if event ~= "Clic" then
    return
  end
  if item == "Save" then
    if SaveGameSav(1, 5) == 0 and SelectGameSav(1) == 0 then
      SavedSlot = 1
    end
  elseif item == "Restaure" then
    if RestaureGameSav(1) == 0 then
      Restored = 1
    end
  elseif item == "Return" then
    ActivatePage(menu, "MainPage")
  end
end
)";

// Score is entered among the saved variables with the value 1, which the restore has to bring
// back. The four names given to SetStateLevel must be those ManorLevel builds: level, decor, scene
// and view.
const char* kMainScript = R"(Score = 1
AddVariableSav("Score")
if LoadLevel("Data\\Level\\Manor.lvl") == 0 then
  SetStateLevel("manor", "house", "hall", "front")
end
)";

std::string SceneCube(int n) {
    CCubeFileWriter writer;
    writer.width = static_cast<std::uint16_t>(n);
    writer.height = static_cast<std::uint16_t>(n);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * n * 3);
    // Three bytes per pixel, red first, cut out of kSceneColour.
    for (std::size_t p = 0; p < rgb.size(); p += 3) {
        rgb[p] = static_cast<std::uint8_t>(kSceneColour >> 16);
        rgb[p + 1] = static_cast<std::uint8_t>(kSceneColour >> 8);
        rgb[p + 2] = static_cast<std::uint8_t>(kSceneColour);
    }
    CJpegWriteOptions options;
    options.quality = 100;
    const std::string face = EncodeJpeg(rgb.data(), n, n, 3, options);
    // The same picture goes on every face, so the colour on screen does not depend on where the
    // view looks.
    for (int i = 0; i < CCubeFileWriter::kFaceCount; ++i)
        writer.SetFace(i, face);
    return writer.Build();
}

// The smallest level the main script can enter: one decor with one scene, holding a panorama and
// the view "front". The panorama's path has to lead to the Hall.cub that SetUp installs.
std::string ManorLevel() {
    LevelViewData front;
    front.name = "front";
    front.orientation = {0, 0, 0, 1};
    front.fieldOfView = 1.0f;
    LevelFile file;
    file.name = "manor";
    LevelDecor decor;
    decor.name = "house";
    decor.scenes.push_back({"hall", "", 1.0f, {WarpItem("pano", "Data\\Level\\Hall.cub"), ViewItem(front)}});
    file.decors.push_back(decor);
    return BuildLevel(file);
}

// What the player does, one step after the other; each step runs once per turn until it says it is
// done.
struct CPlayer {
    CPlayerInput* input = nullptr;
    int turns = 0;
    // Turns spent in the current step. It is raised before the step runs, so a step sees 1 on its
    // first turn, and one that waits for 3 acts on its third turn, 40 ms after its first.
    int stepTurns = 0;
    std::size_t step = 0;
    bool gaveUp = false;
    std::string failedStep;
    // A label for failure messages, and an action that returns true once it is finished.
    std::vector<std::pair<std::string, std::function<bool()>>> steps;

    // What was seen.
    bool barShown = false;
    bool mainPageShown = false;
    bool messageBoxShown = false;
    std::string optionScrollsAtBuild;
    float sliderLevel = 0.0f;
    std::string optionScrollsAfterDrag;
    bool slotWritten = false;
    Rgb stamp{};
    Rgb savePageBackground{};
    float scoreRestored = 0.0f;
    bool barUnchanged = false;
    bool pageUnchanged = false;

    void Tick() {
        // The clock moves on by a fixed amount before any step runs, so waits are counted in turns
        // and do not depend on the speed of the machine.
        HostAdvanceClockAndTimers(kTurnMicros);
        ++turns;
        ++stepTurns;
        // Ends a run that hangs. The flag makes this happen once and keeps the name of the first
        // step that was stuck; "end" means that every step was done but the program did not quit.
        // The quit is posted with code 0, and it is gaveUp that CheckRun reports.
        if (turns > kMaxTurns && !gaveUp) {
            gaveUp = true;
            failedStep = step < steps.size() ? steps[step].first : "end";
            PostQuitMessage(0);
            return;
        }
        // Steps reach into the game's objects, so none runs before the game is created.
        if (step >= steps.size() || !GetGame()->created)
            return;
        // At most one step finishes per turn, which gives the program a chance to handle its input
        // before the next one.
        if (steps[step].second()) {
            ++step;
            stepTurns = 0;
        }
    }

    // From the cursor's present position: from (400, 300) to (10, 20) it sends (-390, -280). A
    // second call before the program has handled the first would add both moves up.
    void MoveTo(int x, int y) { input->Move(x - MouseX, y - MouseY); }
};

// The task's callback is a plain function without a player argument, so the player is handed over
// here. It must be set before the task starts and stay set until the task stops.
CPlayer* gPlayer = nullptr;

void PlayerTick(CTask&) {
    gPlayer->Tick();
}

// Builds a complete install for each test: strings, generated interface art, the page scripts
// above and a one-scene level. Run then starts the program on it with the player's task beside it
// and returns the exit code.
class MenuPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUserInterface();
        CStringFileWriter strings;
        for (const auto& [id, text] : UiDataStrings())
            strings.Add(id, text);
        strings.Add(1, "Texte");
        strings.Add(5, "Partie de test");
        strings.Add(kMessageText, "Quitter la partie ?");
        strings.Add(930, "Inserez le disque 1");
        strings.Add(931, "Inserez le disque 2");
        install.Write("Q4.bin", strings.Build());
        install.Write("Global.scp", kMainScript);
        // The art is made for 800x600, the screen whose coordinates the steps and Shown use.
        for (const UiDataFile& file : BuildUiData({800, 600}))
            install.AddListed(UiDataFileName(file.path), file.bytes);
        install.AddListed("Interface.scp", kInterfaceScript);
        install.AddListed("MainPage.scp", kMainPageScript);
        install.AddListed("OptionPage.scp", kOptionPageScript);
        install.AddListed("SavePage.scp", kSavePageScript);
        install.AddListed("Hall.cub", SceneCube(64));
        install.AddListed("Manor.lvl", ManorLevel());
        install.Write("dvd2", "");
    }

    // The whole program from its entry to its exit on the display of the scope; the exit code.
    int Run(CPlayer& player, CDisplayTestScope& display) {
        // Stays empty unless the program ends through CProcessEnded; a plain return from the entry
        // function therefore counts as a failure and gives -1.
        std::optional<int> code;
        {
            CScopedTestGame game;
            gPlayer = &player;
            CTask task;
            task.m_tickCallback = CCallback<CTask>(&PlayerTick);
            task.Start();
            // The argument list needs writable characters, hence a string of its own instead of a
            // literal.
            std::string name = "belvarenne";
            char* argv[] = {name.data()};
            try {
                BelvarenneMain(1, argv);
            } catch (const CProcessEnded& ended) {
                code = ended.code;
            }
            // Stopped while the game scope still exists, and before the player pointer is cleared,
            // so that no tick meets a null player.
            task.Stop();
            gPlayer = nullptr;
            EXPECT_FALSE(game->created) << "Destroy ran";
        }
        (void)display;
        // Sound library and decoder are reached through global functions, not through the game
        // scope, so they are reset here for the next test in the same process.
        GetSoundLibrary().Shutdown();
        Adpcm_ResetForTest();
        EXPECT_TRUE(code.has_value()) << "the program did not end";
        return code.value_or(-1);
    }

    // Declared before the install, which is built from it; members are constructed in this order
    // and destroyed in reverse.
    CGameEnvironmentScope environment;
    CGameInstall install{environment};
};

// A click on an item of the menu's page: move there, press, release.
void ClickSteps(CPlayer& p, const std::string& label, std::function<std::pair<int, int>()> where) {
    // The position is asked for when the step runs, because the page and its items do not exist
    // yet while the list is being put together. A negative x means there is no target yet and the
    // step tries again next turn. The actions keep a reference to the player, which must outlive
    // the run.
    p.steps.push_back({label + ": move", [&p, where] {
                           auto [x, y] = where();
                           if (x < 0)
                               return false;
                           p.MoveTo(x, y);
                           return true;
                       }});
    p.steps.push_back({label + ": press", [&p] {
                           // Gives the program time to take in the move, so that the press lands
                           // with the cursor already on the item.
                           if (p.stepTurns < 3)
                               return false;
                           p.input->Button(0, true);
                           return true;
                       }});
    p.steps.push_back({label + ": release", [&p] {
                           // The button stays down for a few turns, so that the program sees it
                           // held before it comes up.
                           if (p.stepTurns < 3)
                               return false;
                           p.input->Button(0, false);
                           return true;
                       }});
}

void WaitFor(CPlayer& p, const std::string& label, std::function<bool()> ready) {
    // The order of the test matters: ready is not called before the settling time is over, so
    // colours it reads are taken after the fade. From then on it is asked every turn until it
    // returns true, and values it stores are those of its last call.
    p.steps.push_back({label, [&p, ready] { return p.stepTurns >= kSettleTurns && ready(); }});
}

// The player's part: the bar's exit, the option page and its slider, the save page's save and
// restore, Space and the right button, the main page's exit and the message box's Ok.
void Scenario(CPlayer& p) {
    WaitFor(p, "scene and bar", [&p] {
        CInterface* bar = dynamic_cast<CInterface*>(GetGame()->interfaceBar.get());
        // Two pixels above the bottom edge of the 600-line screen, where the bar lies.
        p.barShown = bar && Near(p.input->Shown(400, 598), UiDataColours::kBar);
        return GetGame()->GetCurScene() != nullptr && bar != nullptr;
    });
    ClickSteps(p, "bar exit", [] {
        // Needs no null check: the step before does not finish without a bar.
        CInterface* bar = dynamic_cast<CInterface*>(GetGame()->interfaceBar.get());
        const CButtonItem& exit = bar->GetButton(CInterface::kExit);
        return std::pair{exit.GetX() + exit.GetWidth() / 2, exit.GetY() + exit.GetHeight() / 2};
    });
    WaitFor(p, "main page", [&p] {
        // A point near the left edge, halfway down, that shows the page's background picture.
        p.mainPageShown = Near(p.input->Shown(8, 300), UiDataBackgroundColour("MainPage.jpg"));
        return UiMenuPage() == "MainPage";
    });
    ClickSteps(p, "options", [] { return UiMenuItemCentre("Options"); });
    WaitFor(p, "option page", [&p] {
        std::string scrolls;
        GetScriptGlobalString("OptionScrolls", scrolls);
        // Read before the slider is touched, so it holds just the events sent while the page was
        // being built.
        p.optionScrollsAtBuild = scrolls;
        return UiMenuPage() == "OptionPage";
    });
    // The music slider's thumb dragged down.
    p.steps.push_back({"slider: move", [&p] {
                           CSliderItem* slider =
                               dynamic_cast<CSliderItem*>(UiMenu()->GetCurrentPage()->FindItem("Musique"));
                           const CSpriteItem& thumb = slider->GetThumb();
                           // Aims at the thumb's own centre, since the drag that follows must take
                           // hold of the thumb.
                           p.MoveTo(thumb.GetX() + thumb.GetWidth() / 2,
                                    thumb.GetY() + thumb.GetHeight() / 2);
                           return true;
                       }});
    p.steps.push_back({"slider: press", [&p] {
                           if (p.stepTurns < 3)
                               return false;
                           p.input->Button(0, true);
                           return true;
                       }});
    p.steps.push_back({"slider: drag", [&p] {
                           if (p.stepTurns < 3)
                               return false;
                           // One move of 120 pixels down with the button held; the next step waits
                           // five turns before letting go, so the drag is handled first.
                           p.input->Move(0, 120);
                           return true;
                       }});
    p.steps.push_back({"slider: release", [&p] {
                           if (p.stepTurns < 5)
                               return false;
                           p.input->Button(0, false);
                           return true;
                       }});
    p.steps.push_back({"slider: seen", [&p] {
                           if (p.stepTurns < 5)
                               return false;
                           // The page is built with its sliders at 0, so any level above that
                           // comes from the drag.
                           UiMenu()->GetSliderLevel("OptionPage", "Musique", p.sliderLevel);
                           GetScriptGlobalString("OptionScrolls", p.optionScrollsAfterDrag);
                           return true;
                       }});
    ClickSteps(p, "option return", [] { return UiMenuItemCentre("Return"); });
    WaitFor(p, "main page again", [] { return UiMenuPage() == "MainPage"; });
    ClickSteps(p, "save menu", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, "save page", [] { return UiMenuPage() == "SavePage"; });
    // The main page and the save page both have an item named "Save". The wait before this click
    // makes sure that the name is looked up on the save page, where it writes the slot.
    ClickSteps(p, "save", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, "saved", [&p] {
        // The script sets this only after a successful save, so a failed one keeps the step
        // waiting until the turn limit names it.
        if (UiScriptGlobal("SavedSlot") != 1.0f)
            return false;
        // "Stamp": the slot's thumbnail, the scene as it was before the menu came.
        CItem* stamp = UiMenu()->GetCurrentPage()->FindItem("Stamp");
        // Halfway across and 10 pixels below the top of the thumbnail.
        p.stamp = p.input->Shown(stamp->GetX() + stamp->GetWidth() / 2, stamp->GetY() + 10);
        p.savePageBackground = p.input->Shown(8, 300);
        // Changed after saving, from 1 to 7, so that a restore that did nothing would leave 7 and
        // be noticed.
        SetScriptGlobalNumber("Score", 7.0f);
        return true;
    });
    ClickSteps(p, "restore", [] { return UiMenuItemCentre("Restaure"); });
    WaitFor(p, "restored", [&p] {
        if (UiScriptGlobal("Restored") != 1.0f)
            return false;
        p.scoreRestored = UiScriptGlobal("Score");
        return true;
    });
    // Space and the right button: neither the bar nor the menu moves.
    p.steps.push_back({"space and right button", [&p] {
                           p.input->KeyStroke(kDikSpace);
                           p.input->Button(1, true);
                           return true;
                       }});
    p.steps.push_back({"right button up", [&p] {
                           if (p.stepTurns < 3)
                               return false;
                           p.input->Button(1, false);
                           return true;
                       }});
    p.steps.push_back({"unchanged", [&p] {
                           // 400 ms of virtual time for a slide or page change to begin, if the
                           // key or the button had caused one.
                           if (p.stepTurns < 20)
                               return false;
                           CInterface* bar = dynamic_cast<CInterface*>(GetGame()->interfaceBar.get());
                           p.barUnchanged = bar && bar->IsOpen() && bar->GetSlideOffset() == 0;
                           p.pageUnchanged = UiMenuPage() == "SavePage";
                           return true;
                       }});
    ClickSteps(p, "save return", [] { return UiMenuItemCentre("Return"); });
    WaitFor(p, "main page at last", [] { return UiMenuPage() == "MainPage"; });
    ClickSteps(p, "exit", [] { return UiMenuItemCentre("Exit"); });
    WaitFor(p, "message box", [&p] {
        CMessageBox* box = dynamic_cast<CMessageBox*>(GetGame()->messageBox.get());
        if (!box)
            return false;
        // Five pixels in from the corner is still picture: the text area starts 6 pixels in and
        // the buttons lie further right.
        p.messageBoxShown =
            Near(p.input->Shown(box->GetBoxX() + 5, box->GetBoxY() + 5), UiDataColours::kMessageBox);
        return true;
    });
    ClickSteps(p, "ok", [] {
        CMessageBox* box = dynamic_cast<CMessageBox*>(GetGame()->messageBox.get());
        // A negative x makes the move step try again on the next turn.
        if (!box)
            return std::pair{-1, -1};
        const CSpriteItem& ok = box->GetOk();
        return std::pair{ok.GetX() + ok.GetWidth() / 2, ok.GetY() + ok.GetHeight() / 2};
    });
}

// What every run must have seen.
void CheckRun(const CPlayer& p, const CGameInstall& install) {
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_TRUE(p.barShown);
    EXPECT_TRUE(p.mainPageShown);
    // Exactly the sliders whose first event is wired to reach the script, in the order of the
    // page's table.
    EXPECT_EQ(p.optionScrollsAtBuild, "Musique;Dialog;");
    EXPECT_GT(p.sliderLevel, 0.0f);
    EXPECT_GT(p.optionScrollsAfterDrag.size(), p.optionScrollsAtBuild.size());
    // The last entry has to be the dragged slider; "Musique;" has 8 characters. After a single
    // further event the text is "Musique;Dialog;Musique;", 23 long, with the last match at 15 = 23
    // - 8.
    EXPECT_EQ(p.optionScrollsAfterDrag.rfind("Musique;"), p.optionScrollsAfterDrag.size() - 8);
    EXPECT_TRUE(fs::exists(install / "Save/Save.001"));
    // The thumbnail has the scene's colour, which no menu page shows, so it cannot be a picture of
    // the menu.
    EXPECT_TRUE(Near(p.stamp, kSceneColour)) << p.stamp.r << " " << p.stamp.g << " " << p.stamp.b;
    EXPECT_TRUE(Near(p.savePageBackground, UiDataBackgroundColour("SavePage.jpg")));
    // The value from before the save, not the 7 set after it.
    EXPECT_EQ(p.scoreRestored, 1.0f);
    EXPECT_TRUE(p.barUnchanged);
    EXPECT_TRUE(p.pageUnchanged);
    EXPECT_TRUE(p.messageBoxShown);
    EXPECT_EQ(OpenFilesBelow(install.Root()), std::vector<std::string>{}) << "files left open";
}

TEST_F(MenuPlayTest, TheBarOpensTheMenuWhosePagesSaveRestoreAndQuit) {
    CDisplayTestScope display;
    // Holds a reference to the display, so the display scope has to be declared first and outlive
    // it.
    CHeadlessPlayerInput input(*display.Headless());
    CPlayer p;
    p.input = &input;
    Scenario(p);
    ASSERT_EQ(Run(p, display), 0);
    CheckRun(p, install);
}

TEST_F(MenuPlayTest, SdlWindowShowsTheBarTheMainPageAndTheMessageBox) {
    // On a machine without an X display no window can be opened, so the test is skipped, not
    // failed.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY";
    CSystemLibraryAllocations systemLibraries;
    std::unique_ptr<CSdlDisplay> created = OpenTestSdlDisplay();
    ASSERT_TRUE(created) << SDL_GetError();
    // Taken before the pointer is moved away. The move changes the owner but not the object, so
    // the reference stays valid for as long as the display scope below lives.
    CSdlDisplay& sdl = *created;
    {
        CDisplayTestScope display(std::move(created));
        CSdlPlayerInput input(sdl);
        CPlayer p;
        p.input = &input;
        Scenario(p);
        // EXPECT rather than ASSERT, so that a wrong exit code still lets CheckRun report and the
        // event filter below be removed.
        EXPECT_EQ(Run(p, display), 0);
        CheckRun(p, install);
    }
    // SDL keeps its event filter globally, beyond the life of the display; it is cleared once the
    // inner scope has ended.
    SDL_SetEventFilter(nullptr, nullptr);
}

} // namespace
