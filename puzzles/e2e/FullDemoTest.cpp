// The whole demo as a player meets it, headless and in process on the virtual clock, on a copy of the
// data the build wrote, with the user interface and the puzzles registered as in the game program: the
// pointer, the hall's question, the bar's way into the menu, a save in slot 1 and its load, the
// menu's quit through the message box, the map of the estate that the menu's "Visit" opens, and the
// cinematic between the hall and the tower.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/math/Camera.h"
#include "engine/math/Quaternion.h"
#include "engine/math/SceneNode.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/testing/DemoPlayTestSupport.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/ScriptManager.h"
#include "host/Messages.h"
#include "host/WinMM.h"
#include "host/backend/headless/Audio.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "host/backend/sdl/SdlDisplay.h"
#include "host/testing/HostTestSupport.h"
#include "host/testing/SdlWindowTestSupport.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundManager.h"
#include "puzzles/PuzzleRegistration.h"
#include "puzzles/scroll/ScrollPuzzle.h"
#include "scene/base/Item.h"
#include "scene/items/ItemRecord.h"
#include "scene/items/WarpItem.h"
#include "scene/items/ZoneItem.h"
#include "scene/level/Decor.h"
#include "scene/level/Level.h"
#include "scene/level/Scene.h"
#include "tools/demo/DemoData.h"
#include "tools/uidata/PixelText.h"
#include "tools/uidata/UiData.h"
#include "ui/UiRegistration.h"
#include "ui/interface/Interface.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/LinkItem.h"
#include "ui/items/SliderItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"
#include "ui/menu/Menu.h"
#include "ui/menu/MenuPage.h"
#include "ui/menu/MessageBox.h"
#include "ui/testing/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTurnMicros = 20'000;
constexpr int kMaxTurns = 6000;
// Turns given to a page change or the menu's coming, long enough for the screen fade.
constexpr int kSettleTurns = 90;
// The pointer's arrow: its outline, with the tip on the mouse's point, and its fill.
constexpr std::uint32_t kArrowOutline = UiDataColours::kCursorOutline;
constexpr std::uint32_t kArrowFill = UiDataColours::kCursorFill;
// A point of the fill, from the tip.
constexpr int kFillX = 2;
constexpr int kFillY = 6;
// The answer the player picks to the hall's question (a dialogue line): the upper of its two.
constexpr int kAnswer = 3;
// The hall's answers: white, the one under the pointer orange (demo/scripts/Hall.scp).
constexpr std::uint32_t kAnswerColour = 0xFFFFFF;
constexpr std::uint32_t kAnswerHover = 0xFFA000;

using Rgb = ShownRgb;

Rgb Shown(const CHeadlessDisplay& display, int x, int y) {
    return ShownColour(display.LastFrame(), x, y);
}

bool Near(Rgb c, std::uint32_t rgb) {
    auto close = [](int a, int b) { return a - b < 24 && b - a < 24; };
    return close(c.r, static_cast<int>((rgb >> 16) & 0xFF)) &&
           close(c.g, static_cast<int>((rgb >> 8) & 0xFF)) && close(c.b, static_cast<int>(rgb & 0xFF));
}

// How many pixels of the rectangle show a colour near `rgb`.
int CountNear(const CHeadlessDisplay& display, int left, int top, int width, int height, std::uint32_t rgb) {
    int count = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            count += Near(Shown(display, x, y), rgb) ? 1 : 0;
    return count;
}

// The save page's slot list as it shows: one entry per line.
std::vector<std::string> SlotLines() {
    std::vector<std::string> lines;
    auto* list = dynamic_cast<CLinkItem*>(UiMenu()->GetCurrentPage()->FindItem("Sauvegarde"));
    if (!list)
        return lines;
    for (const CLinkLine& line : list->GetLines())
        lines.push_back(std::to_string(line.id) + " " + line.text);
    return lines;
}

CInterface* Bar() {
    return dynamic_cast<CInterface*>(GetGame()->interfaceBar.get());
}

CQuaternion ShownOrientation() {
    CQuaternion q;
    GetPanoramaCamera().m_node.GetOrientation(q, SceneRoot());
    return q;
}

float AngleBetween(const CQuaternion& a, const CQuaternion& b) {
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(1.0f, dot));
}

std::string CurrentScene() {
    const char* name = GetGame()->GetCurSceneName();
    return name ? name : "";
}

// The size of the white label drawn on a sprite: the box around its ink; (0, 0) without ink.
struct CInkBox {
    int width = 0;
    int height = 0;
};

CInkBox LabelInk(const CHeadlessDisplay& display, const CSpriteItem& sprite) {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = sprite.GetY(); y < sprite.GetY() + sprite.GetHeight(); ++y)
        for (int x = sprite.GetX(); x < sprite.GetX() + sprite.GetWidth(); ++x)
            if (Near(Shown(display, x, y), 0xFFFFFF)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? CInkBox{} : CInkBox{right - left + 1, bottom - top + 1};
}

// The middle of the message box's Ok button; (-1, -1) without a box.
std::pair<int, int> OkButtonCentre() {
    CMessageBox* box = dynamic_cast<CMessageBox*>(GetGame()->messageBox.get());
    if (!box)
        return {-1, -1};
    const CSpriteItem& ok = box->GetOk();
    return {ok.GetX() + ok.GetWidth() / 2, ok.GetY() + ok.GetHeight() / 2};
}

std::pair<int, int> ZoneCentre(const std::string& zone) {
    return ZoneCentreOnScreen(zone);
}

std::string CurrentLevel() {
    const char* name = GetGame()->GetCurLevelName();
    return name ? name : "";
}

// What the player does, one step after the other; each step runs once per turn until it says it is
// done.
struct CPlayer {
    CHeadlessDisplay* display = nullptr;
    int turns = 0;
    int stepTurns = 0;
    std::size_t step = 0;
    bool gaveUp = false;
    std::string failedStep;
    std::string diagnosis;
    std::vector<std::pair<std::string, std::function<bool()>>> steps;

    // What was seen.
    std::string firstLevel;
    bool questionShown = false;
    std::string questionText;
    std::pair<int, int> followed{-1, -1};
    Rgb tipAtFollowed{};
    Rgb fillAtFollowed{};
    std::pair<int, int> clampedLow{-1, -1};
    Rgb tipAtCorner{};
    Rgb fillAtCorner{};
    std::pair<int, int> clampedHigh{-1, -1};
    std::pair<int, int> screenMax{-1, -1};
    // With the pointer on the row between the two answers: the line each answer stands in, which
    // lines take the hover colour, and the orange ink of each.
    int upperLine = -1;
    int lowerLine = -1;
    std::vector<int> litLines;
    int upperLitInk = -1;
    int lowerLitInk = -1;
    int lowerInk = -1;
    float answer = 0.0f;
    bool questionGone = false;
    bool mainPageShown = false;
    bool saved = false;
    Rgb stamp{};
    Rgb savePageBackground{};
    float clicksRestored = -1.0f;
    std::string levelRestored;
    bool messageBoxShown = false;
    int barExitLabel = 0;
    std::vector<std::string> slotsBefore;
    std::vector<std::string> slotsAfter;
    int messageText = 0;
    int okLabel = 0;
    CInkBox okInk;
    CInkBox cancelInk;

    void Tick() {
        HostAdvanceClockAndTimers(kTurnMicros);
        ++turns;
        ++stepTurns;
        if (turns > kMaxTurns && !gaveUp) {
            gaveUp = true;
            failedStep = step < steps.size() ? steps[step].first : "end";
            PostQuitMessage(0);
            return;
        }
        if (step >= steps.size() || !GetGame()->created)
            return;
        if (steps[step].second()) {
            ++step;
            stepTurns = 0;
        }
    }

    void Move(int dx, int dy) { display->QueueMouseMove(dx, dy); }
    void MoveTo(int x, int y) { Move(x - MouseX, y - MouseY); }
    void Button(bool down) { display->QueueMouseButton(0, down); }
};

CPlayer* gPlayer = nullptr;

void PlayerTick(CTask&) {
    gPlayer->Tick();
}

// The pointer moved to a point: moved again every few turns until it is there (a move made while
// the game holds the mouse still is lost).
void MoveSteps(CPlayer& p, const std::string& label, std::function<std::pair<int, int>()> where) {
    p.steps.push_back({label, [&p, where] {
                           auto [x, y] = where();
                           if (x < 0)
                               return false;
                           if (MouseX == x && MouseY == y)
                               return true;
                           if (p.stepTurns % 5 == 1)
                               p.MoveTo(x, y);
                           return false;
                       }});
}

// A click: move there, press, release.
void ClickSteps(CPlayer& p, const std::string& label, std::function<std::pair<int, int>()> where) {
    MoveSteps(p, label + ": move", std::move(where));
    p.steps.push_back({label + ": press", [&p] {
                           if (p.stepTurns < 3)
                               return false;
                           p.Button(true);
                           return true;
                       }});
    p.steps.push_back({label + ": release", [&p] {
                           if (p.stepTurns < 3)
                               return false;
                           p.Button(false);
                           return true;
                       }});
}

void WaitFor(CPlayer& p, const std::string& label, std::function<bool()> ready) {
    p.steps.push_back({label, [&p, ready] { return p.stepTurns >= kSettleTurns && ready(); }});
}

// The last step: waits for `ready`, notes that it came in `reached` and ends the run.
void QuitWhen(CPlayer& p, const std::string& label, bool* reached, std::function<bool()> ready) {
    WaitFor(p, label, [reached, ready] {
        *reached = ready();
        if (*reached)
            PostQuitMessage(0);
        return *reached;
    });
}

// One move and the frames that follow it; then what `seen` reads.
void MoveSteps(CPlayer& p, const std::string& label, int dx, int dy, std::function<void()> seen) {
    p.steps.push_back({label + ": move", [&p, dx, dy] {
                           p.Move(dx, dy);
                           return true;
                       }});
    p.steps.push_back({label + ": seen", [&p, seen] {
                           if (p.stepTurns < 5)
                               return false;
                           seen();
                           return true;
                       }});
}

void Scenario(CPlayer& p) {
    // The hall opens and speaks its question, its words at the bottom of the screen, then asks it;
    // the pointer stays on the screen.
    p.steps.push_back({"question's words", [&p] {
                           CInterface* bar = Bar();
                           if (CurrentLevel().empty() || !bar || !bar->IsDialoguePlaying())
                               return false;
                           p.questionText = bar->GetSubtitle().GetText();
                           return true;
                       }});
    WaitFor(p, "hall and question", [&p] {
        CInterface* bar = Bar();
        if (CurrentLevel().empty() || !bar || !bar->IsQuestionShown())
            return false;
        p.firstLevel = CurrentLevel();
        p.questionShown = true;
        p.screenMax = {MouseMaxX, MouseMaxY};
        return true;
    });
    p.steps.push_back({"pointer: to a point", [&p] {
                           p.MoveTo(300, 200);
                           return true;
                       }});
    p.steps.push_back({"pointer: followed", [&p] {
                           if (p.stepTurns < 5)
                               return false;
                           p.followed = {MouseX, MouseY};
                           p.tipAtFollowed = Shown(*p.display, MouseX, MouseY);
                           p.fillAtFollowed = Shown(*p.display, MouseX + kFillX, MouseY + kFillY);
                           return true;
                       }});
    MoveSteps(p, "pointer: past the top left", -5000, -5000, [&p] {
        p.clampedLow = {MouseX, MouseY};
        p.tipAtCorner = Shown(*p.display, 0, 0);
        p.fillAtCorner = Shown(*p.display, kFillX, kFillY);
    });
    MoveSteps(p, "pointer: past the bottom right", 5000, 5000, [&p] { p.clampedHigh = {MouseX, MouseY}; });

    // The pointer on the row between the two answers lights the upper one, and a click there
    // answers it; the answer comes back to the hall's script.
    auto between = [] {
        CInterface* bar = Bar();
        if (!bar || !bar->IsQuestionShown())
            return std::pair{-1, -1};
        const CTxtItem& lower = bar->GetLine(CInterface::kAnswerLineCount - 1).text;
        return std::pair{lower.GetX() + 8, lower.GetY() - 1};
    };
    p.steps.push_back({"answers: between", [&p, between] {
                           const auto [x, y] = between();
                           if (x < 0)
                               return false;
                           if (MouseX != x || MouseY != y) {
                               if (p.stepTurns % 5 == 1)
                                   p.MoveTo(x, y);
                               return false;
                           }
                           if (p.stepTurns < 10)
                               return false;
                           CInterface* bar = Bar();
                           for (int i = 0; i < CInterface::kAnswerLineCount; ++i) {
                               const CAnswerLine& line = bar->GetLine(i);
                               if (line.kind == 0)
                                   continue;
                               (line.dialogId == kAnswer ? p.upperLine : p.lowerLine) = i;
                               if ((line.text.GetColour() & 0xFFFFFF) == kAnswerHover)
                                   p.litLines.push_back(i);
                               const int ink =
                                   CountNear(*p.display, line.text.GetX(), line.text.GetY(),
                                             line.text.GetWidth(), line.text.GetHeight(), kAnswerHover);
                               (line.dialogId == kAnswer ? p.upperLitInk : p.lowerLitInk) = ink;
                               if (line.dialogId != kAnswer)
                                   p.lowerInk =
                                       CountNear(*p.display, line.text.GetX(), line.text.GetY(),
                                                 line.text.GetWidth(), line.text.GetHeight(), kAnswerColour);
                           }
                           return true;
                       }});
    ClickSteps(p, "answer", between);
    p.steps.push_back({"answered", [&p] {
                           if (UiScriptGlobal("DemoAnswer") == 0.0f)
                               return false;
                           p.answer = UiScriptGlobal("DemoAnswer");
                           return true;
                       }});
    // The answer's voice heard, the hall's script closes the dialogue and the bar comes back.
    WaitFor(p, "dialogue closed", [&p] {
        CInterface* bar = Bar();
        if (bar->IsQuestionShown() || bar->IsDialoguePlaying())
            return false;
        p.questionGone = true;
        const CButtonItem& exit = bar->GetButton(CInterface::kExit);
        p.barExitLabel =
            CountNear(*p.display, exit.GetX(), exit.GetY(), exit.GetWidth(), exit.GetHeight(), 0xFFFFFF);
        return true;
    });

    // The bar's exit opens the menu.
    ClickSteps(p, "bar exit", [] {
        CInterface* bar = Bar();
        if (!bar)
            return std::pair{-1, -1};
        const CButtonItem& exit = bar->GetButton(CInterface::kExit);
        return std::pair{exit.GetX() + exit.GetWidth() / 2, exit.GetY() + exit.GetHeight() / 2};
    });
    WaitFor(p, "main page", [&p] {
        CInterface* bar = Bar();
        p.diagnosis = "menu " + std::to_string(UiMenu() != nullptr) + " page '" + UiMenuPage() +
                      "' bar open " + std::to_string(bar->IsOpen()) + " sliding " +
                      std::to_string(bar->IsSliding()) + " offset " + std::to_string(bar->GetSlideOffset()) +
                      " question " + std::to_string(bar->IsQuestionShown()) + " mouse " +
                      std::to_string(MouseX) + "," + std::to_string(MouseY) + " exit at " +
                      std::to_string(bar->GetButton(CInterface::kExit).GetX()) + "," +
                      std::to_string(bar->GetButton(CInterface::kExit).GetY()) + " DemoMenu " +
                      std::to_string(UiScriptGlobal("DemoMenu"));
        p.mainPageShown = Near(Shown(*p.display, 8, 300), UiDataBackgroundColour("MainPage.jpg"));
        return UiMenuPage() == "MainPage";
    });

    // Slot 1 saved with the scene's picture, then loaded back.
    ClickSteps(p, "save menu", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, "save page", [&p] {
        if (UiMenuPage() != "SavePage")
            return false;
        p.slotsBefore = SlotLines();
        return true;
    });
    ClickSteps(p, "save", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, "saved", [&p] {
        if (UiScriptGlobal("DemoSaved") != 1.0f)
            return false;
        p.saved = true;
        CItem* stamp = UiMenu()->GetCurrentPage()->FindItem("Stamp");
        p.stamp =
            Shown(*p.display, stamp->GetX() + stamp->GetWidth() / 4, stamp->GetY() + stamp->GetHeight() / 4);
        p.savePageBackground = Shown(*p.display, 8, 300);
        p.slotsAfter = SlotLines();
        SetScriptGlobalNumber("DemoClicks", 9.0f);
        return true;
    });
    ClickSteps(p, "restore", [] { return UiMenuItemCentre("Restaure"); });
    WaitFor(p, "restored", [&p] {
        if (UiScriptGlobal("DemoRestored") != 1.0f)
            return false;
        p.clicksRestored = UiScriptGlobal("DemoClicks");
        p.levelRestored = CurrentLevel();
        return true;
    });
    ClickSteps(p, "save return", [] { return UiMenuItemCentre("Return"); });
    WaitFor(p, "main page again", [] { return UiMenuPage() == "MainPage"; });

    // The quit asks first; Ok ends the game.
    ClickSteps(p, "exit", [] { return UiMenuItemCentre("Exit"); });
    WaitFor(p, "message box", [&p] {
        CMessageBox* box = dynamic_cast<CMessageBox*>(GetGame()->messageBox.get());
        if (!box)
            return false;
        p.messageBoxShown =
            Near(Shown(*p.display, box->GetBoxX() + 5, box->GetBoxY() + 5), UiDataColours::kMessageBox);
        // Black text on the light picture; the button's white label.
        p.messageText =
            CountNear(*p.display, box->GetBoxX(), box->GetBoxY(), box->GetBoxWidth(), 100, 0x000000);
        const CSpriteItem& ok = box->GetOk();
        p.okLabel = CountNear(*p.display, ok.GetX(), ok.GetY(), ok.GetWidth(), ok.GetHeight(), 0xFFFFFF);
        p.okInk = LabelInk(*p.display, ok);
        p.cancelInk = LabelInk(*p.display, box->GetCancel());
        return true;
    });
    ClickSteps(p, "ok", OkButtonCentre);
}

class FullDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUserInterface();
        RegisterPuzzles();
        ASSERT_TRUE(fs::exists(fs::path(BELV_DEMO_DIR) / "Install.ins")) << BELV_DEMO_DIR;
        m_root = CopyDemo(BELV_DEMO_DIR, m_copy.Path(), m_environment);
        ASSERT_EQ(::getcwd(m_cwd, sizeof m_cwd), m_cwd);
        ASSERT_EQ(::chdir(m_root.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(m_cwd), 0); }

    // The whole program from its entry to its exit, on the headless display or the window given;
    // the exit code.
    int Run(CPlayer& player, std::unique_ptr<CSdlDisplay> window = nullptr) {
        std::optional<int> code;
        {
            CDisplayTestScope display(std::move(window));
            CScopedTestGame game;
            player.display = display.Headless();
            gPlayer = &player;
            CTask task;
            task.m_tickCallback = CCallback<CTask>(&PlayerTick);
            task.Start();
            std::string name = "belvarenne";
            char* argv[] = {name.data()};
            try {
                BelvarenneMain(1, argv);
            } catch (const CProcessEnded& ended) {
                code = ended.code;
            }
            task.Stop();
            gPlayer = nullptr;
            EXPECT_FALSE(game->created) << "Destroy ran";
        }
        GetSoundLibrary().Shutdown();
        Adpcm_ResetForTest();
        EXPECT_TRUE(code.has_value()) << "the program did not end";
        return code.value_or(-1);
    }

    CGameEnvironmentScope m_environment;
    CTempDir m_copy;
    std::string m_root;
    char m_cwd[4096] = {};
};

TEST_F(FullDemoTest, PointerQuestionMenuSaveLoadAndQuit) {
    CPlayer p;
    Scenario(p);
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep << " (" << p.diagnosis << "); the game's report:\n"
                           << CTempDir::Read(m_root + "/Report.log");
    EXPECT_EQ(p.firstLevel, "Hall");

    // The pointer follows the mouse, is drawn where it is, and stays on the screen.
    EXPECT_EQ(p.followed, (std::pair{300, 200}));
    EXPECT_TRUE(Near(p.tipAtFollowed, kArrowOutline));
    EXPECT_TRUE(Near(p.fillAtFollowed, kArrowFill));
    EXPECT_EQ(p.clampedLow, (std::pair{0, 0}));
    EXPECT_TRUE(Near(p.tipAtCorner, kArrowOutline));
    EXPECT_TRUE(Near(p.fillAtCorner, kArrowFill));
    EXPECT_EQ(p.clampedHigh, p.screenMax);
    EXPECT_EQ(p.screenMax, (std::pair{799, 599}));

    // The question, its answer heard by the hall's script as ("Dialog", "Answer").
    EXPECT_TRUE(p.questionShown);
    EXPECT_EQ(p.questionText, "Shall we ring the bell?");
    EXPECT_EQ(p.upperLine, CInterface::kAnswerLineCount - 2);
    EXPECT_EQ(p.lowerLine, CInterface::kAnswerLineCount - 1);
    EXPECT_EQ(p.litLines, std::vector<int>{p.upperLine}) << "the row between the answers lights the upper";
    EXPECT_GT(p.upperLitInk, 20);
    EXPECT_EQ(p.lowerLitInk, 0);
    EXPECT_GT(p.lowerInk, 20);
    EXPECT_EQ(p.answer, static_cast<float>(kAnswer));
    EXPECT_TRUE(p.questionGone);

    // The menu, the save with the scene's picture, the load.
    EXPECT_TRUE(p.mainPageShown);
    EXPECT_TRUE(p.saved);
    EXPECT_TRUE(fs::exists(fs::path(m_root) / "Save" / "Save.001"));
    // The stamp is the hall's picture: neither the page's background nor black.
    EXPECT_GT(p.stamp.r + p.stamp.g + p.stamp.b, 120) << p.stamp.r << " " << p.stamp.g << " " << p.stamp.b;
    EXPECT_FALSE(Near(p.stamp, UiDataBackgroundColour("MainPage.jpg")));
    EXPECT_TRUE(Near(p.savePageBackground, UiDataBackgroundColour("SavePage.jpg")));
    // The slot list filled: the quick slot, empty, then twenty empty slots, each of two lines (title
    // and date); then slot 1 with its title.
    ASSERT_EQ(p.slotsBefore.size(), 42u);
    EXPECT_EQ(p.slotsBefore[0], "100 Quick slot");
    EXPECT_EQ(p.slotsBefore[1], "100 empty");
    EXPECT_EQ(p.slotsBefore[2].rfind("1 -----", 0), 0u) << p.slotsBefore[2];
    EXPECT_EQ(p.slotsBefore[41].rfind("20 --/--", 0), 0u) << p.slotsBefore[41];
    ASSERT_EQ(p.slotsAfter.size(), 42u);
    // A save's title names its slot and its place.
    EXPECT_EQ(p.slotsAfter[2], "1 Slot 1: the hall");
    EXPECT_EQ(p.clicksRestored, 0.0f);
    EXPECT_EQ(p.levelRestored, "Hall");

    EXPECT_TRUE(p.messageBoxShown);
    EXPECT_GT(p.messageText, 20);
    EXPECT_GT(p.okLabel, 20);
    // The two labels read alike: "Ok" 11 glyph columns wide, "Cancel" 35, both 7 rows tall, each
    // column and row drawn as a square of the same size, larger than one pixel.
    const int okScale = p.okInk.width / 11, cancelScale = p.cancelInk.width / 35;
    EXPECT_EQ(p.okInk.width, 11 * okScale);
    EXPECT_EQ(p.cancelInk.width, 35 * cancelScale);
    EXPECT_EQ(okScale, cancelScale);
    EXPECT_GE(okScale, 2);
    EXPECT_EQ(p.okInk.height, 7 * okScale);
    EXPECT_EQ(p.cancelInk.height, 7 * cancelScale);
    EXPECT_GT(p.barExitLabel, 20);
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The question's last answer clicked.
void ClickLastAnswer(CPlayer& p, const std::string& label) {
    ClickSteps(p, label, [] {
        const CAnswerLine& line = Bar()->GetLine(CInterface::kAnswerLineCount - 1);
        return std::pair{line.text.GetX() + std::min(8, line.text.GetWidth() / 2),
                         line.text.GetY() + line.text.GetHeight() / 2};
    });
}

// The hall's question awaited, its last answer clicked, and the dialogue closed.
void AnswerTheQuestion(CPlayer& p, const std::string& suffix) {
    WaitFor(p, "question" + suffix, [] { return Bar() && Bar()->IsQuestionShown(); });
    ClickLastAnswer(p, "answer" + suffix);
    WaitFor(p, "dialogue closed" + suffix,
            [] { return !Bar()->IsQuestionShown() && !Bar()->IsDialoguePlaying(); });
}

// The hall's question answered and the menu opened from the bar.
void AnswerAndOpenMenu(CPlayer& p) {
    AnswerTheQuestion(p, "");
    ClickSteps(p, "bar exit", [] {
        const CButtonItem& exit = Bar()->GetButton(CInterface::kExit);
        return std::pair{exit.GetX() + exit.GetWidth() / 2, exit.GetY() + exit.GetHeight() / 2};
    });
    WaitFor(p, "main page", [] { return UiMenuPage() == "MainPage"; });
}

// The right button, pressed again every second until the bar stands open (`open`) or closed and
// `ready` holds.
void PressBarUntil(CPlayer& p, const std::string& label, bool open, std::function<bool()> ready) {
    p.steps.push_back({label, [&p, open, ready] {
                           CInterface* bar = Bar();
                           if (bar->IsOpen() == open && !bar->IsSliding() && ready())
                               return true;
                           if (p.stepTurns % 60 == 1)
                               p.display->QueueMouseButton(1, true);
                           if (p.stepTurns % 60 == 5)
                               p.display->QueueMouseButton(1, false);
                           return false;
                       }});
}

// The bar opened by the right button, until it stands open and `ready` holds.
void OpenBar(CPlayer& p, const std::string& label, std::function<bool()> ready) {
    PressBarUntil(p, label, true, std::move(ready));
}

// The bar opened by the right button when it is closed (Continue gives the game back with the bar
// closed), its exit clicked, and the menu's main page.
void OpenMenu(CPlayer& p, const std::string& label) {
    OpenBar(p, label + ": bar open", [] { return true; });
    ClickSteps(p, label + ": bar exit", [] {
        const CButtonItem& exit = Bar()->GetButton(CInterface::kExit);
        return std::pair{exit.GetX() + exit.GetWidth() / 2, exit.GetY() + exit.GetHeight() / 2};
    });
    WaitFor(p, label + ": main page", [] { return UiMenuPage() == "MainPage"; });
}

TEST_F(FullDemoTest, ContinueGoesBackToTheGameAndNewStartsInTheHall) {
    CPlayer p;
    bool continued = false;
    bool restarted = false;
    AnswerAndOpenMenu(p);
    ClickSteps(p, "continue", [] { return UiMenuItemCentre("Continue"); });
    WaitFor(p, "back in the game", [&continued] {
        continued = UiMenu() == nullptr && CurrentLevel() == "Hall" && Bar() != nullptr;
        return continued;
    });
    p.steps.push_back({"clicks made", [] {
                           SetScriptGlobalNumber("DemoClicks", 4.0f);
                           return true;
                       }});
    OpenMenu(p, "again");
    ClickSteps(p, "new", [] { return UiMenuItemCentre("New"); });
    QuitWhen(p, "new game", &restarted, [] {
        return UiMenu() == nullptr && CurrentLevel() == "Hall" && UiScriptGlobal("DemoClicks") == 0.0f;
    });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_TRUE(continued);
    EXPECT_TRUE(restarted);
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The centre of a button of the bar.
std::pair<int, int> BarButtonCentre(CInterface::Button which) {
    const CButtonItem& button = Bar()->GetButton(which);
    return std::pair{button.GetX() + button.GetWidth() / 2, button.GetY() + button.GetHeight() / 2};
}

TEST_F(FullDemoTest, TheBarsArrowsTurnTheCellsAndItsDocumentButtonOpensTheBase) {
    CPlayer p;
    std::vector<std::string> cells;
    auto keyCell = [] {
        const std::vector<CInventorySlot>& slots = Bar()->GetSlots();
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i].itemName == "Key")
                return std::to_string(i);
        return std::string("none");
    };
    WaitFor(p, "question", [] { return Bar() && Bar()->IsQuestionShown(); });
    ClickLastAnswer(p, "answer");
    // Each of the bar's buttons shows whole: no two overlap.
    std::vector<std::string> overlaps;
    WaitFor(p, "dialogue closed", [&] {
        if (Bar()->IsQuestionShown() || Bar()->IsDialoguePlaying())
            return false;
        cells.push_back(keyCell());
        for (int a = CInterface::kExit; a <= CInterface::kPerso; ++a)
            for (int b = a + 1; b <= CInterface::kPerso; ++b) {
                const CButtonItem& u = Bar()->GetButton(static_cast<CInterface::Button>(a));
                const CButtonItem& v = Bar()->GetButton(static_cast<CInterface::Button>(b));
                if (u.GetX() < v.GetX() + v.GetWidth() && v.GetX() < u.GetX() + u.GetWidth() &&
                    u.GetY() < v.GetY() + v.GetHeight() && v.GetY() < u.GetY() + u.GetHeight())
                    overlaps.push_back(std::to_string(a) + " and " + std::to_string(b));
            }
        return true;
    });
    ClickSteps(p, "right arrow", [] { return BarButtonCentre(CInterface::kRightArrow); });
    WaitFor(p, "turned right", [&] {
        cells.push_back(keyCell());
        return true;
    });
    ClickSteps(p, "left arrow", [] { return BarButtonCentre(CInterface::kLeftArrow); });
    WaitFor(p, "turned back", [&] {
        cells.push_back(keyCell());
        return true;
    });
    ClickSteps(p, "docs", [] { return BarButtonCentre(CInterface::kBaseDoc); });
    WaitFor(p, "base page", [] { return UiMenuPage() == "BasePage"; });
    ClickSteps(p, "base return", [] { return UiMenuItemCentre("Return"); });
    bool mainPage = false;
    QuitWhen(p, "main page", &mainPage, [&] { return UiMenuPage() == "MainPage"; });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_EQ(cells, (std::vector<std::string>{"0", "1", "0"}));
    EXPECT_EQ(overlaps, std::vector<std::string>{});
    EXPECT_TRUE(mainPage);
}

