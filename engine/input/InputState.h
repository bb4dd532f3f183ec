// The input state the dispatcher keeps and the game reads each frame, and the listeners it calls.
#pragma once

#include <cstdint>

#include "engine/platform/Callback.h"

// The event the listeners receive: empty; a listener reads the state below.
class CInputEvent {};

constexpr int kKeyStateSize = 256;
constexpr int kMouseButtonCount = 4;

// 1 while the key of that device code is down.
extern std::uint8_t KeyState[kKeyStateSize];
// Device code of the last keyboard event.
extern int LastKey;
// Position in back-buffer pixels, kept inside the clamp box; the game may set it too.
extern int MouseX;
extern int MouseY;
// Raw movement and wheel movement of the last read.
extern int MouseDeltaX;
extern int MouseDeltaY;
extern int MouseDeltaZ;
// Factors applied to the raw movement.
extern float MouseSpeedX;
extern float MouseSpeedY;
// The clamp box, set by the window's Open to its size.
extern int MouseMinX;
extern int MouseMaxX;
extern int MouseMinY;
extern int MouseMaxY;
// Sum of every wheel movement.
extern int MouseWheel;
// Bit i set while button i is down.
extern std::uint32_t MouseButtons;
extern std::uint32_t PreviousMouseButtons;
// The one bit of the last button that went down or up.
extern std::uint32_t LastMouseButton;

extern CCallback<CInputEvent> KeyDownListener;
extern CCallback<CInputEvent> KeyUpListener;
extern CCallback<CInputEvent> MouseMoveListener;
extern CCallback<CInputEvent> MouseDownListener;
extern CCallback<CInputEvent> MouseUpListener;

// Every key up, without calling a listener: the releases of keys held while the keyboard was not
// read are lost, and a key left down would make the next keys look like shortcuts.
void ReleaseAllKeys();

// For tests: every value and listener back to its start.
void ResetInputState();
