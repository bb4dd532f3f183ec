// The Sound Library: the in-house sound layer over DirectSound. It owns the DirectSound object, the
// primary buffer, a pool of secondary buffers shared by all sounds, the optional 3D listener and the
// streams. Callers hand it sounds as callbacks delivering 16-bit PCM; it never reads files itself.
//
// Every operation clears the last error, returns 1 on success and 0 on failure, and keeps the
// failure as a (code, detail) pair. The pair is kept per thread, so that an error on the timer
// thread that refills streams never replaces the main thread's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/DirectSound.h"
#include "host/Threads.h"
#include "host/WinMM.h"

constexpr int kSoundLibraryVersion = 109027;
constexpr const char* kSoundLibraryBanner = "Tarn Sound Library Version 1.09.2 (DX7 SDK compiled)";

// Every record starts with its tag; the values are the library's own and are checked by every
// operation that receives the record.
constexpr std::int32_t kDeviceEntryTag = 24;
constexpr std::int32_t kSoundRecordTag = 96;
constexpr std::int32_t kBufferRecordTag = 132;
constexpr std::int32_t kStreamRecordTag = 84;

// Error codes.
constexpr int kSoundErrorDeviceSelected = -1010;
constexpr int kSoundErrorNoDeviceSelected = -1020;
constexpr int kSoundErrorCreateDirectSound = -1030;
constexpr int kSoundErrorCooperativeLevel = -1040;
constexpr int kSoundErrorPrimaryFormat = -1050;
constexpr int kSoundErrorNeedsDevice = -1060;
constexpr int kSoundErrorNoPrimaryBuffer = -1070;
constexpr int kSoundErrorEnumerate = -1080;
constexpr int kSoundErrorCreatePrimary = -1090;
constexpr int kSoundErrorFirstStreamRead = -1110;
constexpr int kSoundErrorOutOfMemory = -1120;
constexpr int kSoundErrorOutOfTableMemory = -1130;
constexpr int kSoundErrorLock = -1140;
constexpr int kSoundErrorUnlock = -1150;
constexpr int kSoundErrorGetStatus = -1160;
constexpr int kSoundErrorRestore = -1170;
constexpr int kSoundErrorCreateBuffer = -1180;
constexpr int kSoundErrorPlay = -1190;
constexpr int kSoundErrorStop = -1210;
constexpr int kSoundErrorSetVolume = -1220;
constexpr int kSoundErrorSetPan = -1230;
constexpr int kSoundErrorSetFrequency = -1240;
constexpr int kSoundErrorSetPosition = -1250;
constexpr int kSoundErrorDeviceCaps = -1270;
constexpr int kSoundErrorSpeakerConfig = -1280;
constexpr int kSoundErrorNo3DBuffer = -1290;
constexpr int kSoundErrorSetReverb = -1310;
constexpr int kSoundErrorNot3D = -1320;
constexpr int kSoundErrorCreateEvent = -1340;
constexpr int kSoundErrorNoDirectSound = -1350;
constexpr int kSoundErrorBadArgument = -1360;
constexpr int kSoundErrorOpenCallback = -1370;
constexpr int kSoundErrorReadCallback = -1380;
constexpr int kSoundErrorNoListener = -1390;
constexpr int kSoundErrorDirectXTooOld = -1410;
constexpr int kSoundErrorVersionResource = -1420;
constexpr int kSoundErrorNoVersionResource = -1430;
constexpr int kSoundErrorVersionText = -1440;
constexpr int kSoundErrorPercentWithoutSound = -1450;
constexpr int kSoundErrorCriticalSection = -1460;
constexpr int kSoundErrorResume = -1470;
constexpr int kSoundErrorPause = -1480;
constexpr int kSoundErrorIOProcedure = -1520;

// Device flags given to SelectDevice.
constexpr DWORD kSoundDevice3D = 0x01;
constexpr DWORD kSoundDevice2D = 0x02;
constexpr DWORD kSoundDeviceSoftware3D = 0x20;
constexpr DWORD kSoundDevicePollEvents = 0x40; // position events without a feeder thread
constexpr DWORD kSoundDeviceEventTimer = 0x80; // with 0x40: a periodic timer polls them

// Sound flags given to LoadSound.
constexpr DWORD kSoundOnDemand = 0x200;      // the PCM is not kept: read again for each new buffer
constexpr DWORD kSoundFreeUserValue = 0x400; // FreeSound frees the user value (a malloc'd block)
constexpr DWORD kSoundWriter = 0x40000;      // buffers are filled by the writer callback

