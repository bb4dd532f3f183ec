// One named sound of a sound manager: an APC file loaded whole into the Sound Library, or streamed
// through it, with its volume before the category factor, its pan, and the plays left.
#pragma once

#include <cstdint>
#include <string>

#include "media/sound/SoundFiles.h"
#include "media/sound/SoundLibrary.h"

// Sound categories; each has a process-wide volume factor (CSoundManager).
constexpr int kSoundCategoryEffects = 1;
constexpr int kSoundCategoryVoices = 2;
constexpr int kSoundCategoryAmbience = 3;

class CSound {
public:
    CSound();
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // A whole sound; with preload its data is loaded at once.
    bool Create(const char* file, int category, bool autoRemove, bool preload, CSoundLibrary* library);
    // A streamed sound; nothing is opened until it plays.
    bool CreateStream(const char* file, int category, bool autoRemove, CSoundLibrary* library);
    bool Load();
    // 0 and 1 play once, n > 1 n times in all, -1 endlessly; the repeats are the manager's. Every
    // play starts centred.
    bool Play(int loops);
    bool Stop();
    bool Pause();
    bool Resume();
    // 0..100; stored, and sent to the library while playing.
    bool SetVolume(float volume);
    // Stores any volume and sends it while playing when it is 0..100 (the fades' start and end).
    void SetStoredVolume(float volume);
    // Sends the stored volume through the category's factor and the volume curve, while playing.
    bool ApplyVolume();
    // -100..100; stored, and sent to the library while playing.
    bool SetPan(int pan);
    // Whether the library still plays the sound's buffers or stream.
    bool IsLibraryPlaying();
    // Closes the stream or frees the loaded data, and puts every field back as built.
    void Release();

    const std::string& GetFile() const { return m_file; }
    bool IsStream() const { return m_stream; }
    bool IsAutoRemove() const { return m_autoRemove; }
    bool IsLoaded() const { return m_loaded; }
    bool IsPlaying() const { return m_playing; }
    bool IsPaused() const { return m_paused; }
    float GetVolume() const { return m_volume; }
    int GetPan() const { return m_pan; }
    int GetLoopsLeft() const { return m_loopsLeft; }
    void SetLoopsLeft(int loops) { m_loopsLeft = loops; }
    int GetCategory() const { return m_category; }
    SoundRecord* GetSoundRecord() { return &m_sound; }
    StreamRecord* GetStreamRecord() const { return m_streamRecord; }
    // Tells this sound from one made later at the same address.
    std::uint64_t GetSerial() const { return m_serial; }

    // The library level of a stored volume in a category: 0..100, or -1 when nothing is sent.
    static int LibraryVolume(float volume, int category);

private:
    std::string m_file;
    bool m_stream = false;
    bool m_autoRemove = true;
    bool m_loaded = false;
    bool m_playing = false;
    bool m_paused = false;
    float m_volume = 100.0f;
    int m_pan = 0;
    int m_loopsLeft = 0;
    SoundRecord m_sound;
    StreamRecord* m_streamRecord = nullptr;
    SoundFileRecord m_fileRecord;
    int m_category = 0;
    CSoundLibrary* m_library = nullptr;
    std::uint64_t m_serial;
};
