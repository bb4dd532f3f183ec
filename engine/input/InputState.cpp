/*
 * Defines the one shared set of globals for keyboard, mouse and listeners, and two ways of
 * clearing them. ReleaseAllKeys wipes the key bytes alone; ResetInputState calls it and then
 * repeats by hand the start values given in the definitions, so a changed initialiser must be
 * changed there too.
 */
#include "engine/input/InputState.h"

#include <cstring>

// All constant-initialised: readable before any dynamic initialiser runs.
constinit std::uint8_t KeyState[kKeyStateSize] = {};
constinit int LastKey = 0;
constinit int MouseX = 0;
constinit int MouseY = 0;
constinit int MouseDeltaX = 0;
constinit int MouseDeltaY = 0;
constinit int MouseDeltaZ = 0;
constinit float MouseSpeedX = 1.0f;
constinit float MouseSpeedY = 1.0f;
constinit int MouseMinX = 0;
constinit int MouseMaxX = 0;
constinit int MouseMinY = 0;
constinit int MouseMaxY = 0;
constinit int MouseWheel = 0;
constinit std::uint32_t MouseButtons = 0;
constinit std::uint32_t PreviousMouseButtons = 0;
constinit std::uint32_t LastMouseButton = 0;

constinit CCallback<CInputEvent> KeyDownListener;
constinit CCallback<CInputEvent> KeyUpListener;
constinit CCallback<CInputEvent> MouseMoveListener;
constinit CCallback<CInputEvent> MouseDownListener;
constinit CCallback<CInputEvent> MouseUpListener;

void ReleaseAllKeys() {
    // KeyState is an array here, not a pointer, so sizeof covers all 256 bytes.
    std::memset(KeyState, 0, sizeof(KeyState));
}

void ResetInputState() {
    ReleaseAllKeys();
    LastKey = 0;
    MouseX = MouseY = 0;
    MouseDeltaX = MouseDeltaY = MouseDeltaZ = 0;
    MouseSpeedX = MouseSpeedY = 1.0f;
    MouseMinX = MouseMaxX = MouseMinY = MouseMaxY = 0;
    MouseWheel = 0;
    MouseButtons = PreviousMouseButtons = LastMouseButton = 0;
    // Assigning a default-constructed callback drops whatever listener was set before.
    KeyDownListener = CCallback<CInputEvent>();
    KeyUpListener = CCallback<CInputEvent>();
    MouseMoveListener = CCallback<CInputEvent>();
    MouseDownListener = CCallback<CInputEvent>();
    MouseUpListener = CCallback<CInputEvent>();
}
