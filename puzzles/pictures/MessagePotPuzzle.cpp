/*
 * Shows one still pot picture with music until the left button is pressed. Create reads the pot
 * number from the script, loads the picture, adds the message sprite for kMessagePot alone and
 * starts the music last. Update only records a new press in clicked; Draw paints the page and then
 * turns that record into SetFinished. Destroy releases the items and the sounds, and the
 * destructor calls it, so a page whose Create stopped halfway is released the same way.
 */
#include "puzzles/pictures/MessagePotPuzzle.h"

#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "game/script/ScriptManager.h"
#include "host/FloatToInt.h"
#include "puzzles/PageSounds.h"

namespace {

constexpr float kPageVolume = 100.0f;
constexpr std::uint32_t kMusicVolume = 100;
constexpr int kLastNumberedPot = 10;

std::string DataFile(const std::string& name) {
    return std::string(CMessagePotPuzzle::kFolder) + name;
}

} // namespace

std::string PotPictureName(int potNumber) {
    if (potNumber >= kLastNumberedPot)
        return "Pot10.jpg";
    return "Pot0" + std::to_string(potNumber) + ".jpg";
}

CMessagePotPuzzle::~CMessagePotPuzzle() {
    Destroy();
}

bool CMessagePotPuzzle::Create() {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    if (!Init(kPageName, nullptr, kPageVolume))
        return false;
    float number = 0.0f;
    GetScriptGlobalNumber("PotNb", number);
    // The fraction is dropped here: a script value of 9.7 gives pot 9 and so Pot09.jpg.
    potNumber = FloatToInt32(number);
    CDirectDrawWindow* window = game->GetWindow();
    if (!background.CreateAt("Background", DataFile(PotPictureName(potNumber)).c_str(), window, 0, 0))
        return false;
    if (potNumber == kMessagePot &&
        !message.Create("Message", DataFile("message.SPR").c_str(), -1, window, 0, 0, true))
        return false;

    if (!StartPageMusic(game, sounds, m_soundManager, soundsRegistered, DataFile("MS_Music.APC").c_str(),
                        kMusicVolume))
        return false;
    ClearClick();
    return true;
}

void CMessagePotPuzzle::Destroy() {
    background.Destroy();
    message.Destroy();
    ReleasePageSounds(GetGame(), sounds, m_soundManager, soundsRegistered);
}

void CMessagePotPuzzle::Update(int timeMs) {
    if (sounds)
        sounds->Update(timeMs);
    bool down = false;
    bool wasDown = false;
    GetInputButton(CInputState::kButtonMouseLeft, down, wasDown);
    // Only the change from up to down counts, so holding the button adds nothing.
    if (down && !wasDown)
        clicked = 1;
}

void CMessagePotPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    background.Draw(surface, locked);
    // Create loads the sprite for this pot alone, so the other pots skip it.
    if (potNumber == kMessagePot) {
        message.SetFrame(0);
        message.Draw(surface, locked);
    }
    if (clicked)
        SetFinished();
}
