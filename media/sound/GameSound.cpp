/*
 * Keeps the script notifier in an atomic pointer that any thread may set or read, and starts the
 * sound system. InitGameSound mutes wave output, initialises the decoder and the library, selects
 * the first device, then restores the recorded levels.
 */
#include "media/sound/GameSound.h"

#include <atomic>

#include "host/Time.h"
#include "media/sound/Apc.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundLibrary.h"

namespace {

// 2D buffers, no feeder thread, a multimedia timer polls the streams.
constexpr DWORD kGameDeviceFlags = kSoundDevice2D | kSoundDevicePollEvents | kSoundDeviceEventTimer;
// Lets the device settle before the mixer levels go back.
constexpr DWORD kSettleMilliseconds = 50;

std::atomic<ISoundScriptNotifier*> gNotifier{nullptr};

} // namespace

void SetSoundScriptNotifier(ISoundScriptNotifier* notifier) {
    gNotifier.store(notifier);
}

ISoundScriptNotifier* GetSoundScriptNotifier() {
    return gNotifier.load();
}

bool InitGameSound(HWND window) {
    CMixer& mixer = GetMixer();
    // Read again right before muting, so that SetLevels puts back the levels of this moment and
    // not those of an earlier reading.
    mixer.GetLevels();
    mixer.SetWaveLevel(0.0f);
    if (Adpcm_Init(kAdpcmVersion) != kApcOk)
        return false;
    CSoundLibrary& library = GetSoundLibrary();
    if (!library.Init(kSoundLibraryVersion, false))
        return false;
    SoundDeviceEntry* device = library.GetDevice(0);
    if (!device || !library.SelectDevice(window, device, kGameDeviceFlags))
        return false;
    library.SetDebug(0);
    Sleep(kSettleMilliseconds);
    mixer.SetLevels();
    return true;
}
