/*
 * Keeps sounds under unique names, plays them on request and finds out by polling when they have
 * ended. Each Update first looks for sounds that the library has stopped playing and restarts them
 * or reports their end, then moves the running fades on by the time since the previous update.
 * Fades refer to their sounds by plain pointer, so a sound's fades have to be dropped before the
 * sound is freed. Notifications can call back into the manager, which is why Update keeps no
 * iterator or sound pointer in use across them.
 */
#include "media/sound/SoundManager.h"

#include <algorithm>
#include <limits>

#include "host/FloatToInt.h"
#include "media/sound/GameSound.h"

namespace {

// Process-wide: one copy shared by every manager.
float gSfxFactor = 1.0f;
float gVoiceFactor = 1.0f;
float gAmbientFactor = 1.0f;
// The game time of the previous fade step; -1 before the first.
std::int32_t gPreviousFadeTime = -1;

constexpr float kPercent = 0.01f;
constexpr float kMillisecond = 0.001f;

// Both ends are allowed. NaN fails both comparisons and so is refused too.
bool IsVolume(float v) {
    return v >= 0.0f && v <= 100.0f;
}

} // namespace

CSoundManager::CSoundManager() = default;

CSoundManager::~CSoundManager() {
    Reset();
}

bool CSoundManager::Create() {
    return true;
}

void CSoundManager::Reset() {
    // Fades go first because they point at the sounds freed on the next line. The shared factors
    // and the fade clock stay as they are, since other managers use them.
    m_fades.clear();
    m_sounds.clear();
    m_scriptId = -1;
}

// ---- Shared values -----------------------------------------------------------------------------

void CSoundManager::SetSfxFactor(float factor) {
    // Stores the factor without a range check and without touching existing sounds; SetSfxVolume
    // is the call that also reapplies it.
    gSfxFactor = factor;
}
void CSoundManager::SetVoiceFactor(float factor) {
    gVoiceFactor = factor;
}
void CSoundManager::SetAmbientFactor(float factor) {
    gAmbientFactor = factor;
}
float CSoundManager::GetSfxFactor() {
    return gSfxFactor;
}
float CSoundManager::GetVoiceFactor() {
    return gVoiceFactor;
}
float CSoundManager::GetAmbientFactor() {
    return gAmbientFactor;
}
float CSoundManager::GetSfxVolume() {
    return gSfxFactor * 100.0f;
}
float CSoundManager::GetVoiceVolume() {
    return gVoiceFactor * 100.0f;
}
float CSoundManager::GetAmbientVolume() {
    return gAmbientFactor * 100.0f;
}

void CSoundManager::ResetSharedState() {
    gSfxFactor = gVoiceFactor = gAmbientFactor = 1.0f;
    gPreviousFadeTime = -1;
}

// A volume of 50 becomes a factor of 0.5. A value outside 0..100 changes nothing. Sounds held by
// other managers are not reapplied here, although they share the factor.
void CSoundManager::SetSfxVolume(float volume) {
    if (!IsVolume(volume))
        return;
    gSfxFactor = volume * kPercent;
    ApplyCategory(kSoundCategoryEffects);
}

void CSoundManager::SetVoiceVolume(float volume) {
    if (!IsVolume(volume))
        return;
    gVoiceFactor = volume * kPercent;
    ApplyCategory(kSoundCategoryVoices);
}

void CSoundManager::SetAmbientVolume(float volume) {
    if (!IsVolume(volume))
        return;
    gAmbientFactor = volume * kPercent;
    ApplyCategory(kSoundCategoryAmbience);
}

void CSoundManager::ApplyCategory(int category) {
    for (auto& [name, sound] : m_sounds)
        if (sound && sound->GetCategory() == category)
            sound->ApplyVolume();
}

// ---- Sounds ------------------------------------------------------------------------------------

CSound* CSoundManager::FindSound(const char* name) {
    // The pointer returned below still belongs to the map and is good only until that sound is
    // removed.
    if (!name)
        return nullptr;
    auto found = m_sounds.find(name);
    return found == m_sounds.end() ? nullptr : found->second.get();
}

