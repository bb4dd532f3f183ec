// The code wheels: five rows of two digit wheels and a set button, each row hiding part of the
// picture under a cover. The right number removes the row's cover and freezes its wheels; a wrong one
// turns both wheels back to 0. Two seconds after the fifth row the page ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"

class CDecodagePuzzle : public CPage {
public:
    static constexpr const char* kPageName = "Decodage";
    static constexpr const char* kFolder = "Data\\Puzzle\\Decodage\\";
    static constexpr int kRowCount = 5;
    static constexpr int kFinishMs = 2000;
    static constexpr int kWheelWidth = 26;
    static constexpr int kWheelHeight = 55;
    static constexpr int kButtonWidth = 24;
    static constexpr int kButtonHeight = 37;

    struct Row {
        int tensX;
        int unitsX;
        int top;
        int buttonX;
        int buttonY;
        int tens;
        int units;
        int code;
        int valueSet;
    };

    CDecodagePuzzle() = default;
    ~CDecodagePuzzle() override;

    bool Create();
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void InitRows();
    void Destroy();

    bool IsSolved(int row) const { return rows[row].valueSet == rows[row].code; }
    const Row& GetRow(int row) const { return rows[row]; }
    int GetLastRowSet() const { return lastRowSet; }
    bool IsFinishing() const { return finishing != 0; }
    int GetCountdown() const { return countdown; }

private:
    void Press(int x, int y);

    CImageItem background;
    CSpriteItem digits;
    CSpriteItem covers;
    CSpriteItem setButton;
    std::array<Row, kRowCount> rows{};
    int mouseX = 0;
    int mouseY = 0;
    int countdown = kFinishMs;
    int lastTime = -1;
    int elapsed = 0;
    std::uint8_t finishing = 0;
    int lastRowSet = -1;
    std::unique_ptr<CSoundManager> sounds;
    bool soundsRegistered = false;
};
