/*
 * Runs one visit of a scripted walk as a state machine that Update and Draw share. Create ties the
 * page to the interface bar, starts the music and turns the visit number into a first state,
 * picture and score. StepState, called from Update, waits for an animation, a voice or an answer
 * before it moves on. Draw paints what the state calls for, but it also leaves several states that
 * follow a cinematic and closes the visit through EndVisit. Clicked answers arrive through
 * AnswerCallback, which stores the id for Answer to handle in a later step.
 */
#include "puzzles/garden/GardenPuzzle.h"

#include <string>

#include "game/core/Game.h"
#include "game/script/ScriptManager.h"
#include "host/FloatToInt.h"
#include "host/Time.h"
#include "puzzles/PageClock.h"
#include "ui/interface/Interface.h"

namespace {

constexpr float kPageVolume = 100.0f;
constexpr int kMusicCategory = 3;
constexpr int kLoopForever = -1;
constexpr std::uint32_t kMusicVolume = 80;
constexpr int kSpriteDelayMs = 15;
constexpr int kLineValue = 1;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kQuestionColour = 0xFFB4B4B4;
constexpr std::uint32_t kAnswerColour = 0xFFFFFFFF;
constexpr std::uint32_t kHoverColour = 0xFF40C0C0;
constexpr int kBarClosed = 0;
constexpr int kNoParentScript = -1;

constexpr const char* kVisitVariable = "NbVisiteGD";
constexpr const char* kScoreVariable = "ScoreGD";

struct VisitStart {
    const char* background;
    int state;
};
// Indexed by the visit number, so the rows must keep their order. Each visit has its own band of
// states: 0 to 15, 20 to 30, 50 to 59 for visit 2 and 40 to 47 for visit 3.
constexpr VisitStart kVisits[4] = {
    {"entre1_2.jpg", 0}, {"entre4_5.jpg", 20}, {"gravure02.jpg", 50}, {"fin8.jpg", 40}};

std::string DataFile(const char* name) {
    return std::string(CGardenPuzzle::kFolder) + name;
}

// A frame the sprite does not have is ignored, so a sprite with fewer frames than the page counts
// holds its last picture while the counter runs on.
void ShowFrame(CSpriteItem& sprite, int frame) {
    if (frame >= 0 && frame < sprite.GetFrameCount())
        sprite.frame = frame;
}

} // namespace

CGardenPuzzle::~CGardenPuzzle() {
    Destroy();
}

bool CGardenPuzzle::Create(int visit) {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    savedCursor = game->input.cursorVisible ? 1 : 0;
    if (!Init(kPageName, nullptr, kPageVolume))
        return false;
    // The cast gives null for a missing bar and for one of another type. Refusing both here is
    // what lets Say, Ask and Update use bar unchecked.
    bar = dynamic_cast<CInterface*>(game->interfaceBar.get());
    if (!bar)
        return false;
    bar->SetState(kBarClosed != 0);
    bar->SetAnswerCallback(&CGardenPuzzle::AnswerCallback, this);
    bar->SetParentScript(kNoParentScript);

    sounds = std::make_unique<CSoundManager>();
    // The inherited pointer names the same manager. The bar gets the address of this field, not of
    // the manager, so the field must stay valid until ClearAmbianceSound.
    m_soundManager = sounds.get();
    game->RegisterSoundManager(sounds.get());
    // Set before the next steps can fail, so that Destroy also unregisters the manager of a
    // half-made page.
    soundsRegistered = true;
    if (!sounds->Create() ||
        !sounds->AddStream("Music", DataFile("GD_music.APC").c_str(), kMusicCategory, false))
        return false;
    bar->SetAmbianceSound(&m_soundManager);
    sounds->SetVolume("Music", kMusicVolume);
    if (!sounds->PlaySound("Music", kLoopForever))
        return false;

    // Every visit writes the next one; 4 follows the last and is no visit.
    if (visit < 0 || visit > 3)
        return false;
    if (!SetBackground(kVisits[visit].background))
        return false;
    state = kVisits[visit].state;
    if (visit == 0) {
        score = 0;
    } else {
        float saved = 0.0f;
        GetScriptGlobalNumber(kScoreVariable, saved);
        score = FloatToInt32(saved);
    }

    // The page steps the sprites' frames itself.
    CDirectDrawWindow* window = game->GetWindow();
    if (!start.Create("Start", DataFile("GD_Start.SPR").c_str(), kSpriteDelayMs, window, 0, 0, true) ||
        !loop.Create("Loop", DataFile("GD_Loop.SPR").c_str(), kSpriteDelayMs, window, 0, 0, true) ||
        !departure.Create("Loop", DataFile("GD_End.SPR").c_str(), kSpriteDelayMs, window, 0, 0, true))
        return false;
    lastTime = -1;
    return true;
}