// Buffer flags.
constexpr DWORD kBufferLooping = 0x01;
constexpr DWORD kBuffer2D = 0x02;
constexpr DWORD kBufferStreamLoops = 0x08;
constexpr DWORD kBufferResumesLooping = 0x10;
constexpr DWORD kBufferPaused = 0x40;
constexpr DWORD kBufferStreamRing = 0x80;
constexpr DWORD kBufferPositionNotify = 0x100;
constexpr DWORD kBufferSoftware3D = 0x100000;

// Stream flags given to OpenStream; the other bits are play flags passed on to the buffer.
constexpr DWORD kStreamLoop = 0x01;
constexpr DWORD kStreamLoops = 0x08;
constexpr DWORD kStreamAlternative = 0x20; // the library's stream alternative sets the ring geometry
constexpr DWORD kStreamFreeUserValue = 0x400;

// Position-event kinds.
constexpr DWORD kEventPercent = 0x01; // a percentage of the owner sound's data
constexpr DWORD kEventBytes = 0x02;   // a byte offset in the buffer

// The mmio I/O procedure of files inside the archives.
constexpr FOURCC kArchiveIOProcCode = mmioFOURCC('T', 'B', 'F', 'M');

// Buffer kinds: exactly one of 3D and 2D, plus the capabilities.
constexpr DWORD kKind3D = 0x01;
constexpr DWORD kKind2D = 0x02;
constexpr DWORD kKindPositionNotify = 0x08;
constexpr DWORD kKindSoftware3D = 0x20;

class CSoundLibrary;
struct BufferRecord;
struct StreamRecord;

// The caller's callbacks. open reports the PCM byte count and its format; read delivers the next
// bytes; close ends the use of the file; the writer fills a locked buffer; seek moves in the file
// (origin 1 from the start, 2 from the current position, 4 from the end).
using SoundOpenCallback = int (*)(const char* name, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels,
                                  void* user);
using SoundReadCallback = int (*)(void* destination, DWORD bytes, void* user);
using SoundCloseCallback = int (*)(void* user);
using SoundWriterCallback = void (*)(void* locked, void* data, DWORD lockedBytes, void* user);
using SoundSeekCallback = LONG (*)(LONG offset, int origin, void* user);
using PositionEventCallback = void (*)(CSoundLibrary* library, BufferRecord* buffer, DWORD value);
using StreamHook = void (*)(CSoundLibrary* library, StreamRecord* stream, void* user);

struct SoundDeviceEntry {
    std::int32_t tag = 0;
    std::unique_ptr<GUID> guid; // null for the primary device
    std::string description;
    std::string module;
    std::unique_ptr<DSCAPS> caps;
    DWORD speakerConfig = 0;
};

// One sound, in the caller's memory, filled by LoadSound.
struct SoundRecord {
    std::int32_t tag = 0;
    std::string name;
    // The PCM, data size + 16 bytes; empty when not kept.
    std::vector<BYTE> data;
    DSBUFFERDESC description{};
    std::unique_ptr<WAVEFORMATEX> format;
    // Buffer-table indexes of the sound's buffers; -1 is a free slot.
    std::vector<int> slots;
    int slotsInUse = 0;
    SoundOpenCallback open = nullptr;
    SoundReadCallback read = nullptr;
    SoundCloseCallback close = nullptr;
    SoundWriterCallback writer = nullptr;
    void* user = nullptr;
    DWORD flags = 0;
};

// One entry of a buffer's position-event table.
struct PositionEvent {
    DWORD kind = 0;     // 0x02 byte offset, 0x01 percent of the owner sound's data
    DWORD position = 0; // byte offset in the buffer
    PositionEventCallback callback = nullptr;
    void* user = nullptr;
    DWORD value = 0; // the position as given, passed to the callback
};

// One secondary buffer of the pool, owned by the library's buffer table.
struct BufferRecord {
    std::int32_t tag = 0;
    IDirectSoundBuffer* buffer = nullptr;
    DWORD flags = 0;
    SoundRecord* owner = nullptr; // null for a stream ring
    IDirectSound3DBuffer* buffer3D = nullptr;
    IKsPropertySet* propertySet = nullptr;
    BYTE eventsActive = 0;
    int nextEvent = 0;
    int eventCount = 0;
    std::vector<PositionEvent> events;
    HANDLE thread = nullptr;
    // The source of software 3D.
    HostSoundVector sourcePosition{};
    float minimumDistance = 0.0f;
    float maximumDistance = 0.0f;
    DWORD startTime = 0; // timeGetTime of the last play
    HANDLE threadEnded = nullptr;
    HANDLE stopEvent = nullptr;
    // Set with the stop event. The event is auto-reset and a wait clears it; this flag stays set
    // until events start again, so a feeder thread and a close always see the request.
    bool stopRequested = false;
    CSoundLibrary* library = nullptr;
    UINT timerId = 0;
    // Shares another buffer's data: it added nothing to the memory in use, so it takes nothing away.
    bool duplicate = false;
};

