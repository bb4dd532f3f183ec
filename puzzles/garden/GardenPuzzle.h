// The garden walk: four visits, each a fixed run of cinematics, a guide's animation in three parts
// over a still picture, dialogue lines spoken through the interface bar and questions answered in
// it. Right answers raise a score kept across visits in "ScoreGD"; the end of a visit writes the next
// visit to "NbVisiteGD". The page drives the bar itself, since the game does not while a puzzle runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"

class CInterface;

class CGardenPuzzle : public CPage {
public:
    static constexpr const char* kPageName = "Garden";
    static constexpr const char* kFolder = "Data\\Puzzle\\Garden\\";
    static constexpr const char* kVideoFolder = "Data\\Video\\";
    static constexpr int kStepMs = 40;
    static constexpr int kArrivalFrames = 90;
    static constexpr int kLoopFrames = 31;
    static constexpr int kDepartureFrames = 102;
    static constexpr int kAnswerSleepMs = 200;

    CGardenPuzzle() = default;
    ~CGardenPuzzle() override;

    bool Create(int visit);
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Destroy();

    // The bar's answer callback: the object is the page.
    static void AnswerCallback(const char* kind, const char* event, void* object, float id);

    int GetState() const { return state; }
    int GetScore() const { return score; }
    int GetAnswer() const { return answer; }
    int GetCounter() const { return counter; }
    const std::string& GetQuestionVoice() const { return questionVoice; }
    CSoundManager* GetSounds() const { return sounds.get(); }

private:
    enum class Anim { kArrival, kLoop, kDeparture };
    // Steps the animation; true when it has run to its end (arrival and departure).
    bool Animate(Anim anim, int sinceLast, bool lateRestart);
    void BeginAnim(Anim anim);
    bool Over(int id) const;
    bool Over(const char* name) const;
    void Say(int id);
    void Ask(const char* voice, int question, int a0, int a1, int a2 = 0, int a3 = 0);
    void Video(const char* file);
    bool SetBackground(const char* file);
    // A question's answer: `right` raises the score (or sets it to `setTo` when that is not -1) and
    // plays `rightLine`, any of `wrong` plays `wrongLine`; true when the answer was handled.
    bool Answer(int right, int rightLine, const std::array<int, 3>& wrong, int wrongLine, int setTo = -1);
    void StepState(int sinceLast);
    void EndVisit(float next, bool stopDialog);

    CInterface* bar = nullptr;
    CImageItem background;
    CSpriteItem start;
    CSpriteItem loop;
    CSpriteItem departure;
    int counter = 0;
    int stepTimer = 0;
    int lastTime = 0;
    int state = 0;
    int answer = 0;
    int score = 0;
    std::string questionVoice;
    std::uint8_t savedCursor = 1;
    std::unique_ptr<CSoundManager> sounds;
    bool soundsRegistered = false;
};

// The "Garden" starter: the visit from "NbVisiteGD"; null when the page cannot be made.
std::unique_ptr<CPage> MakeGardenPuzzle();