// Also cleans up after a failed Create, through the destructor. It may run twice, since the sound
// and bar parts are skipped once their pointers are null. Update must not follow it, because bar
// is null by then.
void CGardenPuzzle::Destroy() {
    background.Destroy();
    start.Destroy();
    loop.Destroy();
    departure.Destroy();
    // The bar lets go of the manager and the game unregisters it before reset() frees it;
    // otherwise they could go on using a deleted object.
    if (sounds) {
        if (bar)
            bar->ClearAmbianceSound(&m_soundManager);
        sounds->Reset();
        if (soundsRegistered)
            if (CGame* game = GetGame())
                game->UnregisterSoundManager(sounds.get());
        soundsRegistered = false;
        m_soundManager = nullptr;
        sounds.reset();
    }
    if (bar) {
        bar->SetAnswerCallback(nullptr, nullptr);
        bar->SetHidden(false);
        bar = nullptr;
    }
    if (CGame* game = GetGame())
        game->ShowCursor(savedCursor != 0);
}

// The old picture goes first, so a failed load leaves none to fall back on. Create refuses the
// page in that case, while StepState carries on.
bool CGardenPuzzle::SetBackground(const char* file) {
    background.Destroy();
    return background.CreateAt("BackGround", DataFile(file).c_str(), GetGame()->GetWindow(), 0, 0);
}

// Ignores everything but an answer from a dialogue. The state is not touched here: the id waits in
// answer until StepState calls Answer. The null tests must come first, as a std::string cannot be
// built from a null pointer.
void CGardenPuzzle::AnswerCallback(const char* kind, const char* event, void* object, float id) {
    if (!object || !kind || !event || std::string(kind) != "Dialog" || std::string(event) != "Answer")
        return;
    CGardenPuzzle* page = static_cast<CGardenPuzzle*>(object);
    page->answer = FloatToInt32(id);
    // Keeps the question from talking over the reply. Stopping alone would not do for Over, which
    // looks only at whether the manager still has the name.
    if (page->sounds && !page->questionVoice.empty()) {
        page->sounds->StopSound(page->questionVoice.c_str());
        page->sounds->RemoveSound(page->questionVoice.c_str());
    }
    Sleep(kAnswerSleepMs);
}

bool CGardenPuzzle::Over(int id) const {
    return Over(std::to_string(id).c_str());
}

// A voice is over when the manager has no sound of that name. This is also true of a line that was
// never spoken, which lets StepState wait for both possible replies at once without knowing which
// was given.
bool CGardenPuzzle::Over(const char* name) const {
    return !sounds || !sounds->HasSound(name);
}

void CGardenPuzzle::Say(int id) {
    bar->PlayDialog(id, kLineValue, kWhite, sounds.get());
}

// Keeps the voice's name for AnswerCallback to stop. Unused answers are 0: Ask("163", 163, 164,
// 166) hands the bar {164, 166, 0, 0}.
void CGardenPuzzle::Ask(const char* voice, int question, int a0, int a1, int a2, int a3) {
    questionVoice = voice;
    const int answers[4] = {a0, a1, a2, a3};
    bar->PlayQuestionDialog(question, answers, kQuestionColour, kAnswerColour, kHoverColour, sounds.get());
}

