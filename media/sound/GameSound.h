// What the game's sound layer takes from the game and gives it: the script notifications of sounds
// that end or start again, and the start of the sound device.
#pragma once

#include "host/Win32Types.h"

// Receives the notifications of sound managers: the script of `scriptId` learns that `sound`
// restarted or finished; `value` is the sound's category. The game installs its script manager's;
// without one nothing is notified.
class ISoundScriptNotifier {
public:
    virtual ~ISoundScriptNotifier() = default;
    virtual void SoundNotify(int scriptId, const char* sound, bool restarted, bool finished, int value) = 0;
};

void SetSoundScriptNotifier(ISoundScriptNotifier* notifier);
ISoundScriptNotifier* GetSoundScriptNotifier();

// Brings up the APC decoder and the Sound Library on the first device (2D buffers, position events
// polled by a timer), with the wave-output level held at 0 meanwhile. False at the first failure.
bool InitGameSound(HWND window);
