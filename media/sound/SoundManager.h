// A set of named sounds with fades, category volumes and script notification. Decors, the
// interface bar, the menu and every puzzle own one; the owner calls Update once per frame with
// the game clock.
//
// The category factors and the clock of the fade steps are process-wide: the game updates one
// owner's manager per frame, so together the managers behave as one clock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/sound/Sound.h"

// One running fade: the volume goes from start to target at `rate` units a second. A negative rate
// fades out and then stops the sound; 0 never completes.
struct SoundFade {
    CSound* sound = nullptr;
    std::uint32_t target = 0;
    std::uint32_t start = 0;
    float rate = 0.0f;
};

class CSoundManager {
public:
    CSoundManager();
    virtual ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    bool Create();
    // Deletes every sound and fade; no script is notified any more.
    void Reset();

    bool AddSound(const char* name, const char* file, int category, bool autoRemove, bool preload);
    bool AddStream(const char* name, const char* file, int category, bool autoRemove);
    bool RemoveSound(const char* name);
    void RemoveAll();
    bool PlaySound(const char* name, int loops);
    bool StopSound(const char* name);
    bool PauseSound(const char* name);
    bool ResumeSound(const char* name);
    bool SetVolume(const char* name, std::uint32_t volume);
    bool SetPan(const char* name, int pan);
    int GetVolume(const char* name);
    int GetPan(const char* name);
    CSound* FindSound(const char* name);
    // True while the set holds a sound of that name (an auto-remove sound leaves it at the update
    // after its end).
    bool HasSound(const char* name) const;
    // The first fade of the sound, or the end of the fades.
    std::vector<SoundFade>::iterator FindFade(CSound* sound);
    // Plays the sound and fades it in from `from` to `to` over `duration` ms (0: the fade ends at the
    // next update; a negative duration is refused).
    bool PlayFade(const char* name, int duration, std::uint32_t from, std::uint32_t to, int loops);
    // Fades the sound out from `from` to `to` over `duration` ms (as PlayFade), then stops it.
    bool StopFade(const char* name, int duration, std::uint32_t from, std::uint32_t to);

    // Category volumes 0..100: each sets its process-wide factor and re-applies this manager's
    // sounds of the category.
    void SetSfxVolume(float volume);
    void SetVoiceVolume(float volume);
    void SetAmbientVolume(float volume);
    static float GetSfxVolume();
    static float GetVoiceVolume();
    static float GetAmbientVolume();
    static void SetSfxFactor(float factor);
    static void SetVoiceFactor(float factor);
    static void SetAmbientFactor(float factor);
    static float GetSfxFactor();
    static float GetVoiceFactor();
    static float GetAmbientFactor();
    // Factors back to 1 and no fade step made yet, as at start (tests).
    static void ResetSharedState();

    // The script that receives the notifications; -1 for none.
    void SetScriptId(int id) { m_scriptId = id; }
    int GetScriptId() const { return m_scriptId; }
    // Ends and restarts the sounds whose play is over, then steps the fades.
    void Update(int now);
    void NotifySoundEnded(const char* name);
    void NotifySoundLooped(const char* name);

    const std::map<std::string, std::unique_ptr<CSound>>& GetSounds() const { return m_sounds; }
    const std::vector<SoundFade>& GetFades() const { return m_fades; }

private:
    void CancelFade(CSound* sound);
    void RemoveFades(CSound* sound);
    void DeleteSound(std::map<std::string, std::unique_ptr<CSound>>::iterator entry);
    void ApplyCategory(int category);
    void Notify(const std::string& name, bool restarted, bool finished, int category);
    void StepFades(float elapsed);

    std::vector<SoundFade> m_fades;
    // Ordered by the bytes of the names; the manager owns the sounds.
    std::map<std::string, std::unique_ptr<CSound>> m_sounds;
    int m_scriptId = -1;
};