void CGardenPuzzle::Video(const char* file) {
    GetGame()->StartVideo((std::string(kVideoFolder) + file).c_str(), -1, -1, -1, -1, "", "");
}

void CGardenPuzzle::BeginAnim(Anim anim) {
    counter = 0;
    switch (anim) {
    case Anim::kArrival:
        start.frame = 0;
        break;
    case Anim::kLoop:
        loop.frame = 0;
        break;
    case Anim::kDeparture:
        departure.frame = 0;
        break;
    }
}

// Advances at most one frame a call, however long the gap. With updates 16 ms apart, a timer of 40
// goes 24, 8, -8 and steps on the third call. The plain restart puts it back to 40, so every third
// update steps. With lateRestart it restarts at 40 - 16 = 24 and goes 8, -8, so every second
// update steps and the animation runs faster.
bool CGardenPuzzle::Animate(Anim anim, int sinceLast, bool lateRestart) {
    stepTimer -= sinceLast;
    if (stepTimer < 0) {
        ++counter;
        stepTimer = lateRestart ? kStepMs - sinceLast : kStepMs;
    }
    switch (anim) {
    case Anim::kArrival:
        if (counter >= kArrivalFrames) {
            counter = 0;
            return true;
        }
        ShowFrame(start, counter);
        return false;
    case Anim::kLoop:
        // The loop never reports an end; a caller that needs its start watches for counter 0, as
        // state 8 does.
        if (counter >= kLoopFrames)
            counter = 0;
        ShowFrame(loop, counter);
        return false;
    case Anim::kDeparture:
        if (counter >= kDepartureFrames)
            return true;
        ShowFrame(departure, counter);
        return false;
    }
    return false;
}

// Called on each update while a question waits. Once an id is stored, it still holds back until
// the voice of the chosen answer is over, leaving answer set so that the next call tries again.
// Handling it clears answer to 0 for the next question.
bool CGardenPuzzle::Answer(int right, int rightLine, const std::array<int, 3>& wrong, int wrongLine,
                           int setTo) {
    if (answer == 0)
        return false;
    if (answer == right) {
        if (!Over(right))
            return false;
        // State 3 passes setTo 1, so answer 157 makes the score 1. State 5 leaves it at -1, so
        // answer 164 then gives 1 + 1 = 2.
        score = setTo != -1 ? setTo : score + 1;
        Say(rightLine);
    } else if (answer == wrong[0] || answer == wrong[1] || answer == wrong[2]) {
        if (!Over(answer))
            return false;
        Say(wrongLine);
    } else {
        return false;
    }
    answer = 0;
    return true;
}

// The bar and the sounds go first, so that StepState judges voices and answers as they stand after
// this update, not as the last one left them.
void CGardenPuzzle::Update(int timeMs) {
    bar->Update(timeMs);
    if (sounds)
        sounds->Update(timeMs);
    StepState(StepPageClock(lastTime, timeMs));
}