// A stream handed to the caller: a looping ring refilled chunk by chunk, or a whole-loaded sound.
// The library owns it; CloseStream frees it.
struct StreamRecord {
    std::int32_t tag = 0;
    BufferRecord* ring = nullptr;
    LONG dataStart = 0;
    DWORD dataSize = 0;
    DWORD consumed = 0;
    int ringsLeft = 0;
    int chunkCount = 0;
    DWORD chunkBytes = 0;
    std::vector<BYTE> chunk;
    DWORD flags = 0;
    std::unique_ptr<SoundRecord> sound;
    SoundOpenCallback open = nullptr;
    SoundReadCallback read = nullptr;
    SoundSeekCallback seek = nullptr;
    SoundCloseCallback close = nullptr;
    void* user = nullptr;
    StreamHook endHook = nullptr;
    StreamHook loopHook = nullptr;
    StreamHook refillHook = nullptr;
    DWORD ringMilliseconds = 0;
    DWORD lastRefill = 0;
};

class CSoundLibrary {
public:
    CSoundLibrary();
    ~CSoundLibrary();
    CSoundLibrary(const CSoundLibrary&) = delete;
    CSoundLibrary& operator=(const CSoundLibrary&) = delete;

    int Init(int headerVersion, bool checkDirectX);
    void Shutdown();
    void SetDebug(int on);
    int GetLastError() const;
    int GetLastErrorDetail() const;
    void DebugPrint(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int EnumerateDevices();
    SoundDeviceEntry* GetDevice(int index);
    int SelectDevice(HWND window, SoundDeviceEntry* device, DWORD flags);
    int ReleaseDevice();

    int LoadSound(const char* name, SoundRecord* sound, SoundOpenCallback open, SoundReadCallback read,
                  SoundCloseCallback close, void* user, DWORD flags);
    int FreeSound(SoundRecord* sound);
    int Play2D(SoundRecord* sound, DWORD playFlags);
    int IsSoundPlaying(SoundRecord* sound);
    int IsBufferPlaying(BufferRecord* buffer);
    int StopSound(SoundRecord* sound);
    int PauseSound(SoundRecord* sound);
    int ResumeSound(SoundRecord* sound);
    int StopBuffer(BufferRecord* buffer);
    int PauseBuffer(BufferRecord* buffer);
    int ResumeBuffer(BufferRecord* buffer);
    int SetSoundVolume(SoundRecord* sound, int volume);
    int SetBufferVolume(BufferRecord* buffer, int volume);
    int SetSoundPan(SoundRecord* sound, int pan);
    int SetBufferPan(BufferRecord* buffer, int pan);
    int SetBufferFrequency(BufferRecord* buffer, DWORD hertz);
    int SetBufferPosition(BufferRecord* buffer, DWORD offset);
    int CommitListener();
    BufferRecord* GetBufferForSound(SoundRecord* sound, DWORD kind);

    // A buffer of the pool with no owner sound (a stream's ring), counted in the memory in use.
    BufferRecord* CreateStandaloneBuffer(DWORD bytes, DWORD rate, DWORD bits, DWORD channels, DWORD kind);
    // Starts a buffer: play flags join its flags, the play defaults (2D) or the kept values (3D,
    // keep bit 0 pan, bit 1 volume) apply, and it plays from the start.
    int StartBuffer(BufferRecord* buffer, DWORD playFlags, DWORD keepFlags);
    // Copies into the buffer, in two portions when the range wraps; restores a lost buffer once.
    int WriteBuffer(BufferRecord* buffer, DWORD offset, DWORD bytes, const void* data);
    // Gives back the buffer's DirectSound objects and events; the record stays in the table.
    void ReleaseBuffer(BufferRecord* buffer);
    // Ends the position events of a buffer: sets its stop event, waits for a feeder thread, then
    // EndPositionEvents.
    int StopPositionEvents(BufferRecord* buffer);
    // Kills the polling timer, closes the stop event, stops the buffer and frees the event table.
    // Events that have ended already are left alone: a stream's events are ended by its stop, its
    // close and the release of its ring, and only the first may act.
    void EndPositionEvents(BufferRecord* buffer);
    // Sorts and copies the events into the buffer's table, then starts polling them: a timer or a
    // feeder thread as the device flags say.
    int StartPositionEvents(BufferRecord* buffer, int count, const PositionEvent* events);
    // Fires the next event of the buffer when the play cursor has passed it; at most one per poll.
    // While the callback runs, the event it fires is events[nextEvent].
    void PollPosition(BufferRecord* buffer);

    // Streams. A file under one ring's worth of PCM is loaded whole and played as a sound;
    // a longer one plays through a looping ring refilled chunk by chunk by the position events.
    int OpenStream(const char* path, DWORD flags, StreamRecord** stream, SoundOpenCallback open,
                   SoundReadCallback read, SoundSeekCallback seek, SoundCloseCallback close, void* user);
    // Waits until no refill of the stream runs, then releases everything and calls close once.
    int CloseStream(StreamRecord* stream);
    int StopStream(StreamRecord* stream);
    int PauseStream(StreamRecord* stream);
    int ResumeStream(StreamRecord* stream);
    int SetStreamVolume(StreamRecord* stream, int volume);
    int SetStreamPan(StreamRecord* stream, int pan);
    int IsStreamPlaying(StreamRecord* stream);

    int InstallArchiveIOProc();
    int RemoveArchiveIOProc();

    void SetPlayDefaults(int pan, int volume, DWORD frequency, DWORD position);
    void SetStreamDefaults(int chunkCount, DWORD chunkBytes);
    void ResetPlayDefaults();
    void ResetStreamDefaults();

    // -10000 at low, 0 at high, else trunc(-2000 log10((low + high) / v)), v clamped to [low, high].
    static LONG VolumeToAttenuation(int low, int high, int volume);

    // State, for the streaming part and for tests.
    DWORD GetBufferMemory() const { return m_bufferMemory; }
    int GetBufferTableSize() const { return static_cast<int>(m_buffers.size()); }
    BufferRecord* GetBufferRecord(int index) const;
    int GetLastInstance() const { return m_lastInstance; }
    bool IsSoftwareBufferMode() const { return m_softwareBuffers; }
    DWORD GetDeviceFlags() const { return m_deviceFlags; }
    DWORD GetReverbSupport() const { return m_reverbSupport; }
    int GetDeviceCount() const { return static_cast<int>(m_devices.size()); }
    const std::string& GetDirectSoundVersionText() const { return m_dsoundVersionText; }
    const std::array<int, 4>& GetDirectSoundVersion() const { return m_dsoundVersion; }
    int GetStreamCount() const { return static_cast<int>(m_streams.size()); }

private:
    struct PlayDefaults {
        int pan = 0;
        int volume = 100;
        DWORD frequency = 0;
        DWORD position = 0;
    };

    void ClearError() const;
    int Fail(int code, int detail) const;
    bool CheckSound(SoundRecord* sound, int argument) const;
    bool CheckBuffer(BufferRecord* buffer, int argument) const;
    bool NeedsDevice() const;

    void ResetState();
    int ParseVersion(const std::string& text);
    int GetDirectSoundVersionNumbers();
    void FreeDevices();
    int GetSpeakerConfig(SoundDeviceEntry* entry, IDirectSound* directSound);
    int GetDeviceCaps(SoundDeviceEntry* entry, IDirectSound* directSound);
    int SetCooperativeLevel(HWND window, DWORD level);
    int CreatePrimaryBuffer();
    int SetPrimaryFormat();
    void ReleaseDeviceObjects();
    void InitListener();
    void FillBufferDesc(SoundRecord* sound, DWORD bytes, DWORD rate, DWORD bits, DWORD channels);
    int LoadSoundData(SoundRecord* sound);
    void FreeSoundData(SoundRecord* sound);
    // 1 idle, 0 playing, -1 when the status cannot be read.
    int IsBufferIdle(BufferRecord* buffer);
    bool MatchesKind(const BufferRecord* buffer, DWORD kind) const;
    BufferRecord* FindIdleBufferOfSound(SoundRecord* sound, DWORD kind, bool* failed);
    BufferRecord* FindBufferOfKind(SoundRecord* sound, DWORD kind);
    BufferRecord* FindOldestIdleBuffer(bool* failed);
    int FillBufferByCallback(BufferRecord* buffer, SoundRecord* sound);
    int FillBuffer(BufferRecord* buffer, SoundRecord* sound);
    void QueryReverbSupport(IKsPropertySet* propertySet);
    int QueryBuffer3D(BufferRecord* record, DWORD kind);
    BufferRecord* DuplicateBuffer(SoundRecord* sound, BufferRecord* source, DWORD kind);
    int CreateBuffer(const DSBUFFERDESC& description, BufferRecord* record, DWORD kind);
    BufferRecord* CreateBufferForSound(SoundRecord* sound, BufferRecord* record, DWORD kind);
    void InitBufferRecord(BufferRecord* record);
    int AddBufferRecord(std::unique_ptr<BufferRecord> record);
    int GetBufferIndex(const BufferRecord* record) const;
    BufferRecord* BufferOfSound(SoundRecord* sound, int index) const;
    void AttachBuffer(SoundRecord* sound, int index);
    void DetachBuffer(SoundRecord* sound, int index);
    void FreeBufferRecord(int index);
    void PositionSoftwareBuffer(BufferRecord* buffer);
    void PositionSoftwareBuffers();
    static BOOL DeviceEnumCallback(GUID* guid, LPCSTR description, LPCSTR module, void* context);

    // Streaming.
    bool CheckStream(StreamRecord* stream, int argument) const;
    void SignalStop(BufferRecord* buffer);
    void FreeStreamRing(StreamRecord* stream);
    void CloseStreamRecord(StreamRecord* stream);
    int OpenRing(StreamRecord* stream, const char* path, DWORD flags, DWORD size, DWORD rate, DWORD bits,
                 DWORD channels);
    void RefillChunk(StreamRecord* stream, BufferRecord* ring, DWORD position);
    void CountEndPass(StreamRecord* stream, BufferRecord* ring);
    void RunFeeder(BufferRecord* buffer);

    friend void StreamChunkEvent(CSoundLibrary* library, BufferRecord* ring, DWORD position);
    friend void StreamEndEvent(CSoundLibrary* library, BufferRecord* ring, DWORD position);
    friend DWORD SoundFeederThread(LPVOID parameter);

    std::string m_versionText;
    std::string m_dsoundVersionText;
    std::array<int, 4> m_dsoundVersion{};
    std::unique_ptr<CRITICAL_SECTION> m_section;
    HWND m_window = nullptr;
    int m_deviceSelected = 0;
    std::atomic<int> m_debug{0}; // read by the timer thread's traces
    std::uint64_t m_serial;      // names this library's error pair in each thread
    DWORD m_bufferMemory = 0;
    DWORD m_reverbSupport = 7;
    DWORD m_deviceFlags = kSoundDevice2D;
    int m_reverbChanged = 0;
    int m_listenerChanged = 0;
    UINT m_timerPeriod = 20;
    IDirectSound* m_directSound = nullptr;
    IDirectSoundBuffer* m_primary = nullptr;
    IDirectSound3DListener* m_listener = nullptr;
    DS3DLISTENER m_listenerParameters{};
    EAX_REVERBPROPERTIES m_reverb{};
    std::vector<std::unique_ptr<SoundDeviceEntry>> m_devices;
    std::vector<std::unique_ptr<BufferRecord>> m_buffers;
    int m_lastInstance = -1;
    PlayDefaults m_playDefaults;
    int m_streamChunkCount = 32;
    DWORD m_streamChunkBytes = 8192;
    DWORD m_memoryLimit = 0x200000;
    bool m_softwareBuffers = false;
    // Guards what the timer thread or a feeder thread shares with the caller's thread: the
    // position events of every buffer, the buffers' flags and the streams' refill state. A poll
    // holds it while it fires an event; nobody holds it while waiting for a poll to end.
    std::recursive_mutex m_streamLock;
    std::vector<std::unique_ptr<StreamRecord>> m_streams;
    bool m_ioProcInstalled = false;
};

// The position events' pollers: the multimedia timer's callback (user = the BufferRecord) and the
// feeder thread's start routine.
void SoundTimerProc(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);
DWORD SoundFeederThread(LPVOID parameter);
// Position difference, for sorting.
int ComparePositionEvents(const PositionEvent& a, const PositionEvent& b);
// A stream ring's events: the refill of the chunk just played, and the count of passes of the
// data's end. Their stream is the user value of the event that fires.
void StreamChunkEvent(CSoundLibrary* library, BufferRecord* ring, DWORD position);
void StreamEndEvent(CSoundLibrary* library, BufferRecord* ring, DWORD position);
// The mmio I/O procedure of FOURCC "TBFM": files inside an archive. The opener puts the archive
// (a CBigFile) in the second information word; the entry handle goes in the first.
LRESULT ArchiveIOProc(LPSTR info, UINT message, LPARAM param1, LPARAM param2);

// The program's one Sound Library, built on first use and shut down at exit.
CSoundLibrary& GetSoundLibrary();
