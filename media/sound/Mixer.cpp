/*
 * Reads and writes Windows mixer volumes as levels from 0 to 1, and keeps a record of three of
 * them. SetMixerLevel and GetMixerLevel hand a small function to OnFirstMixerWithLine, which opens
 * the devices in turn, has FindVolumeControl look up the line's control, and stops at the first
 * device where the function succeeds. CMixer records levels through GetLevels and writes them back
 * through SetLevels; the single-line setters change the machine but not the record, which is what
 * lets a muted line be restored.
 */
#include "media/sound/Mixer.h"

#include <algorithm>

#include "media/sound/SoundLibrary.h"

namespace {

constexpr float kLevelSteps = 255.0f;

// The volume control of the line of `componentType` on an open device, or false.
bool FindVolumeControl(HMIXER mixer, DWORD componentType, MIXERCONTROLA& control) {
    auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    MIXERLINEA line{};
    line.cbStruct = sizeof(line);
    line.dwComponentType = componentType;
    if (mixerGetLineInfoA(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) !=
        MMSYSERR_NOERROR)
        return false;
    MIXERLINECONTROLSA controls{};
    controls.cbStruct = sizeof(controls);
    // The line found above ties the control query to it; on success the caller's `control` is
    // filled through pamxctrl, which has room for one entry, hence cControls 1.
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(control);
    controls.pamxctrl = &control;
    return mixerGetLineControlsA(object, &controls,
                                 MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) == MMSYSERR_NOERROR;
}

// Runs `use` on the volume control of each device that has the line, until it succeeds once.
template <class Use>
bool OnFirstMixerWithLine(DWORD componentType, Use use) {
    UINT devices = mixerGetNumDevs();
    for (UINT id = 0; id < devices; ++id) {
        HMIXER mixer = nullptr;
        if (mixerOpen(&mixer, id, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
            continue;
        bool done = false;
        MIXERCAPSA caps{};
        MIXERCONTROLA control{};
        if (mixerGetDevCapsA(id, &caps, sizeof(caps)) == MMSYSERR_NOERROR &&
            FindVolumeControl(mixer, componentType, control)) {
            MIXERCONTROLDETAILS_UNSIGNED value{};
            MIXERCONTROLDETAILS details{};
            details.cbStruct = sizeof(details);
            details.dwControlID = control.dwControlID;
            details.cChannels = 1; // one value for every channel
            details.cbDetails = sizeof(value);
            details.paDetails = &value;
            done = use(reinterpret_cast<HMIXEROBJ>(mixer), details, value);
        }
        // Closed whether or not the function succeeded, so that no handle stays open on either way
        // out.
        mixerClose(mixer);
        if (done)
            return true;
    }
    return false;
}

} // namespace

bool SetMixerLevel(DWORD componentType, float level) {
    // Outside 0..1 there is no volume to write; NaN counts as silence.
    level = level > 0.0f ? std::min(level, 1.0f) : 0.0f;
    // Truncates: 0.5 * 255 = 127.5 gives 127. The clamp before it keeps the result within 0..255,
    // one byte.
    DWORD c = static_cast<DWORD>(level * kLevelSteps);
    return OnFirstMixerWithLine(componentType, [c](HMIXEROBJ mixer, MIXERCONTROLDETAILS& details,
                                                   MIXERCONTROLDETAILS_UNSIGNED& value) {
        // The byte goes in both halves, c * 257, so that 255 reaches the full 65535 instead of
        // 65280.
        value.dwValue = c | (c << 8);
        return mixerSetControlDetails(mixer, &details,
                                      MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
               MMSYSERR_NOERROR;
    });
}

bool GetMixerLevel(DWORD componentType, float& level) {
    return OnFirstMixerWithLine(componentType, [&level](HMIXEROBJ mixer, MIXERCONTROLDETAILS& details,
                                                        MIXERCONTROLDETAILS_UNSIGNED& value) {
        if (mixerGetControlDetailsA(mixer, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
            MMSYSERR_NOERROR)
            return false;
        // The level is written only on success, so a failed read leaves the caller's value.
        level = static_cast<float>(value.dwValue >> 8) / kLevelSteps;
        return true;
    });
}

CMixer::CMixer() {
    GetLevels();
}

CMixer::~CMixer() {
    SetLevels();
}

bool CMixer::GetLevels() {
    if (!GetWaveLevel(m_wave))
        return false;
    // Each flag is set right after its own read, so a later line that fails does not cost the
    // earlier ones their restore.
    m_waveRead = true;
    if (!GetCdLevel(m_cd))
        return false;
    m_cdRead = true;
    if (!GetLineLevel(m_line))
        return false;
    m_lineRead = true;
    return true;
}

bool CMixer::SetLevels() {
    if (m_waveRead && !SetWaveLevel(m_wave))
        return false;
    if (m_cdRead && !SetCdLevel(m_cd))
        return false;
    if (m_lineRead && !SetLineLevel(m_line))
        return false;
    return true;
}

bool CMixer::SetWaveLevel(float level) {
    return SetMixerLevel(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, level);
}

bool CMixer::SetCdLevel(float level) {
    return SetMixerLevel(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, level);
}

bool CMixer::SetLineLevel(float level) {
    return SetMixerLevel(MIXERLINE_COMPONENTTYPE_SRC_LINE, level);
}

bool CMixer::GetWaveLevel(float& level) {
    return GetMixerLevel(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, level);
}

bool CMixer::GetCdLevel(float& level) {
    return GetMixerLevel(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, level);
}

bool CMixer::GetLineLevel(float& level) {
    return GetMixerLevel(MIXERLINE_COMPONENTTYPE_SRC_LINE, level);
}

CMixer& GetMixer() {
    // Local statics are destroyed in reverse order of construction, so this call has to stay ahead
    // of the mixer even though its result is dropped.
    GetSoundLibrary();
    static CMixer mixer;
    return mixer;
}