bool CSoundManager::HasSound(const char* name) const {
    return name && m_sounds.find(name) != m_sounds.end();
}

// A name already in use is refused and its present sound kept. The new sound enters the map only
// after Create succeeds, so a failure leaves no entry behind.
bool CSoundManager::AddSound(const char* name, const char* file, int category, bool autoRemove,
                             bool preload) {
    if (!name || !file || m_sounds.count(name))
        return false;
    auto sound = std::make_unique<CSound>();
    if (!sound->Create(file, category, autoRemove, preload, &GetSoundLibrary()))
        return false;
    m_sounds.emplace(name, std::move(sound));
    return true;
}

bool CSoundManager::AddStream(const char* name, const char* file, int category, bool autoRemove) {
    if (!name || !file || !*file || m_sounds.count(name))
        return false;
    auto sound = std::make_unique<CSound>();
    if (!sound->CreateStream(file, category, autoRemove, &GetSoundLibrary()))
        return false;
    m_sounds.emplace(name, std::move(sound));
    return true;
}

// Removes every match, not just the first, because StopFade can add a fade to a sound that already
// has one.
void CSoundManager::RemoveFades(CSound* sound) {
    m_fades.erase(std::remove_if(m_fades.begin(), m_fades.end(),
                                 [sound](const SoundFade& fade) { return fade.sound == sound; }),
                  m_fades.end());
}

void CSoundManager::DeleteSound(std::map<std::string, std::unique_ptr<CSound>>::iterator entry) {
    // This needs the sound's address, so it must come before the erase that destroys the sound.
    RemoveFades(entry->second.get());
    m_sounds.erase(entry);
}

bool CSoundManager::RemoveSound(const char* name) {
    if (!name || !*name)
        return false;
    auto found = m_sounds.find(name);
    if (found == m_sounds.end())
        return false;
    DeleteSound(found);
    return true;
}

void CSoundManager::RemoveAll() {
    // The empty name too, which RemoveSound refuses.
    while (!m_sounds.empty())
        DeleteSound(m_sounds.begin());
}

std::vector<SoundFade>::iterator CSoundManager::FindFade(CSound* sound) {
    return std::find_if(m_fades.begin(), m_fades.end(),
                        [sound](const SoundFade& fade) { return fade.sound == sound; });
}

// A fade-out that is cut short gives the sound back its volume from before the fade.
void CSoundManager::CancelFade(CSound* sound) {
    auto fade = FindFade(sound);
    if (fade == m_fades.end())
        return;
    // With a fade-out from 80 to 0 that is cut off at 30, the sound goes back to 80. A fade-in
    // that is cut off leaves the volume where it had got to.
    if (fade->rate < 0.0f)
        sound->SetStoredVolume(static_cast<float>(fade->start));
    m_fades.erase(fade);
}

bool CSoundManager::PlaySound(const char* name, int loops) {
    CSound* sound = FindSound(name);
    if (!sound)
        return false;
    // Comes before Play, so that an interrupted fade-out has already given its volume back when
    // the sound starts again.
    CancelFade(sound);
    return sound->Play(loops);
}

bool CSoundManager::StopSound(const char* name) {
    CSound* sound = FindSound(name);
    if (!sound)
        return false;
    // The name may point into the entry that the removal below frees.
    const std::string key = name;
    CancelFade(sound);
    // The result is kept in a local because the removal below may free the sound.
    bool stopped = sound->Stop();
    if (sound->IsAutoRemove())
        RemoveSound(key.c_str());
    // Only a sound that is still there is notified.
    NotifySoundEnded(key.c_str());
    return stopped;
}

bool CSoundManager::PauseSound(const char* name) {
    CSound* sound = FindSound(name);
    return sound && sound->Pause();
}

bool CSoundManager::ResumeSound(const char* name) {
    CSound* sound = FindSound(name);
    return sound && sound->Resume();
}