// Whether the lower bar of the cinematic's frame, stretched onto the 800x600 screen, shows white text.
bool SubtitleShown(const CHeadlessDisplay& display) {
    const CHeadlessFrame& frame = display.LastFrame();
    for (int y = frame.height - 70; y < frame.height; ++y)
        for (int x = 0; x < frame.width; x += 2)
            if (Near(Shown(display, x, y), 0xFFFFFF))
                return true;
    return false;
}

// Continue, and the game again without the menu.
void Continue(CPlayer& p, const std::string& label) {
    ClickSteps(p, label + ": continue", [] { return UiMenuItemCentre("Continue"); });
    WaitFor(p, label + ": back in the game", [] { return UiMenu() == nullptr && !CurrentScene().empty(); });
}

// How loud the sound output was since the last look: the root mean square of what the mix rendered.
double MixLoudness() {
    const std::vector<std::int16_t> mix = HostHeadlessAudioTakeCapture();
    if (mix.empty())
        return 0.0;
    double sum = 0.0;
    for (std::int16_t s : mix)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(mix.size()));
}

// What is heard over a second of play, from a step's first turn on.
void Listen(CPlayer& p, const std::string& label, double* loudness, std::function<void()> seen = {}) {
    p.steps.push_back({label, [&p, loudness, seen] {
                           if (p.stepTurns == 1)
                               MixLoudness();
                           if (p.stepTurns < 50)
                               return false;
                           *loudness = MixLoudness();
                           if (seen)
                               seen();
                           return true;
                       }});
}

// The volume of the current decor's ambience; -1 when it has none.
int AmbienceVolume() {
    CLevel* level = GetGame()->GetCurLevel();
    CDecor* decor = level ? level->GetCurDecor() : nullptr;
    CSoundManager* sounds = decor ? decor->GetSoundManager() : nullptr;
    return sounds ? sounds->GetVolume("Ambiance") : -1;
}

