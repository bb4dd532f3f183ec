// The game's input snapshot: what every item, page and puzzle of one frame sees of the mouse and of
// six keys, with the previous frame's state beside it.
#pragma once

#include <cstdint>

#include "engine/platform/Point2D.h"

class CInputState {
public:
    // Button indices: the keys Escape, F5, F6, Space, keypad + and keypad -, then the left and right
    // mouse buttons.
    static constexpr int kButtonEscape = 0;
    static constexpr int kButtonF5 = 1;
    static constexpr int kButtonF6 = 2;
    static constexpr int kButtonSpace = 3;
    static constexpr int kButtonPadPlus = 4;
    static constexpr int kButtonPadMinus = 5;
    static constexpr int kButtonMouseLeft = 6;
    static constexpr int kButtonMouseRight = 7;
    static constexpr int kButtonCount = 8;
    // The input layer's key ids of buttons 0 to 5.
    static constexpr int kButtonKeyIds[6] = {1, 63, 64, 57, 78, 74};

    struct ButtonState {
        bool current = false;
        bool previous = false;
    };

    CInputState() = default;
    virtual ~CInputState() = default;

    // Takes this frame's snapshot from the input layer: every button's previous state becomes its
    // current one, the buttons are read, and the mouse position and movement are taken unless the
    // snapshot is frozen or set to skip once (which this consumes).
    void Snapshot();
    void SetMouseFrozen(bool frozen) { mouseFrozen = frozen; }

    // mouseX and mouseY: the position this frame, in screen pixels.
    CPoint2D mouse;
    std::int32_t previousX = 0;
    std::int32_t previousY = 0;
    // Previous minus current position.
    std::int32_t deltaX = 0;
    std::int32_t deltaY = 0;
    ButtonState buttons[kButtonCount];
    bool skipOnce = false;
    bool cursorVisible = true;
    bool mouseFrozen = false;
};

// A button's state this frame and last frame; false, leaving both untouched, for an index outside
// 0 to 7.
bool GetInputButton(int index, bool& current, bool& previous);
// The snapshot's current mouse position; valid for the program's life.
const CPoint2D* GetMousePosition();
// Current and previous position become p, the movement (0, 0), and the input layer's own mouse
// position p, so that the next snapshot keeps p until the mouse moves.
void SetMousePosition(const CPoint2D& p);