// The volume is unsigned, so a caller's -1 arrives as 4294967295 and is refused by the upper limit
// alone. A running fade is not cancelled: its next step continues from the volume set here.
bool CSoundManager::SetVolume(const char* name, std::uint32_t volume) {
    CSound* sound = FindSound(name);
    if (!sound || volume > 100)
        return false;
    return sound->SetVolume(static_cast<float>(volume));
}

bool CSoundManager::SetPan(const char* name, int pan) {
    CSound* sound = FindSound(name);
    return sound && sound->SetPan(pan);
}

// An unknown name gives -1, which no valid volume can be, whereas GetPan gives 0, which a sound
// with a pan of 0 gives as well.
int CSoundManager::GetVolume(const char* name) {
    CSound* sound = FindSound(name);
    return sound ? FloatToInt32(sound->GetVolume()) : -1;
}

int CSoundManager::GetPan(const char* name) {
    CSound* sound = FindSound(name);
    return sound ? sound->GetPan() : 0;
}

// ---- Fades -------------------------------------------------------------------------------------

namespace {

// Volume units a second, from signed arithmetic: (to - from) x 1000 as an integer, then divided.
// Over no time the rate is infinite and the fade ends at the next update; without a change it is 0
// and the fade never ends, whatever the time.
float FadeRate(std::uint32_t from, std::uint32_t to, int duration) {
    // Widened before subtracting, since a fade-out would wrap around in unsigned arithmetic. From
    // 100 to 0 over 2000 ms this is -100000, and the rate is -50 units a second.
    std::int64_t change = (static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from)) * 1000;
    // Tested before the duration, so that no change over no time gives 0 and not an infinite rate.
    if (change == 0)
        return 0.0f;
    if (duration == 0)
        return change > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(change) / static_cast<float>(duration);
}

} // namespace

bool CSoundManager::PlayFade(const char* name, int duration, std::uint32_t from, std::uint32_t to,
                             int loops) {
    // Checked before anything is played, so a refused fade does not start the sound. A fade-in may
    // not go downwards; StopFade has the opposite rule.
    if (from > to || duration < 0)
        return false;
    if (!PlaySound(name, loops))
        return false;
    CSound* sound = FindSound(name);
    sound->SetStoredVolume(static_cast<float>(from));
    // The target comes before the start in SoundFade. Both have the same type, so swapping them
    // would still compile.
    m_fades.push_back({sound, to, from, FadeRate(from, to, duration)});
    return true;
}

// Only records the fade and leaves playback alone; StepFades stops the sound once the target is
// reached.
bool CSoundManager::StopFade(const char* name, int duration, std::uint32_t from, std::uint32_t to) {
    if (from < to || duration < 0)
        return false;
    CSound* sound = FindSound(name);
    if (!sound)
        return false;
    sound->SetStoredVolume(static_cast<float>(from));
    m_fades.push_back({sound, to, from, FadeRate(from, to, duration)});
    return true;
}

// ---- The frame ---------------------------------------------------------------------------------

void CSoundManager::Notify(const std::string& name, bool restarted, bool finished, int category) {
    // Without a script id nothing is sent. The notifier itself may also be null, which is checked
    // next.
    if (m_scriptId == -1)
        return;
    if (ISoundScriptNotifier* notifier = GetSoundScriptNotifier())
        notifier->SoundNotify(m_scriptId, name.c_str(), restarted, finished, category);
}

void CSoundManager::NotifySoundEnded(const char* name) {
    CSound* sound = FindSound(name);
    if (sound)
        Notify(name, false, true, sound->GetCategory());
}

void CSoundManager::NotifySoundLooped(const char* name) {
    CSound* sound = FindSound(name);
    if (sound)
        Notify(name, true, false, sound->GetCategory());
}

