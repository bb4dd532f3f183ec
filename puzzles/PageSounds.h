#pragma once

// The sound manager a puzzle page owns: made and registered with the game on the page's creation,
// unregistered and freed on its destruction.

#include <cstdint>
#include <memory>

#include "media/sound/SoundManager.h"

class CGame;

// Makes the page's own sound manager, registers it with the game, and starts the page's music stream
// looping at the given volume. On a false return the manager stays registered for the release.
bool StartPageMusic(CGame* game, std::unique_ptr<CSoundManager>& sounds, CSoundManager*& pageManager,
                    bool& registered, const char* musicFile, std::uint32_t volume);

// Stops the page's sounds, unregisters them from the game and frees them.
void ReleasePageSounds(CGame* game, std::unique_ptr<CSoundManager>& sounds, CSoundManager*& pageManager,
                       bool& registered);
