// The message-pot page: one of the pot pictures, chosen by the script, with a message drawn over the
// second pot; a click ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"

class CMessagePotPuzzle : public CPage {
public:
    static constexpr const char* kPageName = "MessagePot";
    static constexpr const char* kFolder = "Data\\Puzzle\\MessagePot\\";
    // The pot whose picture carries the message sprite.
    static constexpr int kMessagePot = 2;

    CMessagePotPuzzle() = default;
    ~CMessagePotPuzzle() override;

    // The pot number comes from the script global "PotNb".
    bool Create();
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void ClearClick() { clicked = 0; }
    void Destroy();

    int GetPotNumber() const { return potNumber; }
    bool IsClicked() const { return clicked != 0; }
    const CSpriteItem& GetMessage() const { return message; }

private:
    CImageItem background;
    CSpriteItem message;
    std::uint8_t clicked = 0;
    int potNumber = 0;
    std::unique_ptr<CSoundManager> sounds;
    bool soundsRegistered = false;
};

// "Pot" and the number ("%d") after a 0 below 10, "Pot10" from 10 on, then ".jpg".
std::string PotPictureName(int potNumber);