void CGardenPuzzle::StepState(int since) {
    switch (state) {
    // Visit 0.
    case 0:
        // The state stays 0 here and Draw moves it to 1. The counter and timer are reset now, so
        // the arrival starts from its first frame.
        Video("trajf1.avi");
        counter = 0;
        stepTimer = kStepMs;
        start.frame = 0;
        break;
    case 1:
        if (Animate(Anim::kArrival, since, false)) {
            BeginAnim(Anim::kLoop);
            Say(155);
            state = 2;
        }
        break;
    case 2:
        Animate(Anim::kLoop, since, true);
        if (Over(155)) {
            Ask("156", 156, 157, 159, 160, 161);
            state = 3;
        }
        break;
    case 3:
        Animate(Anim::kLoop, since, true);
        if (Answer(157, 158, {159, 160, 161}, 162, 1))
            state = 4;
        break;
    case 4:
        Animate(Anim::kLoop, since, true);
        // Just one of the two replies was spoken. The other has no sound and counts as over, so
        // this waits for the right one either way.
        if (Over(158) && Over(162)) {
            Ask("163", 163, 164, 166);
            state = 5;
        }
        break;
    case 5:
        Animate(Anim::kLoop, since, true);
        if (Answer(164, 165, {166, -1, -1}, 167))
            state = 6;
        break;
    case 6:
        Animate(Anim::kLoop, since, true);
        if (Over(165) && Over(167)) {
            Say(168);
            state = 7;
        }
        break;
    case 7:
        Animate(Anim::kLoop, since, true);
        if (Over(168)) {
            Say(169);
            state = 8;
        }
        break;
    case 8:
        Animate(Anim::kLoop, since, true);
        // Besides the voice, this waits for the loop to wrap to frame 0, so the departure does not
        // cut into the middle of a movement.
        if (Over(169) && counter == 0) {
            BeginAnim(Anim::kDeparture);
            state = 9;
        }
        break;
    case 9:
        if (Animate(Anim::kDeparture, since, true)) {
            SetBackground("entre2_3.jpg");
            bar->StopDialog();
            // The departure leaves counter at 102. Without the reset, the arrival in state 11
            // would count as finished at once.
            counter = 0;
            Video("trajf2.avi");
            state = 10;
        }
        break;
    case 11:
        if (Animate(Anim::kArrival, since, false)) {
            BeginAnim(Anim::kLoop);
            Say(170);
            state = 12;
        }
        break;
    case 12:
        // The talk loop once, then held on its last frame until the line is over.
        stepTimer -= since;
        // Here counter may reach 31, one past the last frame, and stays there. That value marks
        // the loop as played once, while frame 30 is what gets shown.
        if (stepTimer < 0) {
            if (counter < kLoopFrames)
                ++counter;
            stepTimer = kStepMs - since;
        }
        ShowFrame(loop, counter < kLoopFrames ? counter : kLoopFrames - 1);
        if (counter >= kLoopFrames && Over(170)) {
            BeginAnim(Anim::kDeparture);
            state = 13;
        }
        break;
    case 13:
        if (Animate(Anim::kDeparture, since, false)) {
            bar->StopDialog();
            Video("trajf3.avi");
            counter = 0;
            stepTimer = kStepMs;
            state = 14;
        }
        break;

    // Visit 1.
    case 20:
        bar->StopDialog();
        Video("trajf4.avi");
        counter = 0;
        stepTimer = kStepMs;
        break;
    case 21:
        Say(186);
        state = 22;
        break;
    case 22:
        if (Over(186)) {
            Say(187);
            state = 23;
        }
        break;
    case 23:
        if (Over(187)) {
            Say(188);
            state = 24;
        }
        break;
    case 24:
        if (Over(188)) {
            SetBackground("entre5_6.jpg");
            bar->StopDialog();
            Video("trajf5.avi");
            counter = 0;
            stepTimer = kStepMs;
            start.frame = 0;
            state = 26;
        }
        break;
    case 26:
        if (Animate(Anim::kArrival, since, false)) {
            BeginAnim(Anim::kLoop);
            Say(189);
            state = 27;
        }
        break;
    case 27:
        Animate(Anim::kLoop, since, true);
        if (Over(189)) {
            BeginAnim(Anim::kDeparture);
            state = 28;
        }
        break;
    case 28:
        if (Animate(Anim::kDeparture, since, true)) {
            bar->StopDialog();
            Video("trajf6.avi");
            state = 29;
        }
        break;

    // Visit 2.
    case 50:
        Ask("191", 191, 194, 196);
        state = 51;
        break;
    case 51:
        if (Answer(194, 195, {196, -1, -1}, 197))
            state = 52;
        break;
    case 52:
        if (Over(195) && Over(197)) {
            SetBackground("gravure01.jpg");
            // The right answer need not come first: 198 is right here, though 200 is listed before
            // it. Answer goes by id, not by place.
            Ask("", 0, 200, 198);
            state = 53;
        }
        break;
    case 53:
        if (Answer(198, 199, {200, -1, -1}, 201))
            state = 54;
        break;
    case 54:
        if (Over(201) && Over(199)) {
            SetBackground("gravure04.jpg");
            Ask("", 0, 202, 204);
            state = 55;
        }
        break;
    case 55:
        if (Answer(202, 203, {204, -1, -1}, 205))
            state = 56;
        break;
    case 56:
        if (Over(203) && Over(205)) {
            SetBackground("gravure03.jpg");
            Ask("", 0, 206, 208);
            state = 57;
        }
        break;
    case 57:
        if (Answer(206, 207, {208, -1, -1}, 209))
            state = 58;
        break;
    case 58:
        if (Over(207) && Over(209)) {
            Say(209);
            state = 59;
        }
        break;

    // Visit 3.
    case 40:
        Video("trajf8.avi");
        counter = 0;
        stepTimer = kStepMs;
        start.frame = 0;
        state = 41;
        break;
    case 41:
        if (Animate(Anim::kArrival, since, false)) {
            BeginAnim(Anim::kLoop);
            if (score > 3) {
                Say(222);
                state = 44;
            } else {
                Say(221);
                state = 42;
            }
        }
        break;
    case 42:
        Animate(Anim::kLoop, since, true);
        if (Over(221))
            state = 43;
        break;
    case 44:
        Animate(Anim::kLoop, since, true);
        if (Over(222)) {
            Say(223);
            state = 45;
        }
        break;
    case 45:
        Animate(Anim::kLoop, since, true);
        if (Over(223)) {
            Say(224);
            state = 46;
        }
        break;
    case 46:
        Animate(Anim::kLoop, since, true);
        if (Over(224))
            state = 47;
        break;
    default:
        break;
    }
}