void CSoundManager::Update(int now) {
    // A notification may remove, add, play or stop sounds: walk a copy of the names, and look
    // each up again.
    std::vector<std::string> names;
    names.reserve(m_sounds.size());
    for (const auto& entry : m_sounds)
        names.push_back(entry.first);
    for (const std::string& name : names) {
        auto entry = m_sounds.find(name);
        if (entry == m_sounds.end())
            continue;
        CSound* sound = entry->second.get();
        // Picks the sounds that should be playing but that the library has finished with. Paused
        // ones are passed over, as their silence is not an end.
        if (!sound->IsPlaying() || sound->IsPaused() || sound->IsLibraryPlaying())
            continue;
        sound->Stop();
        const int loopsLeft = sound->GetLoopsLeft();
        // Read before any notification, because the script may delete the sound during it.
        const int category = sound->GetCategory();
        if (loopsLeft == 0) {
            // The script may remove the sound and add another under the same name, possibly even
            // at the same address. The serial tells the two apart where a name or pointer could
            // not.
            const std::uint64_t serial = sound->GetSerial();
            Notify(name, false, true, category);
            // Deleted only if the notification left this very sound under its name.
            entry = m_sounds.find(name);
            if (entry != m_sounds.end() && entry->second->GetSerial() == serial &&
                entry->second->IsAutoRemove())
                DeleteSound(entry);
        } else if (loopsLeft < 0) {
            // Restarted before the script is told, so that a script which stops or removes the
            // sound in response has the last word.
            sound->Play(-1);
            Notify(name, true, false, category);
        } else {
            sound->SetLoopsLeft(loopsLeft - 1);
            sound->Play(loopsLeft);
            Notify(name, true, false, category);
        }
    }

    // The time is stored even when no step follows, so the first update only sets the starting
    // point. With updates at 1000 and 1016, the second steps the fades by 16 ms.
    const std::int32_t previous = gPreviousFadeTime;
    gPreviousFadeTime = now;
    if (previous < 0)
        return;
    const float elapsed =
        static_cast<float>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(previous));
    // A second call with the same time steps nothing. This also keeps an infinite rate from being
    // multiplied by 0, which would give NaN.
    if (elapsed <= 0.0f)
        return;
    StepFades(elapsed);
}

void CSoundManager::StepFades(float elapsed) {
    std::size_t i = 0;
    while (i < m_fades.size()) {
        // A copy, because the fade is erased below while its values are still needed.
        const SoundFade fade = m_fades[i];
        CSound* sound = fade.sound;
        // A paused sound's fade waits: the time spent paused is not made up later.
        if (sound->IsPaused()) {
            ++i;
            continue;
        }
        // Each step builds on the current volume, not on the fade's start. At -50 units a second,
        // 16 ms take 0.8 off, so 80 becomes 79.2.
        const float v = elapsed * fade.rate * kMillisecond + sound->GetVolume();
        const float target = static_cast<float>(fade.target);
        // The sign of the rate decides which side of the target counts as done. A rate of 0
        // matches neither test.
        const bool complete = (fade.rate > 0.0f && v >= target) || (fade.rate < 0.0f && v <= target);
        if (!complete) {
            if (IsVolume(v))
                sound->SetVolume(v);
            ++i;
            continue;
        }
        // A fade-out leaves the sound its volume from before, for its next play.
        sound->SetStoredVolume(static_cast<float>(fade.rate > 0.0f ? fade.target : fade.start));
        // The next fade slides into place i, so i is not advanced on the paths that continue after
        // this.
        m_fades.erase(m_fades.begin() + static_cast<std::ptrdiff_t>(i));
        if (fade.rate > 0.0f)
            continue;
        // A sound that a fade-out stops is not notified.
        sound->Stop();
        if (!sound->IsAutoRemove())
            continue;
        // Its other fades go with it: those before this place move the place back.
        i -= static_cast<std::size_t>(
            std::count_if(m_fades.begin(), m_fades.begin() + static_cast<std::ptrdiff_t>(i),
                          [sound](const SoundFade& f) { return f.sound == sound; }));
        // A fade does not know its sound's name, so the entry is searched for by address. With
        // fades A, B, A, C and the second A complete, i was 2 and is now 1; once the remaining A
        // is deleted, B, C are left and place 1 is C, the next to step.
        auto entry = std::find_if(m_sounds.begin(), m_sounds.end(),
                                  [sound](const auto& e) { return e.second.get() == sound; });
        if (entry != m_sounds.end())
            DeleteSound(entry);
        else
            RemoveFades(sound);
    }
}