// The menu's making stops every sound of the place; Continue gives the place back as the player left
// it: its ambience heard again at its scene's volume, the view where it was, the bar closed and the
// pointer in the middle, where the view stands still.
TEST_F(FullDemoTest, ContinueGivesThePlaceBackWithItsAmbienceAtItsVolumeAndTheBarClosed) {
    CPlayer p;
    double hall = -1.0, menu = -1.0, back = -1.0, later = -1.0;
    int hallVolume = -2, backVolume = -2;
    CQuaternion leftView;
    float turned = -1.0f;
    bool barOpenAtTheMenu = false, barOpenAfter = true;
    std::pair<int, int> pointerAfter{-1, -1};
    p.steps.push_back({"capture", [] {
                           HostHeadlessAudioStartCapture();
                           return true;
                       }});
    AnswerTheQuestion(p, "");
    WaitFor(p, "voice over", [] { return GetGame()->input.cursorVisible; });
    Listen(p, "the hall heard", &hall, [&] {
        hallVolume = AmbienceVolume();
        leftView = ShownOrientation();
    });
    OpenMenu(p, "menu");
    Listen(p, "the menu heard", &menu, [&] { barOpenAtTheMenu = Bar()->IsOpen(); });
    Continue(p, "menu");
    Listen(p, "the hall again", &back, [&] {
        backVolume = AmbienceVolume();
        turned = AngleBetween(leftView, ShownOrientation());
        barOpenAfter = Bar()->IsOpen() || Bar()->IsSliding();
        pointerAfter = {MouseX, MouseY};
    });
    Listen(p, "and on", &later, [] { PostQuitMessage(0); });
    const int code = Run(p);
    HostHeadlessAudioStopCapture();
    ASSERT_EQ(code, 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    // The hall's scene has the volume 0.8.
    EXPECT_EQ(hallVolume, 80);
    EXPECT_GT(hall, 500.0);
    EXPECT_GT(menu, 500.0) << "the menu's music";
    EXPECT_EQ(backVolume, 80);
    EXPECT_NEAR(back, hall, hall * 0.15) << "the hall's ambience after Continue";
    EXPECT_NEAR(later, hall, hall * 0.15);
    EXPECT_LT(turned, 0.01f) << "the view as the player left it";
    EXPECT_TRUE(barOpenAtTheMenu) << "the bar's exit opened the menu";
    EXPECT_FALSE(barOpenAfter) << "the bar given back closed";
    EXPECT_EQ(pointerAfter, (std::pair{400, 300}));
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The cell of the bar that holds `item` ("" for an empty one); (-1, -1) when none is shown.
std::pair<int, int> Cell(const std::string& item) {
    CInterface* bar = Bar();
    for (int i = 0; bar && i < CInterface::kVisibleSlots; ++i) {
        const CInventorySlot& slot = bar->GetSlots()[static_cast<std::size_t>(i)];
        if (slot.itemName == item)
            return std::pair{slot.x + 12, slot.y + bar->GetSlideOffset() + 12};
    }
    return std::pair{-1, -1};
}

// The bar opened by the right button, until it shows the key's cell.
void OpenBarOnTheKey(CPlayer& p) {
    OpenBar(p, "bar open", [] { return Cell("Key").first >= 0; });
}

TEST_F(FullDemoTest, AVisitSavedBeforeTheDoorLoadsBackThereThenTheKeyOpensItAndTheBellEndsTheVisit) {
    CPlayer p;
    AnswerTheQuestion(p, "");

    // Across the hall to the door; the pointer shows the hand over the door's zone.
    int cursorOverDoor = -1;
    p.steps.push_back({"over the door", [&] {
                           if (p.stepTurns == 1)
                               p.MoveTo(400, 300);
                           if (p.stepTurns < 10)
                               return false;
                           cursorOverDoor = GetGame()->currentCursor;
                           return true;
                       }});
    ClickSteps(p, "hall's door zone", [] { return std::pair{400, 300}; });
    WaitFor(p, "before the door", [] { return CurrentScene() == "Door"; });
    // Locked without the key: its words on the bar.
    std::string lockedWords;
    ClickSteps(p, "locked door", [] { return std::pair{400, 300}; });
    p.steps.push_back({"locked", [&] {
                           if (!Bar()->IsDialoguePlaying())
                               return false;
                           lockedWords = Bar()->GetSubtitle().GetText();
                           return true;
                       }});
    // The words go after a while, the pointer shown.
    WaitFor(p, "locked words gone",
            [] { return !Bar()->IsDialoguePlaying() && GetGame()->input.cursorVisible; });
    // A turn to the left, then the pointer back in the middle: a view of the player's own.
    p.steps.push_back({"turn", [&p] {
                           if (p.stepTurns == 1)
                               p.Move(-2000, 0);
                           if (p.stepTurns < 20)
                               return false;
                           p.MoveTo(400, 300);
                           return true;
                       }});

    // Saved there, from the menu.
    CQuaternion savedView;
    OpenMenu(p, "save");
    ClickSteps(p, "save menu", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, "save page", [] { return UiMenuPage() == "SavePage"; });
    ClickSteps(p, "save", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, "saved", [&] {
        savedView = ShownOrientation();
        return UiScriptGlobal("DemoSaved") == 1.0f;
    });
    ClickSteps(p, "save return", [] { return UiMenuItemCentre("Return"); });
    WaitFor(p, "main page again", [] { return UiMenuPage() == "MainPage"; });
    // Continue leaves the view where it was.
    float continueTurn = -1.0f;
    std::string continuedAt;
    Continue(p, "after the save");
    p.steps.push_back({"no turn", [&] {
                           if (p.stepTurns < 40)
                               return false;
                           continueTurn = AngleBetween(savedView, ShownOrientation());
                           continuedAt = std::to_string(MouseX) + "," + std::to_string(MouseY);
                           return true;
                       }});

    // A new visit: the hall's middle, looking north.
    OpenMenu(p, "new");
    ClickSteps(p, "new", [] { return UiMenuItemCentre("New"); });
    std::string newScene;
    WaitFor(p, "new visit", [&] {
        newScene = CurrentScene();
        return UiMenu() == nullptr && newScene == "Hall";
    });
    AnswerTheQuestion(p, " again");

    // The save loaded: back before the door, in the saved view.
    OpenMenu(p, "load");
    ClickSteps(p, "load menu", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, "load page", [] { return UiMenuPage() == "SavePage"; });
    ClickSteps(p, "load", [] { return UiMenuItemCentre("Restaure"); });
    WaitFor(p, "loaded", [] { return UiScriptGlobal("DemoRestored") == 1.0f; });
    ClickSteps(p, "load return", [] { return UiMenuItemCentre("Return"); });
    WaitFor(p, "main page after the load", [] { return UiMenuPage() == "MainPage"; });
    Continue(p, "after the load");
    std::string loadedLevel, loadedScene;
    float loadedTurn = -1.0f;
    p.steps.push_back({"where the save was", [&] {
                           if (p.stepTurns < 40)
                               return false;
                           loadedLevel = CurrentLevel();
                           loadedScene = CurrentScene();
                           loadedTurn = AngleBetween(savedView, ShownOrientation());
                           return true;
                       }});

    // The key from the bar opens the door: the bar opened by the right button, the key taken, the
    // door clicked with it.
    OpenBarOnTheKey(p);
    ClickSteps(p, "key", [] { return Cell("Key"); });
    WaitFor(p, "key held", [] { return Bar()->GetHeldName() == "Key"; });
    // While it is held the pointer is the key itself, not the arrow.
    int keyPixels = -1;
    int arrowPixels = -1;
    p.steps.push_back({"held key's pointer", [&] {
                           if (p.stepTurns == 1)
                               p.MoveTo(300, 200);
                           if (p.stepTurns < 10)
                               return false;
                           keyPixels = CountNear(*p.display, MouseX, MouseY, 24, 24, kDemoKeyColour);
                           arrowPixels = CountNear(*p.display, MouseX, MouseY, 24, 24, kArrowFill);
                           return true;
                       }});
    // The door lies where the loaded view, turned left, shows it.
    ClickSteps(p, "door with the key", [] { return ZoneCentre("door"); });
    std::vector<std::string> levels;
    // Each frame of the cinematic presented: whether its subtitle shows, in order.
    std::vector<bool> subtitle;
    int presents = 0;
    p.steps.push_back({"up to the tower", [&] {
                           const bool newFrame = p.display->PresentCount() != presents;
                           presents = p.display->PresentCount();
                           if (GetGame()->videoPlaying && newFrame)
                               subtitle.push_back(SubtitleShown(*p.display));
                           const std::string level = GetGame()->videoPlaying ? "cinematic" : CurrentLevel();
                           std::string held;
                           GetScriptGlobalString("DragAndDropCurItemName", held);
                           p.diagnosis = "scene " + CurrentScene() + " door open " +
                                         std::to_string(UiScriptGlobal("DemoDoorOpen")) + " held '" + held +
                                         "' bar holds '" + Bar()->GetHeldName() + "' door at " +
                                         std::to_string(ZoneCentre("door").first) + "," +
                                         std::to_string(ZoneCentre("door").second) + " zones active " +
                                         std::to_string(CZoneItem::IsActive()) + " in bar " +
                                         std::to_string(Bar()->IsMouseInBar()) + " mouse " +
                                         std::to_string(MouseX) + "," + std::to_string(MouseY);
                           if (levels.empty() || levels.back() != level)
                               levels.push_back(level);
                           return level == "Tower" && CurrentScene() == "Top";
                       }});
    // The bell ends the visit: a word in the message box, and Ok starts a new one in the hall.
    WaitFor(p, "at the top", [] { return ZoneCentre("bell").first >= 0; });
    ClickSteps(p, "bell", [] { return ZoneCentre("bell"); });
    std::string endWords;
    // A point of the box's picture, left of its text and above its buttons.
    std::pair<int, int> boxPoint{-1, -1};
    // How far the middle of the drawn Ok, the box's only button, lies right of the box's middle.
    int okOffset = -1000;
    WaitFor(p, "the word at the end", [&] {
        CMessageBox* box = dynamic_cast<CMessageBox*>(GetGame()->messageBox.get());
        if (!box)
            return false;
        endWords = box->GetTextItem().GetText();
        boxPoint = {box->GetBoxX() + 3, box->GetBoxY() + box->GetBoxHeight() / 2};
        int left = -1, right = -1;
        for (int y = box->GetBoxY(); y < box->GetBoxY() + box->GetBoxHeight(); ++y)
            for (int x = box->GetBoxX(); x < box->GetBoxX() + box->GetBoxWidth(); ++x) {
                const Rgb shown = Shown(*p.display, x, y);
                if (!Near(shown, UiDataColours::kMessageOk) && !Near(shown, UiDataColours::kButtonHover))
                    continue;
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
            }
        if (left >= 0)
            okOffset = (left + right) / 2 - (box->GetBoxX() + box->GetBoxWidth() / 2);
        return true;
    });
    ClickSteps(p, "ok", OkButtonCentre);
    // Every picture shown once the box has gone, up to a second after the hall is there: none shows
    // the box, not even faded (the fade into the new visit starts from the tower).
    int shownAfterTheBox = 0;
    int boxShown = 0;
    int hallTurns = 0;
    int shownCount = -1;
    bool keyBack = false;
    p.steps.push_back(
        {"a new visit", [&] {
             if (GetGame()->messageBox)
                 return false;
             if (shownCount < 0) {
                 // The frame that took the Ok is shown with the box.
                 shownCount = p.display->PresentCount();
                 return false;
             }
             if (p.display->PresentCount() != shownCount) {
                 shownCount = p.display->PresentCount();
                 ++shownAfterTheBox;
                 if (Near(Shown(*p.display, boxPoint.first, boxPoint.second), UiDataColours::kMessageBox))
                     ++boxShown;
             }
             if (CurrentScene() != "Hall" || CurrentLevel() != "Hall" || ++hallTurns < 50)
                 return false;
             keyBack = Bar()->FindEntry("Key") != nullptr && Bar()->GetHeldName().empty();
             PostQuitMessage(0);
             return true;
         }});

    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep << " (" << p.diagnosis << ")";
    EXPECT_EQ(cursorOverDoor, 1) << "the hand over a zone";
    EXPECT_EQ(lockedWords, "The door is locked. Once these words are gone, take the key from the bar (the "
                           "right button opens it) "
                           "and click the door with it.");
    // Continue lies where the view turns: the menu's script put the pointer in the middle.
    EXPECT_EQ(continuedAt, "400,300");
    EXPECT_LT(continueTurn, 0.01f) << "Continue turned the view";
    EXPECT_EQ(newScene, "Hall");
    EXPECT_EQ(loadedLevel, "Hall");
    EXPECT_EQ(loadedScene, "Door");
    EXPECT_LT(loadedTurn, 0.01f) << "the loaded view";
    EXPECT_EQ(levels, (std::vector<std::string>{"Hall", "cinematic", "Hall", "Tower"}));
    // Two seconds at 50 frames a second; the subtitle over the first second only.
    ASSERT_GE(subtitle.size(), 80u);
    EXPECT_TRUE(std::any_of(subtitle.begin(), subtitle.begin() + 40, [](bool shown) { return shown; }));
    EXPECT_TRUE(std::none_of(subtitle.begin() + 60, subtitle.end(), [](bool shown) { return shown; }));
    EXPECT_NE(endWords.find("end of the demo"), std::string::npos) << endWords;
    EXPECT_LE(std::abs(okOffset), 1) << "the Ok stands in the middle of the box";
    EXPECT_GT(shownAfterTheBox, 40);
    EXPECT_EQ(boxShown, 0) << "the box over the new visit";
    EXPECT_TRUE(keyBack);
    EXPECT_GT(keyPixels, 40);
    EXPECT_LT(arrowPixels, 10);
    // Nothing was saved at the end: slot 1 is the player's save, no quick save.
    EXPECT_FALSE(fs::exists(fs::path(m_root) / "Save" / "Save.qck"));
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The text of a text item of the menu's current page; empty without one.
// The middle of the sun of a sun button of the menu's current page (its label lies right of it);
// (-1, -1) without one.
std::pair<int, int> MenuSunCentre(const char* name) {
    CMenuPage* page = UiMenu() ? UiMenu()->GetCurrentPage() : nullptr;
    CItem* item = page ? page->FindItem(name) : nullptr;
    if (!item)
        return {-1, -1};
    return {item->GetX() + kUiDataSliderThumb / 2, item->GetY() + item->GetHeight() / 2};
}

std::string MenuText(const char* item) {
    CMenuPage* page = UiMenu() ? UiMenu()->GetCurrentPage() : nullptr;
    auto* text = page ? dynamic_cast<CTxtItem*>(page->FindItem(item)) : nullptr;
    return text ? text->GetText() : "";
}

// The main page's "Visit": the map of the estate, with the demo's three places alone on it, each
// naming itself in the caption while the pointer is over it. A place clicked is visited, with the
// menu and the bar closed: the tower, then, from the tower's menu, the puzzle room.
TEST_F(FullDemoTest, TheMainPagesVisitOpensTheMapWhosePlacesNameThemselvesAndLeadThere) {
    CPlayer p;
    AnswerAndOpenMenu(p);
    ClickSteps(p, "visit", [] { return MenuSunCentre("Visite"); });
    std::string caption;
    std::vector<std::string> shown;
    WaitFor(p, "the map", [&] {
        if (UiMenuPage() != "MapPage")
            return false;
        caption = MenuText("Tips 2");
        for (const char* item : {"Ecurie", "Commun", "Collonade", "Bal", "Eglantine", "Escalier", "Marais",
                                 "Ministre", "Mail", "Guerre", "Gravure Bal", "Gravure Colonade",
                                 "Gravure Eglantine", "Gravure Marais", "Return", "Doc"})
            if (CItem* found = UiMenu()->GetCurrentPage()->FindItem(item); found && found->IsVisible())
                shown.push_back(item);
        return true;
    });
    std::vector<std::string> named;
    for (const char* place : {"Mail", "Ecurie"}) {
        MoveSteps(p, std::string("over ") + place, [place] { return UiMenuItemCentre(place); });
        p.steps.push_back({std::string(place) + " named", [&p, &named] {
                               if (p.stepTurns < 5)
                                   return false;
                               named.push_back(MenuText("Tips 1") + "|" + MenuText("Tips 2"));
                               return true;
                           }});
    }
    ClickSteps(p, "tower", [] { return UiMenuItemCentre("Ecurie"); });
    bool barClosed = false;
    WaitFor(p, "at the tower", [&] {
        if (UiMenu() != nullptr || CurrentLevel() != "Tower" || CurrentScene() != "Top")
            return false;
        barClosed = !Bar()->IsOpen();
        return true;
    });
    OpenMenu(p, "from the tower");
    ClickSteps(p, "visit again", [] { return MenuSunCentre("Visite"); });
    WaitFor(p, "the map again", [] { return UiMenuPage() == "MapPage"; });
    ClickSteps(p, "puzzle room", [] { return UiMenuItemCentre("Commun"); });
    bool inTheRoom = false;
    QuitWhen(p, "in the puzzle room", &inTheRoom,
             [] { return UiMenu() == nullptr && CurrentLevel() == "Puzzles" && CurrentScene() == "Room"; });

    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_EQ(caption, "The estate: choose a place to visit");
    EXPECT_EQ(shown, (std::vector<std::string>{"Ecurie", "Commun", "Mail", "Return", "Doc"}));
    EXPECT_EQ(named, (std::vector<std::string>{"The hall|The hall", "The tower|The tower"}));
    EXPECT_TRUE(barClosed);
    EXPECT_TRUE(inTheRoom);
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The key taken in the hall's middle and the door clicked with it from there: the way to the step
// before the door would give the key back to the bar, so the hall's door uses it on the way, and a
// click on the open door rings the bell.
TEST_F(FullDemoTest, TheKeyClickedOnTheDoorFromTheHallsMiddleOpensItAndTheBellRingsThere) {
    CPlayer p;
    AnswerTheQuestion(p, "");
    OpenBarOnTheKey(p);
    ClickSteps(p, "key", [] { return Cell("Key"); });
    WaitFor(p, "key held", [] { return Bar()->GetHeldName() == "Key"; });
    std::string clickedIn;
    p.steps.push_back({"over the door", [&] {
                           if (p.stepTurns == 1)
                               p.MoveTo(400, 300);
                           if (p.stepTurns < 10)
                               return false;
                           clickedIn = CurrentScene();
                           return true;
                       }});
    ClickSteps(p, "hall's door with the key", [] { return std::pair{400, 300}; });
    WaitFor(p, "before the door", [] { return CurrentScene() == "Door"; });
    bool doorOpen = false, keyGone = false;
    p.steps.push_back({"the key used", [&] {
                           if (p.stepTurns < 20)
                               return false;
                           doorOpen = UiScriptGlobal("DemoDoorOpen") == 1.0f &&
                                      UiScriptGlobal("DemoKeyUsed") == 1.0f;
                           keyGone = Bar()->FindEntry("Key") == nullptr && Bar()->GetHeldName().empty() &&
                                     Cell("Key").first < 0;
                           return true;
                       }});
    ClickSteps(p, "open door", [] { return ZoneCentre("door"); });
    std::vector<std::string> levels;
    p.steps.push_back({"up to the tower", [&] {
                           const std::string level = GetGame()->videoPlaying ? "cinematic" : CurrentLevel();
                           if (levels.empty() || levels.back() != level)
                               levels.push_back(level);
                           if (level == "Tower" && CurrentScene() == "Top") {
                               PostQuitMessage(0);
                               return true;
                           }
                           return false;
                       }});

    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_EQ(clickedIn, "Hall");
    EXPECT_TRUE(doorOpen);
    EXPECT_TRUE(keyGone);
    EXPECT_EQ(levels, (std::vector<std::string>{"Hall", "cinematic", "Hall", "Tower"}));
}

// The main page's credits button: the credits scroll over the menu, Escape leaves them, and the menu
// is there again.
TEST_F(FullDemoTest, TheMenusCreditsButtonScrollsTheCreditsAndEscapeLeadsBackToTheMenu) {
    CPlayer p;
    AnswerTheQuestion(p, "");
    OpenMenu(p, "credits");
    ClickSteps(p, "credits button", [] { return UiMenuItemCentre("Credit"); });
    bool credits = false;
    WaitFor(p, "credits", [&] {
        credits = dynamic_cast<CScrollPuzzle*>(GetGame()->puzzle.get()) != nullptr;
        return credits;
    });
    p.steps.push_back({"escape", [&p] {
                           if (p.stepTurns == 10)
                               p.display->QueueKey(1, true);
                           if (p.stepTurns == 14)
                               p.display->QueueKey(1, false);
                           return p.stepTurns > 14;
                       }});
    bool menuAgain = false;
    QuitWhen(p, "menu again", &menuAgain,
             [&] { return GetGame()->puzzle == nullptr && UiMenuPage() == "MainPage"; });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_TRUE(credits);
    EXPECT_TRUE(menuAgain);
}

// Whether the sprite of a menu button shows the label in the labels' font where the interface's
// writer puts it (centred in the sprite, which fills the button's box, at the largest scale that
// fits): white at the middle of every stroke, not white between them.
bool ShowsLabel(const CHeadlessDisplay& display, const CItem& item, const std::string& label) {
    const PixelTextPlacement place =
        PlacePixelTextInBox(label, 0, 0, item.GetWidth(), item.GetHeight(), 1, PixelTextStyle{});
    if (!place.fits)
        return false;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const std::uint8_t* rows = PixelGlyphRows(label[i]);
        if (!rows)
            return false;
        const int left = item.GetX() + place.x + static_cast<int>(i) * (kPixelGlyphWidth + 1) * place.scaleX;
        for (int row = 0; row < kPixelGlyphHeight; ++row)
            for (int col = 0; col < kPixelGlyphWidth; ++col) {
                const bool stroke = (rows[row] >> (kPixelGlyphWidth - 1 - col)) & 1;
                const Rgb c = Shown(display, left + col * place.scaleX + place.scaleX / 2,
                                    item.GetY() + place.y + row * place.scaleY + place.scaleY / 2);
                if (stroke != Near(c, 0xFFFFFF))
                    return false;
            }
    }
    return true;
}

// An item of the current menu page; null when the page has none.
CItem* PageItem(const char* name) {
    CMenu* menu = UiMenu();
    return menu && menu->GetCurrentPage() ? menu->GetCurrentPage()->FindItem(name) : nullptr;
}

// How many pixels of an item's box on the screen show a colour near `rgb`; -1 without the item.
int ItemPixelsNear(const CHeadlessDisplay& display, const char* name, std::uint32_t rgb) {
    const CItem* item = PageItem(name);
    if (!item)
        return -1;
    const CHeadlessFrame& frame = display.LastFrame();
    const int left = std::max(0, item->GetX()), top = std::max(0, item->GetY());
    const int right = std::min(frame.width, item->GetX() + item->GetWidth());
    const int bottom = std::min(frame.height, item->GetY() + item->GetHeight());
    return CountNear(display, left, top, right - left, bottom - top, rgb);
}

// The texts of a link list of the current page, one a drawn piece.
std::vector<std::string> ListLines(const char* name) {
    std::vector<std::string> lines;
    if (auto* list = dynamic_cast<CLinkItem*>(PageItem(name)))
        for (const CLinkLine& line : list->GetLines())
            lines.push_back(line.text);
    return lines;
}

// The middle of the link of that text in a link list of the current page, as drawn; (-1, -1) when
// it has none.
std::pair<int, int> LinkCentre(const char* name, const std::string& text) {
    auto* list = dynamic_cast<CLinkItem*>(PageItem(name));
    for (std::size_t i = 0; list && i < list->GetLines().size(); ++i) {
        const CLinkLine& line = list->GetLines()[i];
        if (line.text == text)
            return {list->GetX() + (line.left + line.right) / 2,
                    list->GetY() + (line.top + line.bottom) / 2 - list->GetScrollOffset()};
    }
    return {-1, -1};
}

std::string PageText(const char* name) {
    auto* text = dynamic_cast<CTxtItem*>(PageItem(name));
    return text ? text->GetText() : "<none>";
}

// What a picture item shows on the screen: its box, its darkest and brightest pixels (r + g + b),
// how many colours it shows (each channel in steps of 16), and the share (percent) of it near the
// empty card's colour.
struct CPictureSeen {
    std::vector<int> box;
    int darkest = -1;
    int brightest = -1;
    int colours = 0;
    int emptyShare = 100;
};

CPictureSeen SeePicture(const CHeadlessDisplay& display, const CItem& item) {
    CPictureSeen seen;
    seen.box = {item.GetX(), item.GetY(), item.GetWidth(), item.GetHeight()};
    const CHeadlessFrame& frame = display.LastFrame();
    const int left = std::max(0, item.GetX()), top = std::max(0, item.GetY());
    const int right = std::min(frame.width, item.GetX() + item.GetWidth());
    const int bottom = std::min(frame.height, item.GetY() + item.GetHeight());
    if (right <= left || bottom <= top)
        return seen;
    std::vector<bool> shown(16 * 16 * 16, false);
    int empty = 0;
    seen.darkest = 3 * 255;
    seen.brightest = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const Rgb c = Shown(display, x, y);
            seen.darkest = std::min(seen.darkest, c.r + c.g + c.b);
            seen.brightest = std::max(seen.brightest, c.r + c.g + c.b);
            const std::size_t bin = static_cast<std::size_t>((c.r / 16) * 256 + (c.g / 16) * 16 + c.b / 16);
            seen.colours += shown[bin] ? 0 : 1;
            shown[bin] = true;
            empty += Near(c, UiDataColours::kEmptyCard) ? 1 : 0;
        }
    seen.emptyShare = empty * 100 / ((right - left) * (bottom - top));
    return seen;
}

// What the documentary base shows: its caption, the chapter buttons' labels, whether the hidden
// buttons leave the background bare, and the ink of its lists.
struct CBaseSeen {
    std::string caption;
    int captionInk = -1;
    // The caption stands above the chapter buttons.
    bool captionAboveButtons = false;
    bool bandLight = false;
    bool chapterOne = false;
    bool chapterOneNotTwo = false;
    bool othersBare = false;
    std::vector<std::string> subChapters;
    std::vector<std::string> cards;
    int subChapterInk = -1;
    int cardInk = -1;
    bool inside = false;
};

CBaseSeen SeeBase(const CHeadlessDisplay& display) {
    CBaseSeen seen;
    seen.caption = PageText("Tips 1");
    // The black caption on the background's light band.
    seen.captionInk = ItemPixelsNear(display, "Tips 1", 0x000000);
    seen.bandLight = Near(Shown(display, 6, 600 * 14 / 480 + 2), UiDataColours::kTitleBand);
    if (const CItem* m1 = PageItem("M1")) {
        const CItem* caption = PageItem("Tips 1");
        seen.captionAboveButtons = caption && caption->GetY() + caption->GetHeight() <= m1->GetY();
        seen.chapterOne = ShowsLabel(display, *m1, "I");
        seen.chapterOneNotTwo = !ShowsLabel(display, *m1, "II");
    }
    seen.othersBare = true;
    for (const char* name : {"M2", "M3", "M4", "M5", "Index"}) {
        const auto [x, y] = UiMenuItemCentre(name);
        seen.othersBare =
            seen.othersBare && x >= 0 && Near(Shown(display, x, y), UiDataBackgroundColour("BasePage.jpg"));
    }
    seen.subChapters = ListLines("SubChapter");
    seen.cards = ListLines("Card");
    seen.subChapterInk = ItemPixelsNear(display, "SubChapter", 0xFFFFFF);
    seen.cardInk = ItemPixelsNear(display, "Card", 0xFFFFFF);
    seen.inside = true;
    CMenu* menu = UiMenu();
    for (std::size_t i = 0; menu && i < menu->GetCurrentPage()->GetItems().GetCount(); ++i) {
        const CItem* item = menu->GetCurrentPage()->GetItems().At(i);
        if (!dynamic_cast<const CTxtItem*>(item))
            seen.inside = seen.inside && item->GetX() >= 0 && item->GetY() >= 0 &&
                          item->GetX() + item->GetWidth() <= 800 && item->GetY() + item->GetHeight() <= 600;
    }
    return seen;
}

// The documentary base from the main page, as a new player meets it: its chapter's button, the
// chapter opened, its card read on the card page, back to the base with the chapter still open, and
// back to the main page.
TEST_F(FullDemoTest, TheDocumentaryBaseOpensItsChapterAndReadsItsCard) {
    CPlayer p;
    AnswerAndOpenMenu(p);
    ClickSteps(p, "documentation", [] { return UiMenuItemCentre("Doc"); });
    // Seen with the pointer away from the buttons and lists.
    auto look = [&p](const std::string& label, std::function<bool()> ready, CBaseSeen& seen) {
        WaitFor(p, label, [&p, ready, &seen] {
            if (p.stepTurns == kSettleTurns)
                p.MoveTo(700, 40);
            p.diagnosis = "page " + UiMenuPage() + " cards " + std::to_string(ListLines("Card").size()) +
                          " mouse " + std::to_string(MouseX) + " chapter " +
                          std::to_string(UiScriptGlobal("DemoBaseChapter"));
            if (!ready() || MouseX != 700)
                return false;
            seen = SeeBase(*p.display);
            return true;
        });
    };
    CBaseSeen closed, opened, back;
    look(
        "base page", [] { return UiMenuPage() == "BasePage"; }, closed);
    ClickSteps(p, "chapter I", [] { return UiMenuItemCentre("M1"); });
    look(
        "chapter open", [] { return !ListLines("Card").empty(); }, opened);
    ClickSteps(p, "card", [] { return LinkCentre("Card", "The hall"); });
    std::string title, legend, credit;
    int articleHeight = -1;
    int titleInk = -1, articleInk = -1, legendInk = -1;
    bool arrowsBare = false;
    CPictureSeen stamp;
    WaitFor(p, "card page", [&] {
        if (p.stepTurns == kSettleTurns)
            p.MoveTo(700, 40);
        if (UiMenuPage() != "CardPage" || MouseX != 700 || PageText("TitleTxt").empty())
            return false;
        title = PageText("TitleTxt");
        auto* text = dynamic_cast<CLinkItem*>(PageItem("Article"));
        articleHeight = text ? text->GetTextHeight() : -1;
        legend = PageText("Legend");
        credit = PageText("Copyright");
        titleInk = ItemPixelsNear(*p.display, "TitleTxt", 0x000000);
        articleInk = ItemPixelsNear(*p.display, "Article", 0xFFFFFF);
        legendInk = ItemPixelsNear(*p.display, "Legend", 0xFFFFFF);
        arrowsBare = true;
        for (const char* arrow : {"CardP", "CardM"}) {
            const auto [x, y] = UiMenuItemCentre(arrow);
            arrowsBare = arrowsBare && Near(Shown(*p.display, x, y), UiDataBackgroundColour("CardPage.jpg"));
        }
        if (const CItem* item = PageItem("Stamp"))
            stamp = SeePicture(*p.display, *item);
        return true;
    });
    ClickSteps(p, "card return", [] { return UiMenuItemCentre("Return"); });
    look(
        "base again", [] { return UiMenuPage() == "BasePage" && !ListLines("Card").empty(); }, back);
    ClickSteps(p, "base return", [] { return UiMenuItemCentre("Return"); });
    bool mainPage = false;
    QuitWhen(p, "main page", &mainPage, [&] { return UiMenuPage() == "MainPage"; });

    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep << " (" << p.diagnosis << ")\n"
                           << CTempDir::Read(m_root + "/Report.log");
    // Opened: the one chapter's button numbered, the other buttons and the index hidden, the caption
    // asking for a chapter, the lists empty.
    EXPECT_TRUE(closed.chapterOne);
    EXPECT_TRUE(closed.chapterOneNotTwo);
    EXPECT_TRUE(closed.othersBare);
    EXPECT_TRUE(closed.inside) << "an item past the screen's edge";
    EXPECT_EQ(closed.caption, "Choose a chapter below.");
    EXPECT_TRUE(closed.captionAboveButtons);
    EXPECT_GT(closed.captionInk, 20);
    EXPECT_TRUE(closed.bandLight);
    EXPECT_EQ(closed.subChapters, std::vector<std::string>{});
    EXPECT_EQ(closed.subChapterInk, 0);
    EXPECT_EQ(closed.cardInk, 0);
    // The chapter: its title in the caption, its sub-chapter and that one's card, written.
    EXPECT_EQ(opened.caption, "The manor");
    EXPECT_GT(opened.captionInk, 20);
    EXPECT_EQ(opened.subChapters, (std::vector<std::string>{"Its rooms", "Its history"}));
    EXPECT_EQ(opened.cards, std::vector<std::string>{"The hall"});
    EXPECT_GT(opened.subChapterInk, 20);
    EXPECT_GT(opened.cardInk, 20);
    // The card: its title, text, legend and credit, written; no arrows for a card alone.
    EXPECT_EQ(title, "The hall");
    EXPECT_GT(titleInk, 20);
    EXPECT_GT(articleHeight, 0);
    EXPECT_GT(articleInk, 20);
    // The legend under the picture names it; the credit stands at the foot.
    EXPECT_EQ(legend, "The hall seen from its archway: the door to the tower straight ahead, a window on "
                      "each side, the beams overhead.");
    EXPECT_GT(legendInk, 20);
    EXPECT_EQ(credit, "Picture: rendered for the demo.");
    EXPECT_TRUE(arrowsBare);
    // The card's picture fills the page's picture box (x 85, y 71, 233 by 175 in this layout) and
    // shows something: light and dark, in many colours, none of it the empty card's pale box.
    EXPECT_EQ(stamp.box, (std::vector<int>{85, 71, 233, 175}));
    EXPECT_GT(stamp.brightest - stamp.darkest, 120) << stamp.darkest << " to " << stamp.brightest;
    EXPECT_GT(stamp.colours, 40);
    EXPECT_LT(stamp.emptyShare, 2) << "percent of the box in the empty card's colour";
    // Back from the card, the chapter is still open.
    EXPECT_EQ(back.caption, "The manor");
    EXPECT_EQ(back.cards, std::vector<std::string>{"The hall"});
    EXPECT_GT(back.cardInk, 20);
    EXPECT_TRUE(mainPage);
}

// The share (percent) of dark pixels in the middle of the doorway before the hall's door, away from
// the open door's leaf on its left: the dark stair when the door stands open. -1 when the door's zone
// is not on the screen.
int DarkShareOfTheDoorway(const CHeadlessDisplay& display) {
    const auto [cx, cy] = ZoneCentre("door");
    if (cx < 0)
        return -1;
    int dark = 0, all = 0;
    for (int y = cy - 20; y < cy + 20; ++y)
        for (int x = cx - 10; x < cx + 40; ++x) {
            const Rgb c = Shown(display, x, y);
            dark += c.r + c.g + c.b < 120 ? 1 : 0;
            ++all;
        }
    return dark * 100 / all;
}

// The door seen from the step before it, the pointer out of the way: the share of dark pixels in
// its doorway.
void SeeTheDoor(CPlayer& p, const std::string& label, int& darkShare) {
    p.steps.push_back({label, [&p, &darkShare] {
                           if (p.stepTurns == 1)
                               p.MoveTo(250, 200);
                           if (p.stepTurns < 10 || MouseX != 250)
                               return false;
                           darkShare = DarkShareOfTheDoorway(*p.display);
                           return true;
                       }});
}

std::string ScriptText(const char* name) {
    std::string value;
    return GetScriptGlobalString(name, value) ? value : "<none>";
}

// The demo's still area of the pointer (demo/scripts/Global.scp), which its bar's script keeps in
// place over the one the bar sets each time it opens or closes.
const std::vector<int> kDemoStillArea{110, 90, 689, 509};

std::vector<int> StillArea() {
    const std::int32_t* zone = CWarpItem::Settings().deadZone;
    return {zone[0], zone[1], zone[2], zone[3]};
}

// The first run sets the options (the subtitles off, the speed one step on, the music lower) and
// sees them at once; the second run, on the same ini file, starts with them.
// The game-wide settings that the options set, back to their defaults when a test that sets them
// ends, whatever its end.
struct CDefaultOptionsScope {
    ~CDefaultOptionsScope() { Reset(); }
    static void Reset() {
        CWarpItem::Settings().turnSpeed = 1.0f;
        CSoundManager::SetAmbientFactor(1.0f);
        CSoundManager::SetVoiceFactor(1.0f);
    }
};

TEST_F(FullDemoTest, TheOptionsAreKeptInTheIniFileAndComeBackAtTheNextStart) {
    CDefaultOptionsScope defaults;
    CPlayer p;
    std::vector<int> stillAtStart, stillOpen, stillClosed;
    bool tipShown = false;
    int keyUnderTip = -1, keyInCell = -1, tipOverKey = -1;
    AnswerTheQuestion(p, "");
    p.steps.push_back({"still area", [&] {
                           stillAtStart = StillArea();
                           return true;
                       }});
    // The bar opened and its key's tooltip shown: the tooltip lies over the top of the cell and the key
    // below it, whole.
    OpenBarOnTheKey(p);
    p.steps.push_back({"still area, bar open", [&] {
                           stillOpen = StillArea();
                           return true;
                       }});
    MoveSteps(p, "hover the key", [] { return Cell("Key"); });
    WaitFor(p, "key's tooltip", [&] {
        CInterface* bar = Bar();
        if (!bar->IsToolTipShown())
            return false;
        tipShown = true;
        const CTxtItem& tip = bar->GetToolTip();
        const auto [x, y] = Cell("Key");
        // The cell is 48 pixels square from (x - 12, y - 12); the key's metal, where the tooltip is not.
        keyInCell = CountNear(*p.display, x - 12, y - 12, 48, 48, kDemoKeyColour);
        keyUnderTip = CountNear(*p.display, tip.GetX() - 2, tip.GetY() - 2, tip.GetWidth() + 2,
                                tip.GetHeight() + 2, kDemoKeyColour);
        tipOverKey = tip.GetY() + tip.GetHeight() - (y - 12 + kDemoKeyItemTop);
        return true;
    });
    // The bar closed by the right button, and opened again for its exit.
    PressBarUntil(p, "bar closed", false, [] { return true; });
    p.steps.push_back({"still area, bar closed", [&] {
                           stillClosed = StillArea();
                           return true;
                       }});
    OpenBarOnTheKey(p);
    ClickSteps(p, "bar exit", [] { return BarButtonCentre(CInterface::kExit); });
    WaitFor(p, "main page", [] { return UiMenuPage() == "MainPage"; });
    ClickSteps(p, "options", [] { return UiMenuItemCentre("Options"); });
    bool saveRowHidden = false;
    std::string subtitleShown, speedShown;
    // Each volume slider: its track shown below its thumb (at the top, the volumes being 100), and
    // its name above it.
    std::vector<bool> tracks;
    std::vector<int> labels;
    WaitFor(p, "option page", [&] {
        if (UiMenuPage() != "OptionPage")
            return false;
        for (const char* name : {"Musique", "Dialog"}) {
            auto* slider = dynamic_cast<CSliderItem*>(PageItem(name));
            const CSpriteItem& thumb = slider->GetThumb();
            const int x = thumb.GetX() + thumb.GetWidth() / 2;
            bool track = true;
            for (int y = thumb.GetY() + thumb.GetHeight() + 2; y < slider->GetY() + slider->GetHeight();
                 y += 7)
                track = track && Near(Shown(*p.display, x, y), UiDataColours::kSliderTrack);
            tracks.push_back(track);
            labels.push_back(
                CountNear(*p.display, slider->GetX(), slider->GetY() - 24, slider->GetWidth(), 22, 0xFFFFFF));
        }
        saveRowHidden = !PageItem("Save")->IsVisible() && !PageItem("SaveTxt")->IsVisible();
        subtitleShown = PageText("SubTitleTxt");
        speedShown = PageText("SpeedTxt");
        return true;
    });
    ClickSteps(p, "subtitles", [] { return UiMenuItemCentre("SubTitle"); });
    ClickSteps(p, "speed", [] { return UiMenuItemCentre("Speed"); });
    std::string subtitleAfter, speedAfter;
    float subtitleState = -1.0f, turnSpeed = -1.0f;
    WaitFor(p, "options changed", [&] {
        subtitleAfter = PageText("SubTitleTxt");
        speedAfter = PageText("SpeedTxt");
        subtitleState = UiScriptGlobal("SubtitleState");
        turnSpeed = CWarpItem::Settings().turnSpeed;
        return true;
    });
    // The music's slider dragged 60 rows down from the top.
    ClickSteps(p, "music slider", [] {
        auto* slider = dynamic_cast<CSliderItem*>(PageItem("Musique"));
        if (!slider)
            return std::pair{-1, -1};
        const CSpriteItem& thumb = slider->GetThumb();
        return std::pair{thumb.GetX() + thumb.GetWidth() / 2, thumb.GetY() + thumb.GetHeight() / 2};
    });
    p.steps.pop_back();
    // The thumb stays under the pointer: it moves as far as the pointer.
    int thumbBefore = -1, thumbMoved = -1, pointerMoved = -1, pointerBefore = -1;
    p.steps.push_back({"music slider: drag", [&p, &thumbBefore, &thumbMoved, &pointerMoved, &pointerBefore] {
                           auto* slider = dynamic_cast<CSliderItem*>(PageItem("Musique"));
                           if (p.stepTurns == 3) {
                               thumbBefore = slider->GetThumb().GetY();
                               pointerBefore = MouseY;
                               p.Move(0, 60);
                           }
                           if (p.stepTurns < 8)
                               return false;
                           thumbMoved = slider->GetThumb().GetY() - thumbBefore;
                           pointerMoved = MouseY - pointerBefore;
                           p.Button(false);
                           return true;
                       }});
    float musicFactor = -1.0f;
    WaitFor(p, "music lower", [&] {
        musicFactor = CSoundManager::GetAmbientFactor();
        return true;
    });
    ClickSteps(p, "option return", [] { return UiMenuItemCentre("Return"); });
    // A second visit to the page, and back: the volumes kept as the page had them.
    WaitFor(p, "main page between", [] { return UiMenuPage() == "MainPage"; });
    std::string iniAfterOne;
    ClickSteps(p, "options again", [&] {
        iniAfterOne = CTempDir::Read(m_environment.IniPath());
        return UiMenuItemCentre("Options");
    });
    WaitFor(p, "option page again", [] { return UiMenuPage() == "OptionPage"; });
    ClickSteps(p, "option return again", [] { return UiMenuItemCentre("Return"); });
    bool mainPage = false;
    QuitWhen(p, "main page again", &mainPage, [] { return UiMenuPage() == "MainPage"; });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep << " (" << p.diagnosis << ")";

    // The still area is the demo's, the bar open or closed.
    EXPECT_EQ(stillAtStart, kDemoStillArea);
    EXPECT_EQ(stillOpen, kDemoStillArea);
    EXPECT_EQ(stillClosed, kDemoStillArea);
    // The key's tooltip leaves the key in sight.
    EXPECT_TRUE(tipShown);
    EXPECT_GT(keyInCell, 30);
    EXPECT_EQ(keyUnderTip, 0);
    EXPECT_LT(tipOverKey, 0);
    // The page: the sliders' tracks and names; no saving row; the subtitles and the speed as they
    // were, then changed.
    EXPECT_EQ(tracks, (std::vector<bool>{true, true}));
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_GT(labels[0], 30) << "the music's name";
    EXPECT_GT(labels[1], 30) << "the voices' name";
    EXPECT_TRUE(saveRowHidden);
    EXPECT_EQ(subtitleShown, "on");
    EXPECT_EQ(speedShown, "normal");
    EXPECT_EQ(subtitleAfter, "off");
    EXPECT_EQ(subtitleState, 0.0f);
    EXPECT_EQ(speedAfter, "fast");
    EXPECT_FLOAT_EQ(turnSpeed, 1.6f);
    // 60 of the slider's 368 rows: the volume 16 lower, a whole number.
    EXPECT_EQ(pointerMoved, 60);
    EXPECT_EQ(thumbMoved, pointerMoved) << "the thumb under the pointer";
    EXPECT_NEAR(musicFactor, 0.84f, 0.001f);
    // Kept in the ini file, the volumes as the whole numbers the page's scale shows, also after a
    // second visit.
    const std::string ini = CTempDir::Read(m_environment.IniPath());
    for (const std::string& text : {iniAfterOne, ini})
        for (const char* line : {"Subtitles=off\r\n", "Speed=fast\r\n", "Music=84\r\n", "Voices=100\r\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // The next start reads them back (into the game-wide settings, set back to their defaults first).
    CDefaultOptionsScope::Reset();
    CPlayer next;
    std::string speed;
    float state = -1.0f, speedSet = -1.0f, music = -1.0f;
    bool started = false;
    QuitWhen(next, "hall", &started, [&] {
        if (CurrentLevel() != "Hall" || !Bar())
            return false;
        state = UiScriptGlobal("SubtitleState");
        speed = ScriptText("DemoSpeed");
        speedSet = CWarpItem::Settings().turnSpeed;
        music = CSoundManager::GetAmbientFactor();
        return true;
    });
    ASSERT_EQ(Run(next), 0);
    EXPECT_FALSE(next.gaveUp) << "stuck at " << next.failedStep;
    EXPECT_EQ(state, 0.0f);
    EXPECT_EQ(speed, "fast");
    EXPECT_FLOAT_EQ(speedSet, 1.6f);
    EXPECT_NEAR(music, musicFactor, 0.001f);
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The save page's quick slot: chosen in the list, the upper arrow saves the quick save and the lower
// one loads it back; slot 1 is left alone. A quick save gone from the folder loads nothing, and the
// list then names the slot empty.
TEST_F(FullDemoTest, TheSavePagesQuickSlotSavesTheQuickSaveAndLoadsItBack) {
    CPlayer p;
    AnswerAndOpenMenu(p);
    ClickSteps(p, "save menu", [] { return UiMenuItemCentre("Save"); });
    std::vector<std::string> before, after;
    WaitFor(p, "save page", [&] {
        before = SlotLines();
        return UiMenuPage() == "SavePage" && !before.empty();
    });
    ClickSteps(p, "quick slot", [] { return LinkCentre("Sauvegarde", "Quick slot"); });
    ClickSteps(p, "save", [] { return UiMenuItemCentre("Save"); });
    float savedSlot = -1.0f;
    bool quickFileSaved = false;
    WaitFor(p, "saved", [&] {
        if (UiScriptGlobal("DemoSaved") != 1.0f)
            return false;
        savedSlot = UiScriptGlobal("DemoSavedSlot");
        quickFileSaved = fs::exists(fs::path(m_root) / "Save" / "Save.qck");
        after = SlotLines();
        SetScriptGlobalNumber("DemoClicks", 7.0f);
        return true;
    });
    ClickSteps(p, "load", [] { return UiMenuItemCentre("Restaure"); });
    float loadedSlot = -1.0f, clicks = -1.0f;
    bool loaded = false;
    WaitFor(p, "loaded", [&] {
        if (UiScriptGlobal("DemoRestored") != 1.0f)
            return false;
        loaded = true;
        loadedSlot = UiScriptGlobal("DemoRestoredSlot");
        clicks = UiScriptGlobal("DemoClicks");
        // The quick save's file gone behind the demo's back.
        SetScriptGlobalNumber("DemoRestored", 0.0f);
        fs::remove(fs::path(m_root) / "Save" / "Save.qck");
        return true;
    });
    // A load that finds no quick save: nothing loads, and the list says the slot is empty.
    ClickSteps(p, "load again", [] { return UiMenuItemCentre("Restaure"); });
    std::vector<std::string> gone;
    bool listed = false;
    float restoredAgain = -1.0f;
    QuitWhen(p, "listed empty", &listed, [&] {
        gone = SlotLines();
        restoredAgain = UiScriptGlobal("DemoRestored");
        return gone.size() >= 2 && gone[1] == "100 empty";
    });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(before[0], "100 Quick slot");
    EXPECT_EQ(before[1], "100 empty");
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[1], "100 saved");
    EXPECT_EQ(savedSlot, 0.0f);
    EXPECT_TRUE(quickFileSaved);
    EXPECT_FALSE(fs::exists(fs::path(m_root) / "Save" / "Save.001"));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(loadedSlot, 0.0f);
    EXPECT_EQ(clicks, 0.0f) << "the quick save's clicks";
    EXPECT_TRUE(listed);
    EXPECT_EQ(restoredAgain, 0.0f);
    EXPECT_NE(CTempDir::Read(m_environment.IniPath()).find("QuickSlot=empty"), std::string::npos);
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The rows of a link list of the current page that its edges cut: a line, or a link between its
// lines (a slot's title and its date), across the top of the rows it shows or across their bottom;
// -1 without the list.
int CutRows(const char* name) {
    auto* list = dynamic_cast<CLinkItem*>(PageItem(name));
    if (!list)
        return -1;
    const int top = list->GetScrollOffset();
    const int bottom = top + list->GetShownHeight();
    const std::vector<CLinkLine>& lines = list->GetLines();
    int cut = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CLinkLine& line = lines[i];
        const int end = i + 1 < lines.size() && lines[i + 1].id == line.id ? lines[i + 1].top : line.bottom;
        for (const int edge : {top, bottom})
            cut += line.top < edge && edge <= end ? 1 : 0;
    }
    return cut;
}

// The ink of the rows of a link list below those it shows, down to its box's bottom: none when the
// row its bottom cuts is left out.
int InkBelowTheRows(const CHeadlessDisplay& display, const char* name, std::uint32_t rgb) {
    auto* list = dynamic_cast<CLinkItem*>(PageItem(name));
    if (!list)
        return -1;
    return CountNear(display, list->GetX(), list->GetY() + list->GetShownHeight(), list->GetWidth(),
                     list->GetHeight() - list->GetShownHeight(), rgb);
}

// Where the save list shows a slot's link: the middle of its first line on the screen, and whether
// the whole link (title and date) lies inside the list's box; (-1, -1) and false without it.
struct CSlotShown {
    std::pair<int, int> centre{-1, -1};
    bool whole = false;
};

CSlotShown SlotShown(int slot) {
    CSlotShown shown;
    auto* list = dynamic_cast<CLinkItem*>(PageItem("Sauvegarde"));
    if (!list)
        return shown;
    int top = -1, bottom = -1;
    for (const CLinkLine& line : list->GetLines()) {
        if (line.id != slot)
            continue;
        const int lineTop = list->GetY() + line.top - list->GetScrollOffset();
        const int lineBottom = list->GetY() + line.bottom - list->GetScrollOffset();
        if (top < 0) {
            top = lineTop;
            shown.centre = {list->GetX() + (line.left + line.right) / 2, (lineTop + lineBottom) / 2};
        }
        bottom = lineBottom;
    }
    shown.whole = top >= list->GetY() && bottom < list->GetY() + list->GetHeight();
    return shown;
}

// The save page's slider scrolls its list, while it is dragged and after: from the head of the list
// down to its end, where the last slots show; slot 15, chosen there, saves and loads back, and the
// list stays where it was scrolled when the save refreshes it.
TEST_F(FullDemoTest, TheSavePagesSliderScrollsItsListToTheLastSlotsAndSlot15SavesAndLoadsBack) {
    CPlayer p;
    AnswerAndOpenMenu(p);
    ClickSteps(p, "save menu", [] { return UiMenuItemCentre("Save"); });
    CSlotShown lastAtFirst;
    WaitFor(p, "save page", [&] {
        if (UiMenuPage() != "SavePage" || SlotLines().size() < 42)
            return false;
        lastAtFirst = SlotShown(20);
        return true;
    });
    auto list = [] { return dynamic_cast<CLinkItem*>(PageItem("Sauvegarde")); };
    // The thumb pressed, dragged a little and held there, then on down past the track's end.
    ClickSteps(p, "thumb", [] {
        auto* slider = dynamic_cast<CSliderItem*>(PageItem("ScrollSave"));
        if (!slider)
            return std::pair{-1, -1};
        const CSpriteItem& thumb = slider->GetThumb();
        return std::pair{thumb.GetX() + thumb.GetWidth() / 2, thumb.GetY() + thumb.GetHeight() / 2};
    });
    p.steps.pop_back();
    int offsetHeld = -1, offsetAtEnd = -1, range = -1, offsetAfterSave = -1;
    bool heldAtARow = false;
    int cutHeld = -1, cutAtEnd = -1, inkBelowHeld = -1, inkBelowAtEnd = -1;
    p.steps.push_back({"drag a little", [&] {
                           if (p.stepTurns == 3)
                               p.Move(0, 100);
                           if (p.stepTurns < 10)
                               return false;
                           offsetHeld = list()->GetScrollOffset();
                           const auto& tops = list()->GetRowTops();
                           heldAtARow = std::find(tops.begin(), tops.end(), offsetHeld) != tops.end();
                           cutHeld = CutRows("Sauvegarde");
                           inkBelowHeld = InkBelowTheRows(*p.display, "Sauvegarde", 0xFFC34D);
                           return true;
                       }});
    p.steps.push_back({"drag to the end", [&] {
                           if (p.stepTurns == 1)
                               p.Move(0, 400);
                           if (p.stepTurns < 10)
                               return false;
                           p.Button(false);
                           return true;
                       }});
    CSlotShown last, fifteen;
    WaitFor(p, "released", [&] {
        offsetAtEnd = list()->GetScrollOffset();
        range = list()->GetTextHeight() - list()->GetHeight();
        last = SlotShown(20);
        fifteen = SlotShown(15);
        cutAtEnd = CutRows("Sauvegarde");
        // The list's gold titles and dates.
        inkBelowAtEnd = InkBelowTheRows(*p.display, "Sauvegarde", 0xFFC34D);
        return true;
    });
    ClickSteps(p, "slot 15", [] { return SlotShown(15).centre; });
    ClickSteps(p, "save", [] { return UiMenuItemCentre("Save"); });
    float savedSlot = -1.0f;
    std::string fifteenTitle;
    WaitFor(p, "saved", [&] {
        if (UiScriptGlobal("DemoSaved") != 1.0f)
            return false;
        savedSlot = UiScriptGlobal("DemoSavedSlot");
        offsetAfterSave = list()->GetScrollOffset();
        for (const std::string& line : SlotLines())
            if (line.rfind("15 ", 0) == 0 && fifteenTitle.empty())
                fifteenTitle = line;
        SetScriptGlobalNumber("DemoClicks", 9.0f);
        return true;
    });
    ClickSteps(p, "load", [] { return UiMenuItemCentre("Restaure"); });
    float loadedSlot = -1.0f, clicks = -1.0f;
    bool loaded = false;
    QuitWhen(p, "loaded", &loaded, [&] {
        if (UiScriptGlobal("DemoRestored") != 1.0f)
            return false;
        loadedSlot = UiScriptGlobal("DemoRestoredSlot");
        clicks = UiScriptGlobal("DemoClicks");
        return true;
    });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    // At first the list shows its head: slot 20 lies below its box.
    EXPECT_FALSE(lastAtFirst.whole);
    ASSERT_GT(range, 0) << "a list taller than its box";
    // Held part of the way down, the list has moved part of the way; at the end of the track it
    // shows its end, slot 20 whole, and slot 15 with it.
    EXPECT_GT(offsetHeld, 0);
    EXPECT_LT(offsetHeld, range);
    EXPECT_GE(offsetAtEnd, range);
    EXPECT_TRUE(last.whole);
    // Whole rows, held and at the end: the list starts at a slot's title and shows no slot cut.
    EXPECT_TRUE(heldAtARow);
    EXPECT_EQ(cutHeld, 0);
    EXPECT_EQ(cutAtEnd, 0);
    EXPECT_EQ(inkBelowHeld, 0);
    EXPECT_EQ(inkBelowAtEnd, 0);
    EXPECT_TRUE(fifteen.whole);
    EXPECT_EQ(savedSlot, 15.0f);
    EXPECT_TRUE(fs::exists(fs::path(m_root) / "Save" / "Save.015"));
    EXPECT_FALSE(fs::exists(fs::path(m_root) / "Save" / "Save.001"));
    EXPECT_EQ(fifteenTitle, "15 Slot 15: the hall");
    EXPECT_EQ(offsetAfterSave, offsetAtEnd) << "the refreshed list scrolled back";
    EXPECT_TRUE(loaded);
    EXPECT_EQ(loadedSlot, 15.0f);
    EXPECT_EQ(clicks, 0.0f) << "slot 15's clicks";
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// A slider's thumb pressed, dragged by `dy` and released.
void DragThumb(CPlayer& p, const std::string& label, const char* slider, int dy) {
    ClickSteps(p, label, [slider] {
        auto* item = dynamic_cast<CSliderItem*>(PageItem(slider));
        if (!item)
            return std::pair{-1, -1};
        const CSpriteItem& thumb = item->GetThumb();
        return std::pair{thumb.GetX() + thumb.GetWidth() / 2, thumb.GetY() + thumb.GetHeight() / 2};
    });
    p.steps.pop_back();
    p.steps.push_back({label + ": drag", [&p, dy] {
                           if (p.stepTurns == 3)
                               p.Move(0, dy);
                           if (p.stepTurns < 10)
                               return false;
                           p.Button(false);
                           return true;
                       }});
}

// From the main page: "Visit", the place of the map clicked, and the visit going on there.
void VisitFromTheMap(CPlayer& p, const std::string& label, const char* place, const char* level) {
    ClickSteps(p, label + ": visit", [] { return MenuSunCentre("Visite"); });
    WaitFor(p, label + ": map", [] { return UiMenuPage() == "MapPage"; });
    ClickSteps(p, label, [place] { return UiMenuItemCentre(place); });
    WaitFor(p, label + ": there", [level] { return UiMenu() == nullptr && CurrentLevel() == level; });
}

// From the main page: the save page, its list filled.
void OpenSavePage(CPlayer& p, const std::string& label) {
    ClickSteps(p, label + ": save menu", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, label + ": save page", [] { return UiMenuPage() == "SavePage" && SlotLines().size() >= 42; });
}

// A save's title names its slot and the place it holds: slot 2 saved at the top of the tower, slot 3
// in the puzzle room, each reached from the map.
TEST_F(FullDemoTest, ASavesTitleNamesItsSlotAndThePlaceItHolds) {
    CPlayer p;
    AnswerAndOpenMenu(p);
    std::vector<std::string> lines;
    auto saveHere = [&p, &lines](const std::string& label, int slot) {
        OpenSavePage(p, label);
        ClickSteps(p, label + ": slot", [slot] { return SlotShown(slot).centre; });
        ClickSteps(p, label + ": save", [] { return UiMenuItemCentre("Save"); });
        const std::string title = std::to_string(slot) + " Slot " + std::to_string(slot) + ": ";
        WaitFor(p, label + ": saved", [&lines, title] {
            lines = SlotLines();
            return std::any_of(lines.begin(), lines.end(),
                               [&title](const std::string& line) { return line.rfind(title, 0) == 0; });
        });
        ClickSteps(p, label + ": save return", [] { return UiMenuItemCentre("Return"); });
        WaitFor(p, label + ": main page", [] { return UiMenuPage() == "MainPage"; });
    };
    auto visit = [&p](const std::string& label, const char* place, const char* level) {
        VisitFromTheMap(p, label, place, level);
        OpenMenu(p, label + ": menu");
    };
    visit("tower", "Ecurie", "Tower");
    saveHere("at the tower", 2);
    visit("puzzle room", "Commun", "Puzzles");
    saveHere("in the puzzle room", 3);
    bool done = false;
    QuitWhen(p, "end", &done, [] { return true; });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    ASSERT_EQ(lines.size(), 42u);
    // The quick slot's two lines, then two a slot: slot 1 is left empty.
    EXPECT_EQ(lines[2].rfind("1 -----", 0), 0u) << lines[2];
    EXPECT_EQ(lines[4], "2 Slot 2: the tower");
    EXPECT_EQ(lines[6], "3 Slot 3: the puzzle room");
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The thumbnail of a save file, as its bytes lie after the title and the date; empty when the file
// is not whole up to there.
std::string SavedThumbnail(const std::string& path) {
    const std::string bytes = CTempDir::Read(path);
    auto u32 = [&bytes](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    std::size_t at = 8;
    for (int text = 0; text < 2; ++text) {
        if (at + 4 > bytes.size())
            return {};
        at += 4 + u32(at);
    }
    if (at + 8 > bytes.size())
        return {};
    const std::size_t size = std::size_t{2} * u32(at) * u32(at + 4);
    if (at + 8 + size > bytes.size())
        return {};
    return bytes.substr(at + 8, size);
}

// A save made after a load, without leaving the menu, carries the loaded game's picture: slot 3 saved
// in the puzzle room, then from the hall slot 3 loaded, slot 2 chosen and saved.
TEST_F(FullDemoTest, ASaveAfterALoadCarriesThePictureOfTheGameLoaded) {
    CPlayer p;
    AnswerAndOpenMenu(p);
    auto visit = [&p](const std::string& label, const char* place, const char* level) {
        VisitFromTheMap(p, label, place, level);
        OpenMenu(p, label + ": menu");
        OpenSavePage(p, label);
    };
    auto choose = [&p](const std::string& label, int slot) {
        ClickSteps(p, label, [slot] { return SlotShown(slot).centre; });
    };
    visit("puzzle room", "Commun", "Puzzles");
    choose("slot 3", 3);
    ClickSteps(p, "save 3", [] { return UiMenuItemCentre("Save"); });
    WaitFor(p, "saved 3", [] { return UiScriptGlobal("DemoSaved") == 1.0f; });
    ClickSteps(p, "save return", [] { return UiMenuItemCentre("Return"); });
    WaitFor(p, "main page", [] { return UiMenuPage() == "MainPage"; });
    visit("hall", "Mail", "Hall");
    choose("slot 3 again", 3);
    ClickSteps(p, "load 3", [] { return UiMenuItemCentre("Restaure"); });
    std::string loadedLevel;
    WaitFor(p, "loaded 3", [&] {
        if (UiScriptGlobal("DemoRestored") != 1.0f)
            return false;
        SetScriptGlobalNumber("DemoSaved", 0.0f);
        return true;
    });
    WaitFor(p, "the puzzle room under the menu", [&] {
        loadedLevel = CurrentLevel();
        return loadedLevel == "Puzzles";
    });
    choose("slot 2", 2);
    ClickSteps(p, "save 2", [] { return UiMenuItemCentre("Save"); });
    std::vector<std::string> lines;
    bool saved = false;
    QuitWhen(p, "saved 2", &saved, [&] {
        lines = SlotLines();
        return UiScriptGlobal("DemoSaved") == 1.0f && UiScriptGlobal("DemoSavedSlot") == 2.0f;
    });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_TRUE(saved);
    EXPECT_EQ(loadedLevel, "Puzzles");
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(lines[4], "2 Slot 2: the puzzle room");
    EXPECT_EQ(lines[6], "3 Slot 3: the puzzle room");
    const std::string room = SavedThumbnail(m_root + "/Save/Save.003");
    const std::string loadedAndSaved = SavedThumbnail(m_root + "/Save/Save.002");
    ASSERT_FALSE(room.empty());
    EXPECT_TRUE(loadedAndSaved == room) << "slot 2 does not carry the puzzle room's picture";
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// What the save page's picture shows: the save manager's picture of a slot once one was chosen, saved
// into or loaded, as the bytes of a save file's thumbnail; empty while it shows the capture.
std::string StampShown() {
    const CSaveManager* saves = GetGame()->saveManager.get();
    if (!saves || !saves->IsLoaded())
        return {};
    return std::string(reinterpret_cast<const char*>(saves->displayBuffer.data()),
                       saves->displayBuffer.size() * sizeof(std::uint16_t));
}

// The save page's picture shows the game of the slot last loaded, also when the page opens again in
// another place: slot 1 saved in the puzzle room, then at the next start loaded from the hall
// without choosing it, and the page opened again back in the hall.
TEST_F(FullDemoTest, TheSavePagesPictureKeepsTheGameLoadedWhenThePageOpensAgain) {
    CPlayer first;
    AnswerAndOpenMenu(first);
    VisitFromTheMap(first, "puzzle room", "Commun", "Puzzles");
    OpenMenu(first, "menu");
    OpenSavePage(first, "puzzle room");
    ClickSteps(first, "save", [] { return UiMenuItemCentre("Save"); });
    bool saved = false;
    QuitWhen(first, "saved", &saved, [] { return UiScriptGlobal("DemoSaved") == 1.0f; });
    ASSERT_EQ(Run(first), 0);
    EXPECT_FALSE(first.gaveUp) << "stuck at " << first.failedStep;
    ASSERT_TRUE(saved);
    const std::string room = SavedThumbnail(m_root + "/Save/Save.001");
    ASSERT_FALSE(room.empty());

    CPlayer p;
    AnswerAndOpenMenu(p);
    OpenSavePage(p, "hall");
    ClickSteps(p, "load", [] { return UiMenuItemCentre("Restaure"); });
    std::string afterLoad, reopened;
    WaitFor(p, "loaded", [&] {
        if (UiScriptGlobal("DemoRestored") != 1.0f)
            return false;
        afterLoad = StampShown();
        return true;
    });
    ClickSteps(p, "save return", [] { return UiMenuItemCentre("Return"); });
    WaitFor(p, "main page", [] { return UiMenuPage() == "MainPage"; });
    ClickSteps(p, "continue", [] { return UiMenuItemCentre("Continue"); });
    WaitFor(p, "in the puzzle room", [] { return UiMenu() == nullptr && CurrentLevel() == "Puzzles"; });
    OpenMenu(p, "menu");
    VisitFromTheMap(p, "hall", "Mail", "Hall");
    OpenMenu(p, "hall: menu");
    ClickSteps(p, "save menu again", [] { return UiMenuItemCentre("Save"); });
    bool shown = false;
    QuitWhen(p, "save page again", &shown, [&] {
        if (UiMenuPage() != "SavePage")
            return false;
        reopened = StampShown();
        return true;
    });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_TRUE(afterLoad == room) << "the page does not show the game loaded";
    EXPECT_TRUE(reopened == room) << "the page opened again does not show the game loaded";
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// What the pointer shows at the mouse: the key's pixels and the arrow's, in the 24 pixels below and
// right of its point; and whether the game draws a held item's cursor (the bar's slot 0 is the
// arrow, which the bar takes while the pointer is over it).
struct CPointerSeen {
    int key = -1;
    int arrow = -1;
    bool barCursor = true;
};

void SeePointer(CPlayer& p, const std::string& label, std::pair<int, int> at, CPointerSeen& seen,
                std::function<bool()> ready) {
    p.steps.push_back({label, [&p, at, &seen, ready] {
                           if (!ready())
                               return false;
                           if (MouseX != at.first || MouseY != at.second) {
                               if (p.stepTurns % 5 == 1)
                                   p.MoveTo(at.first, at.second);
                               return false;
                           }
                           // The page's or the place's fade over.
                           if (p.stepTurns < kSettleTurns)
                               return false;
                           seen.key = CountNear(*p.display, MouseX, MouseY, 24, 24, kDemoKeyColour);
                           seen.arrow = CountNear(*p.display, MouseX, MouseY, 24, 24, kArrowFill);
                           seen.barCursor =
                               GetGame()->interfaceCursor && GetGame()->interfaceCursorIndex != 0;
                           return true;
                       }});
}

// A key held when the menu opens: the menu and the map show the plain pointer, the key waits in its
// cell, and the key is the pointer again when the game goes on, from the map's place as from
// "Continue"; still held, it opens the door.
TEST_F(FullDemoTest, AKeyHeldIsThePlainPointerInTheMenuAndOnTheMapAndHeldAgainWithTheGame) {
    CPlayer p;
    AnswerTheQuestion(p, "");
    OpenBarOnTheKey(p);
    ClickSteps(p, "key", [] { return Cell("Key"); });
    WaitFor(p, "key held", [] { return Bar()->GetHeldName() == "Key"; });
    const std::pair<int, int> inTheGame{300, 200}, inTheMenu{700, 40};
    CPointerSeen held, menu, map, back, continued;
    SeePointer(p, "held", inTheGame, held, [] { return true; });
    ClickSteps(p, "bar exit", [] { return BarButtonCentre(CInterface::kExit); });
    SeePointer(p, "menu", inTheMenu, menu, [] { return UiMenuPage() == "MainPage"; });
    ClickSteps(p, "visit", [] { return MenuSunCentre("Visite"); });
    SeePointer(p, "map", inTheMenu, map, [] { return UiMenuPage() == "MapPage"; });
    ClickSteps(p, "the hall", [] { return UiMenuItemCentre("Mail"); });
    std::string heldAfterMap = "-";
    bool keyInACell = true;
    WaitFor(p, "back in the hall", [&] {
        if (UiMenu() != nullptr || CurrentLevel() != "Hall")
            return false;
        heldAfterMap = Bar()->GetHeldName();
        keyInACell = false;
        for (const CInventorySlot& slot : Bar()->GetSlots())
            keyInACell = keyInACell || slot.itemName == "Key";
        return true;
    });
    SeePointer(p, "held after the map", inTheGame, back, [] { return true; });
    OpenMenu(p, "again");
    ClickSteps(p, "continue", [] { return UiMenuItemCentre("Continue"); });
    std::string heldAfterContinue = "-";
    WaitFor(p, "continued", [&] {
        if (UiMenu() != nullptr)
            return false;
        heldAfterContinue = Bar()->GetHeldName();
        return true;
    });
    SeePointer(p, "held after continue", inTheGame, continued, [] { return true; });
    ClickSteps(p, "door with the key", [] { return ZoneCentre("door"); });
    bool opened = false;
    QuitWhen(p, "door open", &opened, [] { return UiScriptGlobal("DemoDoorOpen") == 1.0f; });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_TRUE(held.barCursor);
    EXPECT_GT(held.key, 20);
    for (const CPointerSeen* plain : {&menu, &map}) {
        EXPECT_FALSE(plain->barCursor);
        EXPECT_EQ(plain->key, 0);
        EXPECT_GT(plain->arrow, 10);
    }
    EXPECT_EQ(heldAfterMap, "Key");
    EXPECT_FALSE(keyInACell) << "the key held and in a cell as well";
    EXPECT_EQ(heldAfterContinue, "Key");
    for (const CPointerSeen* key : {&back, &continued}) {
        EXPECT_TRUE(key->barCursor);
        EXPECT_GT(key->key, 20);
    }
    EXPECT_TRUE(opened);
}

// The history of the documentary base: more cards than its list shows, the list's knob dragged to
// its end, where the last card shows whole and opens; its article, longer than its box, read to its
// end with its own knob; the next card is the first again, read from its head.
TEST_F(FullDemoTest, TheHistorysCardsAndItsLastArticleScrollToTheirEnds) {
    CPlayer p;
    AnswerAndOpenMenu(p);
    ClickSteps(p, "documentation", [] { return UiMenuItemCentre("Doc"); });
    WaitFor(p, "base page", [] { return UiMenuPage() == "BasePage"; });
    ClickSteps(p, "chapter I", [] { return UiMenuItemCentre("M1"); });
    WaitFor(p, "chapter open", [] { return !ListLines("SubChapter").empty(); });
    ClickSteps(p, "history", [] { return LinkCentre("SubChapter", "Its history"); });
    const std::string lastCard = "2004: the manor opened";
    auto cardShown = [](const std::string& text) {
        auto* list = dynamic_cast<CLinkItem*>(PageItem("Card"));
        for (std::size_t i = 0; list && i < list->GetLines().size(); ++i) {
            const CLinkLine& line = list->GetLines()[i];
            if (line.text == text)
                return line.top >= list->GetScrollOffset() &&
                       line.bottom < list->GetScrollOffset() + list->GetShownHeight();
        }
        return false;
    };
    std::vector<std::string> cards;
    bool lastAtFirst = true, firstAtFirst = false;
    WaitFor(p, "history listed", [&] {
        cards = ListLines("Card");
        if (cards.size() != 20)
            return false;
        lastAtFirst = cardShown(lastCard);
        firstAtFirst = cardShown("1402: the first stones");
        return true;
    });
    DragThumb(p, "card knob", "SlidCard", 400);
    bool lastAtEnd = false, firstAtEnd = true;
    int cardsCut = -1, cardInkBelow = -1;
    WaitFor(p, "cards at their end", [&] {
        lastAtEnd = cardShown(lastCard);
        firstAtEnd = cardShown("1402: the first stones");
        cardsCut = CutRows("Card");
        cardInkBelow = InkBelowTheRows(*p.display, "Card", 0xFFFFFF);
        return true;
    });
    ClickSteps(p, "last card", [&lastCard] { return LinkCentre("Card", lastCard); });
    auto article = [] { return dynamic_cast<CLinkItem*>(PageItem("Article")); };
    // Whether the article's last row shows.
    auto lastRowShown = [article] {
        CLinkItem* text = article();
        if (!text || text->GetRowTops().empty())
            return false;
        const int last = text->GetRowTops().back();
        return last >= text->GetScrollOffset() && last < text->GetScrollOffset() + text->GetShownHeight();
    };
    std::string title;
    bool longer = false, endAtFirst = true;
    int arrowsShown = 0, coveredTwice = -1;
    WaitFor(p, "card page", [&] {
        if (UiMenuPage() != "CardPage" || PageText("TitleTxt").empty() || !article())
            return false;
        title = PageText("TitleTxt");
        // The way out and the two arrows, each drawn where none of the others is.
        std::vector<const CSpriteItem*> drawn;
        for (const char* name : {"Return", "CardP", "CardM"}) {
            auto* button = dynamic_cast<CButtonItem*>(PageItem(name));
            if (button && button->IsVisible() && button->GetSprite())
                drawn.push_back(button->GetSprite());
        }
        arrowsShown = static_cast<int>(drawn.size()) - 1;
        coveredTwice = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                int covering = 0;
                for (const CSpriteItem* sprite : drawn)
                    covering += x >= sprite->GetX() && x < sprite->GetX() + sprite->GetWidth() &&
                                y >= sprite->GetY() && y < sprite->GetY() + sprite->GetHeight();
                coveredTwice += covering > 1;
            }
        longer = article()->GetTextHeight() > article()->GetHeight();
        endAtFirst = lastRowShown();
        return true;
    });
    DragThumb(p, "article knob", "SlidArticle", 400);
    bool endAtEnd = false;
    int articleCut = -1, articleInkBelow = -1, articleInk = -1;
    WaitFor(p, "article at its end", [&] {
        endAtEnd = lastRowShown();
        articleCut = CutRows("Article");
        articleInkBelow = InkBelowTheRows(*p.display, "Article", 0xFFFFFF);
        articleInk = ItemPixelsNear(*p.display, "Article", 0xFFFFFF);
        return true;
    });
    ClickSteps(p, "next card", [] { return UiMenuItemCentre("CardP"); });
    std::string nextTitle;
    int nextOffset = -1;
    bool done = false;
    QuitWhen(p, "next card shown", &done, [&] {
        nextTitle = PageText("TitleTxt");
        nextOffset = article() ? article()->GetScrollOffset() : -1;
        return nextTitle != title;
    });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    ASSERT_EQ(cards.size(), 20u);
    EXPECT_EQ(cards.front(), "1402: the first stones");
    EXPECT_EQ(cards.back(), lastCard);
    EXPECT_TRUE(firstAtFirst);
    EXPECT_FALSE(lastAtFirst) << "a list that shows all its cards";
    EXPECT_TRUE(lastAtEnd);
    EXPECT_FALSE(firstAtEnd);
    EXPECT_EQ(cardsCut, 0);
    EXPECT_EQ(cardInkBelow, 0);
    EXPECT_EQ(title, lastCard);
    EXPECT_EQ(arrowsShown, 2);
    EXPECT_EQ(coveredTwice, 0) << "the way out and the arrows overlap";
    EXPECT_TRUE(longer) << "an article that fits its box";
    EXPECT_FALSE(endAtFirst);
    EXPECT_TRUE(endAtEnd);
    EXPECT_EQ(articleCut, 0);
    EXPECT_EQ(articleInkBelow, 0);
    EXPECT_GT(articleInk, 20);
    EXPECT_EQ(nextTitle, "1402: the first stones");
    EXPECT_EQ(nextOffset, 0);
}

// The puzzle room's portrait, reached from the map and turned to: the picture alone, its caption on
// a black band at the bottom after the first click, the room back after the second.
TEST_F(FullDemoTest, ThePortraitShowsItsCaptionAtTheFirstClickAndEndsAtTheSecond) {
    CPlayer p;
    AnswerAndOpenMenu(p);
    VisitFromTheMap(p, "puzzle room", "Commun", "Puzzles");
    // The pointer in the band at the right edge turns the view toward the south wall, and back in the
    // middle once the portrait stands there.
    p.steps.push_back({"turn to the portrait", [&p] {
                           const auto [x, y] = ZoneCentre("picture");
                           if (x >= 300 && x <= 500) {
                               p.MoveTo(400, 300);
                               return true;
                           }
                           if (MouseX != 760 && p.stepTurns % 5 == 1)
                               p.MoveTo(760, 300);
                           return false;
                       }});
    WaitFor(p, "still", [] { return MouseX == 400; });
    ClickSteps(p, "portrait", [] { return ZoneCentre("picture"); });
    // The share (percent) of the screen's bottom rows near black.
    auto bandShare = [&p] { return CountNear(*p.display, 0, 590, 800, 10, 0x000000) * 100 / 8000; };
    int bandBefore = -1, bandAfterFirst = -1;
    bool pageAfterFirst = false;
    WaitFor(p, "the portrait", [&] {
        if (!GetGame()->puzzle)
            return false;
        bandBefore = bandShare();
        return true;
    });
    ClickSteps(p, "first click", [] { return std::pair{400, 300}; });
    WaitFor(p, "caption", [&] {
        pageAfterFirst = GetGame()->puzzle != nullptr;
        bandAfterFirst = bandShare();
        return true;
    });
    ClickSteps(p, "second click", [] { return std::pair{400, 300}; });
    bool roomBack = false;
    QuitWhen(p, "room back", &roomBack, [] { return !GetGame()->puzzle && CurrentScene() == "Room"; });
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_LT(bandBefore, 50) << "a band before the first click";
    EXPECT_TRUE(pageAfterFirst) << "the page ended at the first click";
    EXPECT_GT(bandAfterFirst, 80);
    EXPECT_TRUE(roomBack);
}

TEST_F(FullDemoTest, TheDoorShowsShutUntilTheKeyOpensItAndShutAgainOnANewVisit) {
    CPlayer p;
    AnswerTheQuestion(p, "");
    ClickSteps(p, "hall's door zone", [] { return std::pair{400, 300}; });
    WaitFor(p, "before the door", [] { return CurrentScene() == "Door"; });
    int shut = -1, open = -1, shutAgain = -1;
    SeeTheDoor(p, "shut", shut);
    // The key from the bar, clicked on the door: it opens, and the bell rings the climb in.
    OpenBarOnTheKey(p);
    ClickSteps(p, "key", [] { return Cell("Key"); });
    WaitFor(p, "key held", [] { return Bar()->GetHeldName() == "Key"; });
    ClickSteps(p, "door with the key", [] { return ZoneCentre("door"); });
    SeeTheDoor(p, "open", open);
    // Up to the tower; its bell ends the visit and a new one starts in the hall.
    WaitFor(p, "at the top", [] { return CurrentLevel() == "Tower" && ZoneCentre("bell").first >= 0; });
    ClickSteps(p, "bell", [] { return ZoneCentre("bell"); });
    WaitFor(p, "the word at the end", [] { return GetGame()->messageBox != nullptr; });
    ClickSteps(p, "ok", OkButtonCentre);
    WaitFor(p, "a new visit", [] { return CurrentScene() == "Hall" && !GetGame()->messageBox; });
    AnswerTheQuestion(p, " again");
    ClickSteps(p, "hall's door zone again", [] { return std::pair{400, 300}; });
    WaitFor(p, "before the door again", [] { return CurrentScene() == "Door"; });
    SeeTheDoor(p, "shut again", shutAgain);
    p.steps.push_back({"end", [] {
                           PostQuitMessage(0);
                           return true;
                       }});

    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_GE(shut, 0);
    EXPECT_LT(shut, 30) << "the shut door's planks";
    EXPECT_GT(open, 80) << "the dark stair behind the open door";
    EXPECT_GE(shutAgain, 0);
    EXPECT_LT(shutAgain, 30);
}

// The locked door's words leave the pointer shown, and the key taken from its cell while they show
// (the bar, open, lies under them) ends them: the bar is back, and the door clicked with the key at
// once opens and rings the bell, well before the words would have gone by themselves.
TEST_F(FullDemoTest, TheKeyTakenWhileTheLockedDoorsWordsShowOpensTheDoorAtOnce) {
    CPlayer p;
    AnswerTheQuestion(p, "");
    ClickSteps(p, "hall's door zone", [] { return std::pair{400, 300}; });
    WaitFor(p, "before the door", [] { return CurrentScene() == "Door"; });
    OpenBarOnTheKey(p);
    ClickSteps(p, "locked door", [] { return std::pair{400, 300}; });
    // Turns counted from the first frame of the words; no step below waits for the settling time.
    int wordsTurn = -1;
    bool pointerWithTheWords = false;
    p.steps.push_back({"words", [&] {
                           if (!Bar()->IsDialoguePlaying())
                               return false;
                           wordsTurn = p.turns;
                           return true;
                       }});
    p.steps.push_back({"words a moment", [&] {
                           if (p.stepTurns < 5)
                               return false;
                           pointerWithTheWords = Bar()->IsDialoguePlaying() && GetGame()->input.cursorVisible;
                           return true;
                       }});
    bool wordsWhenTaken = false, wordsAfterTaken = true;
    ClickSteps(p, "key under the words", [] { return Cell("Key"); });
    // The words still show when the button goes down on the key's cell.
    auto& press = p.steps[p.steps.size() - 2].second;
    press = [&wordsWhenTaken, pressed = press] {
        wordsWhenTaken = Bar()->IsDialoguePlaying();
        return pressed();
    };
    p.steps.push_back({"key held", [&] {
                           if (Bar()->GetHeldName() != "Key")
                               return false;
                           if (p.stepTurns < 3)
                               return false;
                           wordsAfterTaken = Bar()->IsDialoguePlaying();
                           return true;
                       }});
    ClickSteps(p, "door with the key", [] { return ZoneCentre("door"); });
    int rungAfter = -1;
    bool rung = false;
    p.steps.push_back({"bell", [&] {
                           rung = UiScriptGlobal("DemoDoorRung") == 1.0f &&
                                  UiScriptGlobal("DemoDoorOpen") == 1.0f;
                           if (rung)
                               rungAfter = p.turns - wordsTurn;
                           // Long after the words would have gone by themselves: a click lost shows
                           // here.
                           if (!rung && p.stepTurns < 250)
                               return false;
                           PostQuitMessage(0);
                           return true;
                       }});
    ASSERT_EQ(Run(p), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_TRUE(pointerWithTheWords);
    EXPECT_TRUE(wordsWhenTaken) << "the key taken after the words";
    EXPECT_FALSE(wordsAfterTaken);
    EXPECT_TRUE(rung) << "the click with the key lost";
    // The locked words last 2.5 s (125 turns): the door answered long before.
    EXPECT_GT(rungAfter, 0);
    EXPECT_LT(rungAfter, 100);
}

TEST_F(FullDemoTest, SdlWindowRunsTheDemoForAFewSecondsAndClosesByItsWindow) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY";
    UseSoftwareWindows();
    CSystemLibraryAllocations systemLibraries;
    std::unique_ptr<CSdlDisplay> window = CSdlDisplay::Create();
    ASSERT_TRUE(window) << SDL_GetError();
    const Uint32 windowId = SDL_GetWindowID(window->Window());
    CPlayer p;
    bool hallShown = false;
    WaitFor(p, "hall and bar", [&hallShown] {
        hallShown = CurrentLevel() == "Hall" && Bar() != nullptr;
        return hallShown;
    });
    // Three seconds of play, then the window's close button.
    p.steps.push_back({"close", [&p, windowId] {
                           if (p.stepTurns < 150)
                               return false;
                           SDL_Event close{};
                           close.type = SDL_WINDOWEVENT;
                           close.window.event = SDL_WINDOWEVENT_CLOSE;
                           close.window.windowID = windowId;
                           SDL_PushEvent(&close);
                           return true;
                       }});
    EXPECT_EQ(Run(p, std::move(window)), 0);
    EXPECT_FALSE(p.gaveUp) << "stuck at " << p.failedStep;
    EXPECT_TRUE(hallShown);
    EXPECT_EQ(p.step, p.steps.size());
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

} // namespace
