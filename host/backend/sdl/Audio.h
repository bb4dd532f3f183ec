// The SDL sound output: an SDL audio device plays the process's DirectSound mix, pulling it from the
// mixer on SDL's audio thread.
#pragma once

#include <memory>

#include "host/DirectSoundMixer.h"

// Null when SDL has no audio device to offer.
std::unique_ptr<IHostAudioOutput> HostOpenSdlAudio(CHostMixSource& source);
