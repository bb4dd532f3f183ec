/*
 * Plays one sound, either a whole loaded file or a stream, through the sound library. Create or
 * CreateStream records the file, the kind and the library; the methods that follow choose between
 * the whole-sound and the stream calls by m_stream. m_playing and m_paused record what the library
 * last accepted, and m_playing decides whether volume and pan go out at once or are only stored.
 * Volume passes through a category factor and a squared curve on its way out. Release frees what
 * is held and returns the object to an empty state, from which it can be created again.
 */
#include "media/sound/Sound.h"

#include <algorithm>
#include <atomic>

#include "engine/platform/DebugLog.h"
#include "host/FloatToInt.h"
#include "media/sound/SoundManager.h"

namespace {

// Every play and stream of the game is 2D.
constexpr DWORD kPlay2D = 0x02;
constexpr DWORD kStream2D = 0x02;
// The one trace of a stream made without a file.
constexpr const char* kNoStreamFile = "01";
constexpr int kCurveLast = 99;

// Atomic, so that sounds made on different threads cannot draw the same serial.
std::atomic<std::uint64_t> gNextSerial{1};

// Entry i is (i + 1)^2 / 100: 0.01, 0.04, ... 98.01, 100.
float VolumeCurve(int index) {
    // Filled once, on the first call. The index must be 0..99, which LibraryVolume ensures by
    // clamping.
    static const auto curve = [] {
        std::array<float, kCurveLast + 1> c{};
        for (int i = 0; i <= kCurveLast; ++i)
            c[static_cast<std::size_t>(i)] = static_cast<float>((i + 1) * (i + 1)) / 100.0f;
        return c;
    }();
    return curve[static_cast<std::size_t>(index)];
}

float CategoryFactor(int category, bool* known) {
    *known = true;
    switch (category) {
    case kSoundCategoryEffects:
        return CSoundManager::GetSfxFactor();
    case kSoundCategoryVoices:
        return CSoundManager::GetVoiceFactor();
    case kSoundCategoryAmbience:
        return CSoundManager::GetAmbientFactor();
    default:
        *known = false;
        return 1.0f;
    }
}

} // namespace

CSound::CSound() : m_serial(gNextSerial++) {}

CSound::~CSound() {
    Release();
}

bool CSound::Create(const char* file, int category, bool autoRemove, bool preload, CSoundLibrary* library) {
    if (!file || !library)
        return false;
    m_file = file;
    m_category = category;
    m_autoRemove = autoRemove;
    m_stream = false;
    m_library = library;
    return !preload || Load();
}

bool CSound::CreateStream(const char* file, int category, bool autoRemove, CSoundLibrary* library) {
    if (!file) {
        DebugLogWrite(kNoStreamFile);
        return false;
    }
    if (!library)
        return false;
    m_file = file;
    m_category = category;
    m_autoRemove = autoRemove;
    m_stream = true;
    m_library = library;
    return true;
}

bool CSound::Load() {
    if (!m_library)
        return false;
    // The old data is freed and the flag cleared before loading, so a failed load leaves the sound
    // marked as not loaded.
    if (m_loaded) {
        m_library->FreeSound(&m_sound);
        m_loaded = false;
    }
    // The whole-sound callbacks need their record only while the sound loads.
    SoundFileRecord record;
    if (!m_library->LoadSound(m_file.c_str(), &m_sound, &SoundFileOpen, &SoundFileRead, &SoundFileClose,
                              &record, 0))
        return false;
    m_loaded = true;
    return true;
}

bool CSound::Play(int loops) {
    if (!m_library)
        return false;
    // OpenStream is handed m_streamRecord to fill, so a stream still playing has to be closed
    // first.
    if (m_playing)
        Stop();
    // The play about to start is taken off: 3 leaves 2. Zero and negative counts are kept as they
    // are.
    m_loopsLeft = loops > 0 ? loops - 1 : loops;
    if (m_stream) {
        if (!m_library->OpenStream(m_file.c_str(), kStream2D, &m_streamRecord, &StreamFileOpen,
                                   &StreamFileRead, &StreamFileSeek, &SoundFileClose, &m_fileRecord))
            return false;
    } else {
        if (!m_loaded)
            Load();
        if (!m_library->Play2D(&m_sound, kPlay2D))
            return false;
    }
    // Has to come before ApplyVolume, which does nothing while the flag is off.
    m_playing = true;
    // Every play starts centred: the stored pan waits for the next SetPan.
    ApplyVolume();
    return true;
}