// Not a pure paint routine: states such as 0, 10 and 20 are left here, with nothing painted, and
// the closing states end the visit. The walk therefore stalls unless both Update and Draw run. The
// bar is painted last, to keep its text above the picture and the sprite.
void CGardenPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    switch (state) {
    case 1:
    case 11:
    case 26:
    case 40:
    case 41:
        background.Draw(surface, locked);
        start.Draw(surface, locked);
        bar->Draw(surface, locked);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 12:
    case 27:
    case 42:
    case 44:
    case 45:
    case 46:
        background.Draw(surface, locked);
        loop.Draw(surface, locked);
        bar->Draw(surface, locked);
        break;
    case 9:
    case 13:
    case 28:
        background.Draw(surface, locked);
        departure.Draw(surface, locked);
        bar->Draw(surface, locked);
        break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
        background.Draw(surface, locked);
        bar->Draw(surface, locked);
        break;
    case 0:
        state = 1;
        break;
    case 10:
        state = 11;
        break;
    case 14:
        state = 15;
        break;
    case 20:
        state = 21;
        break;
    case 25:
        state = 26;
        break;
    case 29:
        state = 30;
        break;
    case 15:
        EndVisit(1.0f, false);
        break;
    case 30:
        EndVisit(2.0f, false);
        break;
    case 43:
        EndVisit(2.0f, true);
        break;
    case 47:
        EndVisit(3.0f, true);
        break;
    case 59:
        EndVisit(4.0f, true);
        break;
    default:
        break;
    }
}

// The page writes its script variables here alone, so one stopped early leaves them as they were.
// The closing state does not change, and another Draw would simply write the same values again.
void CGardenPuzzle::EndVisit(float next, bool stopDialog) {
    if (stopDialog)
        bar->StopDialog();
    SetScriptGlobalNumber(kVisitVariable, next);
    SetScriptGlobalNumber(kScoreVariable, static_cast<float>(score));
    SetFinished();
}

std::unique_ptr<CPage> MakeGardenPuzzle() {
    CGame* game = GetGame();
    float visit = 0.0f;
    GetScriptGlobalNumber(kVisitVariable, visit);
    game->fadeGuardFrames = 4;
    auto page = std::make_unique<CGardenPuzzle>();
    if (!page->Create(FloatToInt32(visit)))
        return nullptr;
    return page;
}