bool CSound::Stop() {
    if (!m_playing)
        return true;
    if (m_stream) {
        if (m_streamRecord) {
            // If either call fails, the record and the playing flag stay, so Stop can be tried
            // again and Release still has the stream.
            if (!m_library->StopStream(m_streamRecord) || !m_library->CloseStream(m_streamRecord))
                return false;
            m_streamRecord = nullptr;
        }
    } else if (!m_library->StopSound(&m_sound)) {
        return false;
    }
    m_playing = false;
    m_paused = false;
    return true;
}

bool CSound::Pause() {
    if (m_paused || !m_playing)
        return false;
    int paused = m_stream ? m_library->PauseStream(m_streamRecord) : m_library->PauseSound(&m_sound);
    if (!paused)
        return false;
    m_paused = true;
    return true;
}

bool CSound::Resume() {
    if (!m_paused)
        return false;
    int resumed = m_stream ? m_library->ResumeStream(m_streamRecord) : m_library->ResumeSound(&m_sound);
    if (!resumed)
        return false;
    m_paused = false;
    return true;
}

int CSound::LibraryVolume(float volume, int category) {
    // Written as a negated range so that NaN is refused too.
    if (!(volume >= 0.0f && volume <= 100.0f))
        return -1;
    bool known = false;
    float factor = CategoryFactor(category, &known);
    float scaled = known ? volume * factor : volume;
    // Volume 50 with factor 1 picks entry 50, which is 51 * 51 / 100 = 26.01; volume 100 is
    // clamped to entry 99, which is 100.
    int index = FloatToInt32(std::clamp(scaled, 0.0f, static_cast<float>(kCurveLast)));
    return FloatToInt32(VolumeCurve(index));
}

bool CSound::ApplyVolume() {
    if (!m_playing)
        return true;
    int level = LibraryVolume(m_volume, m_category);
    // A stored volume outside 0..100 gives -1; nothing is sent, and that does not count as
    // failure.
    if (level < 0 || !m_library)
        return true;
    int sent = m_stream ? m_library->SetStreamVolume(m_streamRecord, level)
                        : m_library->SetSoundVolume(&m_sound, level);
    return sent != 0;
}

bool CSound::SetVolume(float volume) {
    if (!(volume >= 0.0f && volume <= 100.0f))
        return false;
    m_volume = volume;
    return ApplyVolume();
}

// Takes any value unchecked, unlike SetVolume.
void CSound::SetStoredVolume(float volume) {
    m_volume = volume;
    ApplyVolume();
}

bool CSound::SetPan(int pan) {
    if (pan < -100 || pan > 100)
        return false;
    m_pan = pan;
    if (!m_playing || !m_library)
        return true;
    int sent =
        m_stream ? m_library->SetStreamPan(m_streamRecord, pan) : m_library->SetSoundPan(&m_sound, pan);
    return sent != 0;
}

bool CSound::IsLibraryPlaying() {
    if (!m_library)
        return false;
    return (m_stream ? m_library->IsStreamPlaying(m_streamRecord) : m_library->IsSoundPlaying(&m_sound)) != 0;
}

void CSound::Release() {
    if (m_library) {
        if (m_streamRecord) {
            m_library->StopStream(m_streamRecord);
            m_library->CloseStream(m_streamRecord);
        } else if (m_loaded) {
            m_library->FreeSound(&m_sound);
        }
    }
    m_file.clear();
    m_stream = false;
    m_autoRemove = true;
    m_loaded = false;
    m_playing = false;
    m_paused = false;
    m_volume = 100.0f;
    m_pan = 0;
    m_loopsLeft = 0;
    m_streamRecord = nullptr;
    m_fileRecord = SoundFileRecord{};
    m_category = 0;
    // Without a library, Load and Play return false until the next Create, and a second Release
    // finds nothing to free.
    m_library = nullptr;
}
