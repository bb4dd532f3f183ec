/*
 * Plays sounds through DirectSound: it finds the devices, opens one, loads PCM through the
 * caller's callbacks and keeps a pool of buffers that the sounds share. Control runs from Init,
 * which lists the devices, through SelectDevice and LoadSound to Play2D, which reuses, recycles or
 * creates a buffer, fills it if need be and starts it. A sound names its buffers by pool index and
 * a buffer names its sound as owner; the two must agree before the buffer is used. Failures return
 * 0 or null and leave a code and a detail for the calling thread.
 */
#include "media/sound/SoundLibrary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/ComObject.h"
#include "host/DebugOutput.h"
#include "host/FloatToInt.h"
#include "host/MessageBox.h"
#include "host/Time.h"
#include "host/Version.h"

namespace {

// DebugPrint formats into a text of this size; longer traces are cut.
constexpr std::size_t kTraceBytes = 4096;
constexpr const char* kVersionCaption = "WARNING...";
constexpr const char* kVersionWarning =
    "TARNSND.H reports to be at version %d\nand LIBRARY indicates version "
    "%d.\nCheck out for updated library\nat technical direction offices.";
constexpr const char* kDirectSoundModule = "dsound.dll";
constexpr const char* kTranslationQuery = "\\VarFileInfo\\Translation";
// Takes the language and the code page as four hex digits each: 0x0409 and 0x04B0 ask for
// \StringFileInfo\040904b0\FileVersion.
constexpr const char* kFileVersionQuery = "\\StringFileInfo\\%4.4x%4.4x\\FileVersion";
// dsound.dll must be 4.5 or later.
constexpr int kMinimumDirectSoundMajor = 4;
constexpr int kMinimumDirectSoundMinor = 5;

constexpr DWORD kPrimaryRate = 22050;
constexpr WORD kPrimaryChannels = 2;
constexpr WORD kPrimaryBits = 16;
// Static, frequency, pan and volume controls, accurate position: 0x100E2.
constexpr DWORD kSoundBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                    DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
// The extra-size field the library writes into a sound's format.
constexpr WORD kSoundFormatExtra = 18;
// A sound's PCM block is this much longer than its data.
constexpr std::size_t kDataPadding = 16;
// Used when source and listener coincide, so that the divisions by the distance in
// PositionSoftwareBuffer stay defined.
constexpr float kZeroDistance = 5e-5f;
constexpr float kBehindFactor = 0.95f;

struct CErrorPair {
    std::uint64_t serial = 0; // the library's; 0 is a free slot
    int code = 0;
    int detail = 0;
};

// Starts at 1 because serial 0 marks a free error slot. A serial is not handed out again, so a
// library built at the address of a destroyed one cannot read its errors.
std::atomic<std::uint64_t> gNextSerial{1};

// Each thread keeps its own error pair per library, in slots that have no destructor, so that the
// program's library can still record errors while it shuts down from a static destructor. When
// more libraries than slots are used on one thread, the oldest library's pair is given up.
constexpr std::size_t kErrorSlots = 16;
thread_local CErrorPair tErrors[kErrorSlots];

// Finds the calling thread's pair for a library, or makes one. Free slots have serial 0, lower
// than any library's, so the search for the lowest serial takes them before it evicts a pair. With
// serials 1 to 16 in the slots, a first use by serial 17 overwrites that of 1; if library 1 then
// asks for its error, it gets a new pair of zeros and evicts the lowest serial in turn.
CErrorPair& ThreadError(std::uint64_t serial) {
    CErrorPair* oldest = &tErrors[0];
    for (CErrorPair& slot : tErrors) {
        if (slot.serial == serial)
            return slot;
        if (slot.serial < oldest->serial)
            oldest = &slot;
    }
    *oldest = {serial, 0, 0};
    return *oldest;
}

// The low bits of a pointer, for the traces that print one with %x.
unsigned PointerBits(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

} // namespace

// ResetState leaves the memory limit and the debug switch alone because SelectDevice runs it
// again; they are set here once, so a change of device keeps what the caller chose for them.
CSoundLibrary::CSoundLibrary() : m_serial(gNextSerial++) {
    ResetState();
    m_memoryLimit = 0x200000;
    m_debug = 0;
    InstallArchiveIOProc();
}

CSoundLibrary::~CSoundLibrary() {
    Shutdown();
}

// ---- Errors and traces -------------------------------------------------------------------------

void CSoundLibrary::ClearError() const {
    ThreadError(m_serial) = {m_serial, 0, 0};
}

// Returns 0 so that a failing method can record the error and leave in one statement. Callers that
// return a pointer or a bool record first and return their own value. For kSoundErrorBadArgument
// the detail is mostly the position of the refused argument; for a failed DirectSound call it is
// the HRESULT.
int CSoundLibrary::Fail(int code, int detail) const {
    ThreadError(m_serial) = {m_serial, code, detail};
    return 0;
}

// Valid only on the thread that made the failing call, and only until its next call into the
// library, since most public methods clear the pair when they start.
int CSoundLibrary::GetLastError() const {
    return ThreadError(m_serial).code;
}

int CSoundLibrary::GetLastErrorDetail() const {
    return ThreadError(m_serial).detail;
}

void CSoundLibrary::SetDebug(int on) {
    m_debug = on;
}

// vsnprintf cuts a text that is too long and still terminates it. The newline goes out by a call
// of its own, so even a cut trace ends its line.
void CSoundLibrary::DebugPrint(const char* format, ...) {
    if (!m_debug)
        return;
    char text[kTraceBytes];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

bool CSoundLibrary::NeedsDevice() const {
    if (m_deviceSelected)
        return true;
    Fail(kSoundErrorNeedsDevice, 0);
    return false;
}

// The tag is set by LoadSound and zeroed by FreeSound or a failed load, so a record that is not
// loaded is refused here before its slots or callbacks are touched. The argument number is the
// sound's position in the calling method's parameter list.
bool CSoundLibrary::CheckSound(SoundRecord* sound, int argument) const {
    if (sound && sound->tag == kSoundRecordTag)
        return true;
    Fail(kSoundErrorBadArgument, argument);
    return false;
}

bool CSoundLibrary::CheckBuffer(BufferRecord* buffer, int argument) const {
    if (buffer && buffer->tag == kBufferRecordTag)
        return true;
    Fail(kSoundErrorBadArgument, argument);
    return false;
}

// ---- Start and shut-down -----------------------------------------------------------------------

int CSoundLibrary::Init(int headerVersion, bool checkDirectX) {
    ClearError();
    if (headerVersion != kSoundLibraryVersion) {
        char text[256];
        std::snprintf(text, sizeof(text), kVersionWarning, kSoundLibraryVersion, headerVersion);
        MessageBoxA(nullptr, text, kVersionCaption, MB_OK);
    }
    m_versionText = kSoundLibraryBanner;
    if (checkDirectX && !GetDirectSoundVersionNumbers())
        return 0;
    if (!EnumerateDevices())
        return 0;
    if (!m_section) {
        m_section = std::make_unique<CRITICAL_SECTION>();
        InitializeCriticalSection(m_section.get());
    }
    return 1;
}

void CSoundLibrary::Shutdown() {
    if (m_ioProcInstalled)
        RemoveArchiveIOProc();
    FreeDevices();
    if (m_section) {
        DeleteCriticalSection(m_section.get());
        m_section.reset();
    }
    // Tested first because ReleaseDevice treats a call without a device as an error, while
    // shutting down without one is normal.
    if (m_deviceSelected)
        ReleaseDevice();
}

int CSoundLibrary::GetDirectSoundVersionNumbers() {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(kDirectSoundModule, &handle);
    if (size == 0)
        return Fail(kSoundErrorNoVersionResource, 0);
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(kDirectSoundModule, handle, size, block.data()))
        return Fail(kSoundErrorVersionResource, 0);
    void* value = nullptr;
    UINT length = 0;
    // The value must hold at least one language and code page pair, two WORDs or 4 bytes. Only the
    // first pair is used for the query below. The returned pointers lead into block, which
    // therefore has to live until the text is copied.
    if (!VerQueryValueA(block.data(), kTranslationQuery, &value, &length) || !value || length < 4)
        return Fail(kSoundErrorVersionResource, 0);
    WORD translation[2];
    std::memcpy(translation, value, sizeof(translation));
    char query[64];
    std::snprintf(query, sizeof(query), kFileVersionQuery, translation[0], translation[1]);
    if (!VerQueryValueA(block.data(), query, &value, &length) || !value)
        return Fail(kSoundErrorVersionResource, 0);
    const char* text = static_cast<const char*>(value);
    // The length is bounded by what the resource reports, so a text without a terminator is not
    // read past its end.
    m_dsoundVersionText.assign(text, strnlen(text, length));
    return ParseVersion(m_dsoundVersionText);
}

// Splits the text at dots into at most four numbers: "4.09.00.0904" gives 4, 9, 0, 904. Empty
// parts are skipped, so "4..5" gives 4 and 5, and a part that does not start with a number counts
// as 0. Base 10 is fixed because a leading zero would otherwise make "09" octal.
int CSoundLibrary::ParseVersion(const std::string& text) {
    m_dsoundVersion = {};
    int parts = 0;
    std::size_t start = 0;
    while (parts < 4 && start < text.size()) {
        std::size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!part.empty())
            m_dsoundVersion[parts++] = static_cast<int>(std::strtol(part.c_str(), nullptr, 10));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // Major and minor are both needed for the comparison. A text without dots, such as "5,3",
    // makes a single part and is refused with the count as detail.
    if (parts < 2)
        return Fail(kSoundErrorVersionText, parts);
    if (m_dsoundVersion[0] < kMinimumDirectSoundMajor)
        return Fail(kSoundErrorDirectXTooOld, 0);
    // The minor number counts only when the major equals the minimum: 4.4 is refused with detail
    // 4, while 4.5 and 5.0 pass.
    if (m_dsoundVersion[0] == kMinimumDirectSoundMajor && m_dsoundVersion[1] < kMinimumDirectSoundMinor)
        return Fail(kSoundErrorDirectXTooOld, m_dsoundVersion[1]);
    return 1;
}

// Sets the pointers to null without releasing them, so it may run only when no device is held: in
// the constructor, and in SelectDevice after its check. It also restores the play and stream
// defaults, so SetPlayDefaults and SetStreamDefaults have to be called after SelectDevice to have
// effect.
void CSoundLibrary::ResetState() {
    m_deviceSelected = 0;
    m_window = nullptr;
    m_bufferMemory = 0;
    m_directSound = nullptr;
    m_primary = nullptr;
    m_listener = nullptr;
    m_buffers.clear();
    InitListener();
    m_reverb = {2, 0.417f, 0.4f, 0.666f}; // the room preset
    m_reverbChanged = 0;
    m_listenerChanged = 0;
    // A bit mask: 1 means the reverb property sets have not been queried yet, 2 and 4 that the
    // listener and the buffer set may be used. It starts with all three set, and
    // QueryReverbSupport clears what does not hold.
    m_reverbSupport = 7;
    m_deviceFlags = kSoundDevice2D;
    m_timerPeriod = 20;
    ResetPlayDefaults();
    ResetStreamDefaults();
    m_softwareBuffers = false;
    m_lastInstance = -1;
}

void CSoundLibrary::InitListener() {
    m_listenerParameters = {};
    m_listenerParameters.dwSize = sizeof(DS3DLISTENER);
    m_listenerParameters.vOrientFront = {0.0f, 0.0f, 1.0f};
    m_listenerParameters.vOrientTop = {0.0f, 1.0f, 0.0f};
    m_listenerParameters.flDistanceFactor = 1.0f;
    m_listenerParameters.flRolloffFactor = 1.0f;
    m_listenerParameters.flDopplerFactor = 1.0f;
}

void CSoundLibrary::ResetPlayDefaults() {
    m_playDefaults = PlayDefaults{};
}

void CSoundLibrary::ResetStreamDefaults() {
    m_streamChunkCount = 32;
    m_streamChunkBytes = 8192;
}

void CSoundLibrary::SetPlayDefaults(int pan, int volume, DWORD frequency, DWORD position) {
    m_playDefaults = {pan, volume, frequency, position};
}

void CSoundLibrary::SetStreamDefaults(int chunkCount, DWORD chunkBytes) {
    m_streamChunkCount = chunkCount;
    m_streamChunkBytes = chunkBytes;
}

// ---- Devices -----------------------------------------------------------------------------------

BOOL CSoundLibrary::DeviceEnumCallback(GUID* guid, LPCSTR description, LPCSTR module, void* context) {
    auto* library = static_cast<CSoundLibrary*>(context);
    auto entry = std::make_unique<SoundDeviceEntry>();
    entry->tag = kDeviceEntryTag;
    if (guid)
        entry->guid = std::make_unique<GUID>(*guid);
    entry->description = description ? description : "";
    entry->module = module ? module : "";
    library->DebugPrint("Found device %s, driver %s, lpguid %x", entry->description.c_str(),
                        entry->module.c_str(), PointerBits(guid));
    library->m_devices.push_back(std::move(entry));
    return TRUE;
}

int CSoundLibrary::EnumerateDevices() {
    ClearError();
    FreeDevices();
    HRESULT result = DirectSoundEnumerateA(&DeviceEnumCallback, this);
    if (FAILED(result))
        return Fail(kSoundErrorEnumerate, result);
    // Each device is opened once as a trial, and one that cannot be opened leaves the list. The
    // index moves on only when the entry stays, because erase shifts the next entry into the same
    // place.
    for (std::size_t i = 0; i < m_devices.size();) {
        SoundDeviceEntry* entry = m_devices[i].get();
        IDirectSound* directSound = nullptr;
        result = DirectSoundCreate(entry->guid.get(), &directSound, nullptr);
        if (FAILED(result) || !directSound) {
            DebugPrint("Skipping device %d : %s. Can't initializing it...", static_cast<int>(i),
                       entry->description.c_str());
            entry->tag = 0;
            m_devices.erase(m_devices.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Recorded, but the device stays usable.
        GetDeviceCaps(entry, directSound);
        GetSpeakerConfig(entry, directSound);
        directSound->Release();
        ++i;
    }
    return 1;
}

void CSoundLibrary::FreeDevices() {
    for (auto& entry : m_devices)
        entry->tag = 0;
    m_devices.clear();
}

// The entry receives the caps only after a successful query. After a failure they stay null, which
// SelectDevice allows for when it decides on software buffers.
int CSoundLibrary::GetDeviceCaps(SoundDeviceEntry* entry, IDirectSound* directSound) {
    auto caps = std::make_unique<DSCAPS>();
    std::memset(caps.get(), 0, sizeof(DSCAPS));
    caps->dwSize = sizeof(DSCAPS);
    HRESULT result = directSound->GetCaps(caps.get());
    if (FAILED(result))
        return Fail(kSoundErrorDeviceCaps, result);
    entry->caps = std::move(caps);
    return 1;
}

int CSoundLibrary::GetSpeakerConfig(SoundDeviceEntry* entry, IDirectSound* directSound) {
    DWORD configuration = 0;
    HRESULT result = directSound->GetSpeakerConfig(&configuration);
    if (FAILED(result))
        return Fail(kSoundErrorSpeakerConfig, result);
    entry->speakerConfig = configuration;
    return 1;
}

SoundDeviceEntry* CSoundLibrary::GetDevice(int index) {
    if (index < 0 || index >= static_cast<int>(m_devices.size()))
        return nullptr;
    return m_devices[static_cast<std::size_t>(index)].get();
}

// Opens a device and brings it to a playable state, or undoes everything and returns 0. Only one
// device can be held, so a change needs ReleaseDevice first. The steps after DirectSoundCreate run
// as a chain on ok: the first failure skips the rest, and the common exit releases whatever was
// made, while the failing step's error stays recorded.
int CSoundLibrary::SelectDevice(HWND window, SoundDeviceEntry* device, DWORD flags) {
    ClearError();
    if (m_deviceSelected)
        return Fail(kSoundErrorDeviceSelected, 0);
    bool is3D = (flags & kSoundDevice3D) != 0;
    // Exactly one of the 2D and 3D flags must be set. With neither or both, the two sides of the
    // comparison are equal and the call is refused.
    if (!device || device->tag != kDeviceEntryTag || is3D == ((flags & kSoundDevice2D) != 0))
        return Fail(kSoundErrorBadArgument, 0);
    ResetState();
    DebugPrint("Selected device = %s", device->description.c_str());
    HRESULT result = DirectSoundCreate(device->guid.get(), &m_directSound, nullptr);
    if (FAILED(result)) {
        m_directSound = nullptr;
        return Fail(kSoundErrorCreateDirectSound, result);
    }
    m_window = window;
    m_deviceFlags = flags;
    // Set before the device is complete because CommitListener below goes through NeedsDevice. The
    // flags have to be in place too, since CreatePrimaryBuffer and CommitListener read them. The
    // failure exit takes the selection back.
    m_deviceSelected = 1;

    bool ok = SetCooperativeLevel(window, DSSCL_EXCLUSIVE) && CreatePrimaryBuffer();
    if (ok) {
        // The primary buffer plays all the time, so that the mixer never stops.
        m_primary->Play(0, 0, DSBPLAY_LOOPING);
    }
    if (ok && is3D) {
        result = m_primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&m_listener));
        if (FAILED(result)) {
            m_listener = nullptr;
            ok = Fail(kSoundErrorNoListener, result);
        } else {
            ok = CommitListener();
        }
    }
    // The format comes after the cooperative level because DirectSound refuses SetFormat on the
    // primary buffer at the normal level.
    ok = ok && SetPrimaryFormat();
    if (!ok) {
        ReleaseDeviceObjects();
        m_deviceSelected = 0;
        m_window = nullptr;
        return 0;
    }
    const DSCAPS* caps = device->caps.get();
    // True for a device that mixes buffers in hardware but reports no hardware streaming buffers.
    // CreateBuffer then places the sound buffers in software memory, and GetBufferForSound
    // duplicates a sound's buffer instead of filling another. Without caps the answer is false.
    m_softwareBuffers = caps && caps->dwMaxHwMixingAllBuffers > 0 && caps->dwMaxHwMixingStreamingBuffers == 0;
    return 1;
}

int CSoundLibrary::SetCooperativeLevel(HWND window, DWORD level) {
    if (!window)
        return Fail(kSoundErrorBadArgument, 1);
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
        return Fail(kSoundErrorBadArgument, 2);
    if (!m_directSound)
        return Fail(kSoundErrorNoDirectSound, 0);
    HRESULT result = m_directSound->SetCooperativeLevel(window, level);
    if (FAILED(result))
        return Fail(kSoundErrorCooperativeLevel, result);
    return 1;
}

// The size and the format pointer stay zero, as DirectSound requires for a primary buffer; the
// format is set later by SetPrimaryFormat. The 3D control flag is needed for the listener
// interface that SelectDevice asks this buffer for.
int CSoundLibrary::CreatePrimaryBuffer() {
    DSBUFFERDESC description{};
    description.dwSize = sizeof(DSBUFFERDESC);
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | ((m_deviceFlags & kSoundDevice3D) ? DSBCAPS_CTRL3D : 0);
    HRESULT result = m_directSound->CreateSoundBuffer(&description, &m_primary, nullptr);
    if (FAILED(result)) {
        m_primary = nullptr;
        return Fail(kSoundErrorCreatePrimary, result);
    }
    return 1;
}

int CSoundLibrary::SetPrimaryFormat() {
    if (!m_primary)
        return Fail(kSoundErrorNoPrimaryBuffer, 0);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kPrimaryChannels;
    format.nSamplesPerSec = kPrimaryRate;
    format.wBitsPerSample = kPrimaryBits;
    // Two channels of 16 bits make 4 bytes a frame, and 22050 frames a second make 88200 bytes a
    // second.
    format.nBlockAlign = kPrimaryChannels * kPrimaryBits / 8;
    format.nAvgBytesPerSec = kPrimaryRate * format.nBlockAlign;
    HRESULT result = m_primary->SetFormat(&format);
    if (FAILED(result))
        return Fail(kSoundErrorPrimaryFormat, result);
    return 1;
}

// The listener and the primary buffer were obtained through the DirectSound object, so that object
// goes last.
void CSoundLibrary::ReleaseDeviceObjects() {
    HostReleaseInterface(m_listener);
    HostReleaseInterface(m_primary);
    HostReleaseInterface(m_directSound);
}

// Takes down streams, then pool buffers, then the device objects. The sounds are not told: their
// slots keep the old indices, which BufferOfSound filters out later, and their loaded data stays,
// so they can play on the next device without a new load.
int CSoundLibrary::ReleaseDevice() {
    ClearError();
    if (!m_deviceSelected)
        return Fail(kSoundErrorNoDeviceSelected, 0);
    // A stream still open loses its ring with the device: close it first, so that no poll runs on.
    while (!m_streams.empty())
        CloseStreamRecord(m_streams.back().get());
    for (int i = 0; i < static_cast<int>(m_buffers.size()); ++i) {
        BufferRecord* record = m_buffers[static_cast<std::size_t>(i)].get();
        if (!record)
            continue;
        ReleaseBuffer(record);
        FreeBufferRecord(i);
    }
    m_buffers.clear();
    ReleaseDeviceObjects();
    m_deviceSelected = 0;
    m_window = nullptr;
    return 1;
}

// ---- Sounds ------------------------------------------------------------------------------------

void CSoundLibrary::FillBufferDesc(SoundRecord* sound, DWORD bytes, DWORD rate, DWORD bits, DWORD channels) {
    auto format = std::make_unique<WAVEFORMATEX>();
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = static_cast<WORD>(channels);
    format->nSamplesPerSec = rate;
    format->nBlockAlign = static_cast<WORD>(channels * (bits / 8));
    format->nAvgBytesPerSec = rate * format->nBlockAlign;
    format->wBitsPerSample = static_cast<WORD>(bits);
    format->cbSize = kSoundFormatExtra;
    sound->description = {};
    sound->description.dwSize = sizeof(DSBUFFERDESC);
    sound->description.dwFlags = kSoundBufferFlags;
    sound->description.dwBufferBytes = bytes;
    sound->description.lpwfxFormat = format.get();
    sound->format = std::move(format);
}

// Fills the record and, unless the sound is on demand, decodes its data at once; no DirectSound
// buffer is made before the first play. The record must hold no buffers, because its slots are
// cleared without releasing any: a sound in use goes through FreeSound first. On failure the tag
// is zeroed, so later calls refuse the record, and the user value remains the caller's to free.
int CSoundLibrary::LoadSound(const char* name, SoundRecord* sound, SoundOpenCallback open,
                             SoundReadCallback read, SoundCloseCallback close, void* user, DWORD flags) {
    ClearError();
    if (!name)
        return Fail(kSoundErrorBadArgument, 1);
    if (!sound)
        return Fail(kSoundErrorBadArgument, 2);
    if (!open)
        return Fail(kSoundErrorBadArgument, 3);
    if (!read)
        return Fail(kSoundErrorBadArgument, 4);
    if (!close)
        return Fail(kSoundErrorBadArgument, 5);
    sound->tag = kSoundRecordTag;
    sound->name = name;
    sound->open = open;
    sound->read = read;
    sound->close = close;
    sound->user = user;
    sound->flags = flags;
    sound->slots.clear();
    sound->slotsInUse = 0;
    sound->writer = nullptr;
    FreeSoundData(sound);

    auto abandon = [sound] {
        sound->tag = 0;
        sound->format.reset();
        sound->description.lpwfxFormat = nullptr;
        sound->name.clear();
    };
    DWORD bytes = 0, rate = 0, bits = 0, channels = 0;
    // A failed open is not followed by close: the callback has to clean up after itself, as
    // SoundFileOpen does. After a successful open, each path calls close once, here or in
    // LoadSoundData.
    if (!open(name, &bytes, &rate, &bits, &channels, user)) {
        abandon();
        return Fail(kSoundErrorOpenCallback, 0);
    }
    // No buffer can hold more; refuse before reserving memory for it.
    if (bytes > DSBSIZE_MAX) {
        close(user);
        abandon();
        return Fail(kSoundErrorOutOfMemory, 1);
    }
    FillBufferDesc(sound, bytes, rate, bits, channels);
    // For an on-demand sound the open served only to learn the size and format. FillBuffer opens
    // the file again each time it fills a buffer.
    if (flags & kSoundOnDemand) {
        close(user);
        return 1;
    }
    if (!LoadSoundData(sound)) {
        abandon();
        return 0;
    }
    return 1;
}

// Expects the callbacks' file to be open and closes it on each way out, so callers must not close
// it again. The block is zeroed and longer than the data, but the callback is asked for the data's
// bytes only: 1000 bytes of PCM give a block of 1016 and a read of 1000.
int CSoundLibrary::LoadSoundData(SoundRecord* sound) {
    const DWORD bytes = sound->description.dwBufferBytes;
    try {
        sound->data.assign(static_cast<std::size_t>(bytes) + kDataPadding, 0);
    } catch (const std::bad_alloc&) {
        sound->close(sound->user);
        return Fail(kSoundErrorOutOfMemory, 1);
    }
    int read = sound->read(sound->data.data(), bytes, sound->user);
    sound->close(sound->user);
    if (!read) {
        FreeSoundData(sound);
        return Fail(kSoundErrorReadCallback, 2);
    }
    return 1;
}

// clear alone would keep the memory reserved; shrink_to_fit asks for it to be given back.
void CSoundLibrary::FreeSoundData(SoundRecord* sound) {
    sound->data.clear();
    sound->data.shrink_to_fit();
}

// Must run while the device is still selected: after ReleaseDevice it fails at the first check and
// frees nothing. The buffers are released and leave the pool instead of staying for reuse, because
// their owner pointer would outlive the sound.
int CSoundLibrary::FreeSound(SoundRecord* sound) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return 0;
    for (int index : std::vector<int>(sound->slots)) {
        BufferRecord* record = BufferOfSound(sound, index);
        if (!record)
            continue;
        ReleaseBuffer(record);
        FreeBufferRecord(index);
    }
    sound->slots.clear();
    sound->slotsInUse = 0;
    // The user value is handed to std::free, so a sound with this flag needs one from malloc or
    // null. The loader callbacks use the same value, which makes this the last point at which it
    // may go.
    if (sound->flags & kSoundFreeUserValue) {
        std::free(sound->user);
        sound->user = nullptr;
    }
    FreeSoundData(sound);
    sound->format.reset();
    sound->description.lpwfxFormat = nullptr;
    sound->name.clear();
    sound->tag = 0;
    return 1;
}

// Each call takes an idle buffer of the sound or gets another one, so plays of the same sound can
// overlap. Pan, volume, frequency and position are set by StartBuffer, not kept from the last
// play. If the start fails, the buffer stays attached to the sound, and the last instance keeps
// its old value.
int CSoundLibrary::Play2D(SoundRecord* sound, DWORD playFlags) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return 0;
    DebugPrint("Playing 2D sound %s", sound->name.c_str());
    BufferRecord* buffer = GetBufferForSound(sound, kKind2D);
    if (!buffer || !StartBuffer(buffer, playFlags, 0))
        return 0;
    m_lastInstance = GetBufferIndex(buffer);
    DebugPrint("Playing DS 2D sound buffer at %x. Sound instance=%d", PointerBits(buffer->buffer),
               m_lastInstance);
    return 1;
}

// One playing buffer is enough for 1. A result of 0 means idle or failed; the error was cleared on
// entry, so GetLastError tells the two apart. A paused sound counts as not playing, since its
// buffers are stopped.
int CSoundLibrary::IsSoundPlaying(SoundRecord* sound) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return 0;
    for (int index : sound->slots) {
        BufferRecord* record = BufferOfSound(sound, index);
        if (!record)
            continue;
        int idle = IsBufferIdle(record);
        if (idle < 0)
            return 0;
        if (!idle)
            return 1;
    }
    return 0;
}

int CSoundLibrary::IsBufferPlaying(BufferRecord* buffer) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    return IsBufferIdle(buffer) == 0 ? 1 : 0;
}

// Three results: 1 idle, 0 playing, -1 when the status query failed. Callers must test for -1
// before using the value as a truth value. A record without a DirectSound buffer counts as idle.
int CSoundLibrary::IsBufferIdle(BufferRecord* buffer) {
    if (!buffer->buffer)
        return 1;
    DWORD status = 0;
    HRESULT result = buffer->buffer->GetStatus(&status);
    if (FAILED(result)) {
        Fail(kSoundErrorGetStatus, result);
        return -1;
    }
    return (status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING)) ? 0 : 1;
}

// Works on the sound's buffers in slot order and stops at the first failure, leaving the later
// ones as they were. A sound without buffers succeeds. PauseSound, ResumeSound, SetSoundVolume and
// SetSoundPan follow the same pattern.
int CSoundLibrary::StopSound(SoundRecord* sound) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return 0;
    for (int index : std::vector<int>(sound->slots))
        if (BufferRecord* record = BufferOfSound(sound, index); record && !StopBuffer(record))
            return 0;
    return 1;
}

int CSoundLibrary::PauseSound(SoundRecord* sound) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return 0;
    for (int index : std::vector<int>(sound->slots))
        if (BufferRecord* record = BufferOfSound(sound, index); record && !PauseBuffer(record))
            return 0;
    return 1;
}

int CSoundLibrary::ResumeSound(SoundRecord* sound) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return 0;
    for (int index : std::vector<int>(sound->slots))
        if (BufferRecord* record = BufferOfSound(sound, index); record && !ResumeBuffer(record))
            return 0;
    return 1;
}

// The play cursor stays where it stopped; the next StartBuffer sets the position anew. Clearing
// the paused flag makes the buffer available to the pool again.
int CSoundLibrary::StopBuffer(BufferRecord* buffer) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    bool eventsActive;
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        HRESULT result = buffer->buffer->Stop();
        if (FAILED(result))
            return Fail(kSoundErrorStop, result);
        buffer->flags &= ~kBufferPaused;
        eventsActive = buffer->eventsActive != 0;
    }
    // Not under the lock: this waits for a poll of the buffer that is running.
    if (eventsActive)
        StopPositionEvents(buffer);
    return 1;
}

// DirectSound has no pause, so this is a Stop that leaves the cursor in place plus a flag. The
// flag keeps the pool from taking the buffer, which would otherwise look idle. Unlike StopBuffer,
// it leaves the position events running.
int CSoundLibrary::PauseBuffer(BufferRecord* buffer) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    HRESULT result = buffer->buffer->Stop();
    if (FAILED(result))
        return Fail(kSoundErrorPause, result);
    buffer->flags |= kBufferPaused;
    return 1;
}

int CSoundLibrary::ResumeBuffer(BufferRecord* buffer) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    if (!(buffer->flags & kBufferPaused))
        return Fail(kSoundErrorResume, 0);
    // Looping is an argument of each Play call and is not remembered by a stopped buffer, so it is
    // derived from the flags again. Without it a looping buffer would end after one pass.
    bool loops = (buffer->flags & (kBufferLooping | kBufferResumesLooping)) != 0;
    HRESULT result = buffer->buffer->Play(0, 0, loops ? DSBPLAY_LOOPING : 0);
    if (FAILED(result))
        return Fail(kSoundErrorResume, result);
    buffer->flags &= ~kBufferPaused;
    return 1;
}

// ---- Volume, pan, frequency, position ----------------------------------------------------------

LONG CSoundLibrary::VolumeToAttenuation(int low, int high, int volume) {
    volume = std::clamp(volume, low, high);
    if (volume == low)
        return DSBVOLUME_MIN;
    if (volume == high)
        return DSBVOLUME_MAX;
    return static_cast<LONG>(-2000.0 * std::log10(static_cast<double>(low + high) / volume));
}

// Acts on the buffers the sound has now and stores nothing in the record; the next start sets the
// volume again from StartBuffer's own rules.
int CSoundLibrary::SetSoundVolume(SoundRecord* sound, int volume) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return 0;
    if (volume < 0 || volume > 100)
        return Fail(kSoundErrorBadArgument, 2);
    for (int index : std::vector<int>(sound->slots))
        if (BufferRecord* record = BufferOfSound(sound, index); record && !SetBufferVolume(record, volume))
            return 0;
    return 1;
}

int CSoundLibrary::SetBufferVolume(BufferRecord* buffer, int volume) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    if (volume < 0 || volume > 100)
        return Fail(kSoundErrorBadArgument, 2);
    HRESULT result = buffer->buffer->SetVolume(VolumeToAttenuation(0, 100, volume));
    if (FAILED(result))
        return Fail(kSoundErrorSetVolume, result);
    return 1;
}

int CSoundLibrary::SetSoundPan(SoundRecord* sound, int pan) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return 0;
    for (int index : std::vector<int>(sound->slots))
        if (BufferRecord* record = BufferOfSound(sound, index); record && !SetBufferPan(record, pan))
            return 0;
    return 1;
}

int CSoundLibrary::SetBufferPan(BufferRecord* buffer, int pan) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    if (pan < -100 || pan > 100)
        return Fail(kSoundErrorBadArgument, 2);
    // Shifts the pan to 0..200 with 100 as the centre, then attenuates the side turned away from.
    // Pan 50 gives p = 150 and +602, which lowers the left channel by about 6 dB; pan -50 gives
    // -602 and lowers the right. The ends give +10000 and -10000, one side silent.
    int p = pan + 100;
    LONG value = 0;
    if (p > 100)
        value = -VolumeToAttenuation(0, 100, 200 - p);
    else if (p < 100)
        value = VolumeToAttenuation(0, 100, p);
    HRESULT result = buffer->buffer->SetPan(value);
    if (FAILED(result))
        return Fail(kSoundErrorSetPan, result);
    return 1;
}

int CSoundLibrary::SetBufferFrequency(BufferRecord* buffer, DWORD hertz) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    // 0 asks for the data's own rate.
    if (hertz != DSBFREQUENCY_ORIGINAL)
        hertz = std::clamp(hertz, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX);
    HRESULT result = buffer->buffer->SetFrequency(hertz);
    if (FAILED(result))
        return Fail(kSoundErrorSetFrequency, result);
    return 1;
}

int CSoundLibrary::SetBufferPosition(BufferRecord* buffer, DWORD offset) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    // An offset past the end moves to the last byte: with 88200 bytes, 90000 becomes 88199. A
    // buffer without an owner has no description to compare with, so its offset goes to
    // DirectSound as given.
    if (buffer->owner) {
        DWORD size = buffer->owner->description.dwBufferBytes;
        if (offset >= size)
            offset = size ? size - 1 : 0;
    }
    HRESULT result = buffer->buffer->SetCurrentPosition(offset);
    if (FAILED(result))
        return Fail(kSoundErrorSetPosition, result);
    return 1;
}

// ---- The buffer pool ---------------------------------------------------------------------------

BufferRecord* CSoundLibrary::GetBufferRecord(int index) const {
    // Vacated slots of a sound hold -1 and give null here, as do freed places in the pool, so
    // loops over a sound's slots need no test of their own.
    if (index < 0 || index >= static_cast<int>(m_buffers.size()))
        return nullptr;
    return m_buffers[static_cast<std::size_t>(index)].get();
}

// A slot of a sound names its buffer only while that buffer is still the sound's: after
// ReleaseDevice a later device hands the same index to another sound's buffer.
BufferRecord* CSoundLibrary::BufferOfSound(SoundRecord* sound, int index) const {
    BufferRecord* record = GetBufferRecord(index);
    return record && record->owner == sound ? record : nullptr;
}

int CSoundLibrary::GetBufferIndex(const BufferRecord* record) const {
    for (std::size_t i = 0; i < m_buffers.size(); ++i)
        if (m_buffers[i].get() == record)
            return static_cast<int>(i);
    return -1;
}

// Overwrites the record without releasing its interfaces or handles, so a recycled record has to
// go through ReleaseBuffer first.
void CSoundLibrary::InitBufferRecord(BufferRecord* record) {
    *record = BufferRecord{};
    record->tag = kBufferRecordTag;
    record->library = this;
}

// Fills the first gap before growing the pool. Sounds refer to buffers by index, so records are
// never moved and freed places stay as empty entries until reused. The record itself lives on the
// heap, which keeps pointers to it valid when the vector grows.
int CSoundLibrary::AddBufferRecord(std::unique_ptr<BufferRecord> record) {
    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        if (!m_buffers[i]) {
            m_buffers[i] = std::move(record);
            return static_cast<int>(i);
        }
    }
    m_buffers.push_back(std::move(record));
    return static_cast<int>(m_buffers.size() - 1);
}

// Destroys only the record. The caller releases the DirectSound buffer before this, or calls it
// when none was created.
void CSoundLibrary::FreeBufferRecord(int index) {
    if (BufferRecord* record = GetBufferRecord(index)) {
        record->tag = 0;
        m_buffers[static_cast<std::size_t>(index)].reset();
    }
}

// Reuses a vacated slot before adding one, so the list grows only to the largest number of buffers
// held at once. The caller sets the record's owner; an index without a matching owner is ignored
// by BufferOfSound.
void CSoundLibrary::AttachBuffer(SoundRecord* sound, int index) {
    auto slot = std::find(sound->slots.begin(), sound->slots.end(), -1);
    if (slot != sound->slots.end())
        *slot = index;
    else
        sound->slots.push_back(index);
    ++sound->slotsInUse;
    DebugPrint("Adding buffer %d for sound %s (current=%d,max=%d)", index, sound->name.c_str(),
               sound->slotsInUse, static_cast<int>(sound->slots.size()));
}

void CSoundLibrary::DetachBuffer(SoundRecord* sound, int index) {
    auto slot = std::find(sound->slots.begin(), sound->slots.end(), index);
    if (slot == sound->slots.end())
        return;
    *slot = -1;
    --sound->slotsInUse;
    DebugPrint("Suppressing buffer %d for sound %s (current=%d,max=%d)", index, sound->name.c_str(),
               sound->slotsInUse, static_cast<int>(sound->slots.size()));
}

// Position notification and 3D must match exactly in both directions. The software 3D flag is only
// a minimum: a buffer that has it also serves a request that does not ask for it.
bool CSoundLibrary::MatchesKind(const BufferRecord* buffer, DWORD kind) const {
    if (((buffer->flags & kBufferPositionNotify) != 0) != ((kind & kKindPositionNotify) != 0))
        return false;
    if ((kind & kKind3D) ? !buffer->buffer3D : buffer->buffer3D != nullptr)
        return false;
    return !(kind & kKindSoftware3D) || (buffer->flags & kBufferSoftware3D);
}

// Null has two meanings: nothing suitable, or a failed status query, which alone sets failed.
// Paused buffers are skipped although they are stopped, because taking one would lose the place
// where it must resume.
BufferRecord* CSoundLibrary::FindIdleBufferOfSound(SoundRecord* sound, DWORD kind, bool* failed) {
    for (int index : sound->slots) {
        BufferRecord* record = BufferOfSound(sound, index);
        if (!record || (record->flags & (kBufferPaused | kBufferStreamRing)))
            continue;
        if (!MatchesKind(record, kind))
            continue;
        int idle = IsBufferIdle(record);
        if (idle < 0) {
            *failed = true;
            return nullptr;
        }
        if (idle)
            return record;
    }
    return nullptr;
}

// Unlike the idle search, this accepts a playing buffer, since it is only the source of a
// duplicate and is not disturbed.
BufferRecord* CSoundLibrary::FindBufferOfKind(SoundRecord* sound, DWORD kind) {
    for (int index : sound->slots) {
        BufferRecord* record = BufferOfSound(sound, index);
        if (record && MatchesKind(record, kind))
            return record;
    }
    return nullptr;
}

BufferRecord* CSoundLibrary::FindOldestIdleBuffer(bool* failed) {
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    // Read once, so that all ages are measured against the same moment. A buffer started at
    // 0xFFFFFFF0 has an age of 32 ms when the clock shows 0x10.
    const DWORD now = timeGetTime();
    BufferRecord* oldest = nullptr;
    DWORD oldestAge = 0;
    for (const auto& slot : m_buffers) {
        BufferRecord* record = slot.get();
        if (!record || (record->flags & (kBufferPaused | kBufferStreamRing)))
            continue;
        int idle = IsBufferIdle(record);
        if (idle < 0) {
            *failed = true;
            return nullptr;
        }
        // The age survives the wrap of the millisecond clock.
        DWORD age = now - record->startTime;
        if (idle && (!oldest || age > oldestAge)) {
            oldest = record;
            oldestAge = age;
        }
    }
    return oldest;
}

// Looks for a buffer in order of cost: an idle one of the sound that already holds its data, a
// duplicate on devices using software buffers, the longest-idle one of the whole pool once memory
// is short, and last a new one. The first two need no filling; the others go through
// CreateBufferForSound.
BufferRecord* CSoundLibrary::GetBufferForSound(SoundRecord* sound, DWORD kind) {
    ClearError();
    if (!NeedsDevice() || !CheckSound(sound, 1))
        return nullptr;
    bool failed = false;
    BufferRecord* record = FindIdleBufferOfSound(sound, kind, &failed);
    if (failed)
        return nullptr;
    if (record)
        return record;
    DebugPrint("Can't find ready TSM buffer of specified type with that sound");
    if (m_softwareBuffers) {
        if (BufferRecord* source = FindBufferOfKind(sound, kind))
            return DuplicateBuffer(sound, source, kind);
    }
    // Added in 64 bits so that the sum cannot wrap. With the default limit of 2097152 bytes,
    // 2000000 in use and a sound of 100000 give 2100000 and start the recycling. The limit is
    // soft: at most one buffer is recycled per call, and when none is idle a new one is created
    // all the same.
    std::uint64_t wanted = static_cast<std::uint64_t>(m_bufferMemory) + sound->description.dwBufferBytes;
    if (wanted >= m_memoryLimit) {
        BufferRecord* old = FindOldestIdleBuffer(&failed);
        if (failed)
            return nullptr;
        if (old) {
            DebugPrint("Founded other TSM 2D/3D buffer no more used %x", PointerBits(old));
            // The old owner must lose the index before the record changes hands. The recycled
            // record keeps its place in the pool, so it is not added again.
            if (old->owner)
                DetachBuffer(old->owner, GetBufferIndex(old));
            ReleaseBuffer(old);
            InitBufferRecord(old);
            record = old;
        }
    }
    if (!record) {
        DebugPrint("cannot find another TSM 2D/3D buffer");
        auto fresh = std::make_unique<BufferRecord>();
        InitBufferRecord(fresh.get());
        record = fresh.get();
        int index = AddBufferRecord(std::move(fresh));
        DebugPrint("Creating new TSM buffer of specified type at %x (%d)", PointerBits(record), index);
    }
    return CreateBufferForSound(sound, record, kind);
}

// Expects a record that is already in the pool but has no DirectSound buffer. The owner is set and
// the index attached only after the data is in, so a failure leaves no trace in the sound; the
// record then leaves the pool, even if it was a recycled one.
BufferRecord* CSoundLibrary::CreateBufferForSound(SoundRecord* sound, BufferRecord* record, DWORD kind) {
    int index = GetBufferIndex(record);
    if (!CreateBuffer(sound->description, record, kind)) {
        FreeBufferRecord(index);
        return nullptr;
    }
    DebugPrint("DS Sound buffer of specified type created at %x", PointerBits(record->buffer));
    if (!FillBuffer(record, sound)) {
        ReleaseBuffer(record);
        FreeBufferRecord(index);
        return nullptr;
    }
    record->owner = sound;
    AttachBuffer(sound, index);
    return record;
}

// Does nothing for a 2D kind. When the 3D interface is missing the call fails, and the caller has
// to release the buffer; a missing property set only means no reverb through this buffer.
int CSoundLibrary::QueryBuffer3D(BufferRecord* record, DWORD kind) {
    if (!(kind & kKind3D))
        return 1;
    HRESULT result =
        record->buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&record->buffer3D));
    if (FAILED(result)) {
        record->buffer3D = nullptr;
        return Fail(kSoundErrorNo3DBuffer, result);
    }
    // The property set is optional.
    if (FAILED(record->buffer->QueryInterface(IID_IKsPropertySet,
                                              reinterpret_cast<void**>(&record->propertySet))))
        record->propertySet = nullptr;
    else if (m_reverbSupport & 1)
        QueryReverbSupport(record->propertySet);
    return 1;
}

// Runs once per selected device, on the first 3D buffer that has a property set. A set counts as
// usable only if it can be both read and written. From 7, full support leaves 6; without the
// buffer set it leaves 2. Clearing bit 1 last records that the question was asked.
void CSoundLibrary::QueryReverbSupport(IKsPropertySet* propertySet) {
    constexpr ULONG both = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    ULONG support = 0;
    if (FAILED(propertySet->QuerySupport(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_ALL, &support)) ||
        (support & both) != both)
        m_reverbSupport &= ~2u;
    support = 0;
    if (FAILED(propertySet->QuerySupport(DSPROPSETID_EAXBUFFER_ReverbProperties, DSPROPERTY_EAXBUFFER_ALL,
                                         &support)) ||
        (support & both) != both)
        m_reverbSupport &= ~4u;
    m_reverbSupport &= ~1u;
}

// The new buffer shares the source's sample memory, so it needs no filling and is not added to
// m_bufferMemory. The duplicate mark makes ReleaseBuffer leave the count alone as well. The kind
// flags are copied so that MatchesKind judges it like its source.
BufferRecord* CSoundLibrary::DuplicateBuffer(SoundRecord* sound, BufferRecord* source, DWORD kind) {
    DebugPrint("Duplicating similar buffer.");
    auto fresh = std::make_unique<BufferRecord>();
    InitBufferRecord(fresh.get());
    HRESULT result = m_directSound->DuplicateSoundBuffer(source->buffer, &fresh->buffer);
    if (FAILED(result)) {
        Fail(kSoundErrorCreateBuffer, result);
        return nullptr;
    }
    if (!QueryBuffer3D(fresh.get(), kind)) {
        HostReleaseInterface(fresh->buffer);
        return nullptr;
    }
    fresh->flags |= source->flags & (kBufferPositionNotify | kBufferSoftware3D);
    fresh->duplicate = true;
    fresh->owner = sound;
    BufferRecord* record = fresh.get();
    AttachBuffer(sound, AddBufferRecord(std::move(fresh)));
    return record;
}

int CSoundLibrary::CreateBuffer(const DSBUFFERDESC& description, BufferRecord* record, DWORD kind) {
    if (!m_directSound)
        return Fail(kSoundErrorNoDirectSound, 0);
    // The sound's own description stays as it is: the call gets an adjusted copy.
    DSBUFFERDESC call = description;
    if (kind & kKind3D)
        call.dwFlags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
    if (m_softwareBuffers)
        call.dwFlags = (call.dwFlags & ~DSBCAPS_STATIC) | DSBCAPS_LOCSOFTWARE;
    if (kind & kKindPositionNotify)
        call.dwFlags |= DSBCAPS_CTRLPOSITIONNOTIFY;
    HRESULT result = m_directSound->CreateSoundBuffer(&call, &record->buffer, nullptr);
    if (FAILED(result)) {
        record->buffer = nullptr;
        return Fail(kSoundErrorCreateBuffer, result);
    }
    if (!QueryBuffer3D(record, kind)) {
        HostReleaseInterface(record->buffer);
        return 0;
    }
    if (kind & kKindPositionNotify)
        record->flags |= kBufferPositionNotify;
    if (kind & kKindSoftware3D)
        record->flags |= kBufferSoftware3D;
    // Counted only when nothing can fail any more, so a failed creation needs no correction.
    // ReleaseBuffer takes the amount off again.
    m_bufferMemory += call.dwBufferBytes;
    return 1;
}

// Makes a pool buffer that belongs to no sound and holds no data yet; the caller fills it. The
// format can live on the stack because it is needed only during the creation. Unless the caller
// marks the buffer as a stream ring or it is paused or playing, FindOldestIdleBuffer may hand it
// to another sound.
BufferRecord* CSoundLibrary::CreateStandaloneBuffer(DWORD bytes, DWORD rate, DWORD bits, DWORD channels,
                                                    DWORD kind) {
    if (!NeedsDevice())
        return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = static_cast<WORD>(bits);
    format.nBlockAlign = static_cast<WORD>(channels * (bits / 8));
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    DSBUFFERDESC description{};
    description.dwSize = sizeof(DSBUFFERDESC);
    description.dwFlags = kSoundBufferFlags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &format;
    auto fresh = std::make_unique<BufferRecord>();
    InitBufferRecord(fresh.get());
    BufferRecord* record = fresh.get();
    int index = AddBufferRecord(std::move(fresh));
    if (!CreateBuffer(description, record, kind)) {
        FreeBufferRecord(index);
        return nullptr;
    }
    return record;
}

// Gets the PCM into a new buffer in one of three ways: from the writer callback, from a file
// opened again for this fill, or from the data kept since the load. On demand, the size reported
// by the new open is ignored and the one from LoadSound is used, so the file must not change in
// between.
int CSoundLibrary::FillBuffer(BufferRecord* buffer, SoundRecord* sound) {
    if (sound->flags & kSoundWriter)
        return FillBufferByCallback(buffer, sound);
    const bool onDemand = (sound->flags & kSoundOnDemand) != 0;
    if (onDemand) {
        DWORD bytes = 0, rate = 0, bits = 0, channels = 0;
        if (!sound->open(sound->name.c_str(), &bytes, &rate, &bits, &channels, sound->user))
            return Fail(kSoundErrorOpenCallback, 0);
        if (!LoadSoundData(sound))
            return 0;
    }
    int written = WriteBuffer(buffer, 0, sound->description.dwBufferBytes, sound->data.data());
    if (onDemand)
        FreeSoundData(sound);
    return written;
}

int CSoundLibrary::FillBufferByCallback(BufferRecord* buffer, SoundRecord* sound) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    const DWORD bytes = sound->description.dwBufferBytes;
    // The lock covers the whole buffer from offset 0, so it does not wrap and the writer gets
    // everything as one part. A lost buffer is restored and locked once more; its old content is
    // gone, which does not matter because all of it is written now.
    HRESULT result = buffer->buffer->Lock(0, bytes, &part1, &bytes1, &part2, &bytes2, 0);
    if (result == DSERR_BUFFERLOST) {
        result = buffer->buffer->Restore();
        if (SUCCEEDED(result))
            result = buffer->buffer->Lock(0, bytes, &part1, &bytes1, &part2, &bytes2, 0);
        if (FAILED(result))
            return Fail(kSoundErrorRestore, result);
    } else if (FAILED(result)) {
        return Fail(kSoundErrorLock, result);
    }
    if (part2 && bytes2)
        DebugPrint("Problem : should not have two buffers portions");
    if (sound->writer)
        sound->writer(part1, sound->data.empty() ? nullptr : sound->data.data(), bytes1, sound->user);
    result = buffer->buffer->Unlock(part1, bytes1, part2, bytes2);
    if (FAILED(result))
        return Fail(kSoundErrorUnlock, result);
    return 1;
}

// Copies into a buffer that may be used as a ring. In one of 32768 bytes, 8192 bytes at offset
// 28672 come back from Lock as two parts of 4096, the second at the start of the buffer. The
// source must hold all the requested bytes, and Lock must be matched by Unlock with the same
// values.
int CSoundLibrary::WriteBuffer(BufferRecord* buffer, DWORD offset, DWORD bytes, const void* data) {
    if (!buffer || !buffer->buffer)
        return Fail(kSoundErrorBadArgument, 1);
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    HRESULT result = buffer->buffer->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0);
    if (result == DSERR_BUFFERLOST) {
        result = buffer->buffer->Restore();
        if (SUCCEEDED(result))
            result = buffer->buffer->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0);
        if (FAILED(result))
            return Fail(kSoundErrorRestore, result);
    } else if (FAILED(result)) {
        return Fail(kSoundErrorLock, result);
    }
    const auto* source = static_cast<const BYTE*>(data);
    std::memcpy(part1, source, bytes1);
    if (part2 && bytes2)
        std::memcpy(part2, source + bytes1, bytes2);
    result = buffer->buffer->Unlock(part1, bytes1, part2, bytes2);
    if (FAILED(result))
        return Fail(kSoundErrorUnlock, result);
    return 1;
}

// Gives back the DirectSound side of a record, which stays in the pool; the caller then frees or
// reinitializes it. The size has to be asked for while the buffer still exists.
void CSoundLibrary::ReleaseBuffer(BufferRecord* buffer) {
    if (!buffer)
        return;
    if (buffer->buffer && !buffer->duplicate) {
        DSBCAPS caps{};
        caps.dwSize = sizeof(DSBCAPS);
        if (SUCCEEDED(buffer->buffer->GetCaps(&caps)))
            m_bufferMemory -= caps.dwBufferBytes;
    }
    HostReleaseInterface(buffer->propertySet);
    HostReleaseInterface(buffer->buffer3D);
    // Read under the lock but acted on after it is let go, because StopPositionEvents waits for a
    // running poll. The event handles and the buffer go only after that, so that no poll still
    // uses them.
    bool eventsActive;
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        eventsActive = buffer->eventsActive != 0;
    }
    if (eventsActive)
        StopPositionEvents(buffer);
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    if (buffer->stopEvent) {
        CloseHandle(buffer->stopEvent);
        buffer->stopEvent = nullptr;
    }
    if (buffer->threadEnded) {
        CloseHandle(buffer->threadEnded);
        buffer->threadEnded = nullptr;
    }
    buffer->flags = 0;
    HostReleaseInterface(buffer->buffer);
}

// Sets all controls before playing, because a reused buffer still has the values and the cursor of
// its last play. With kBuffer2D they come from the play defaults; otherwise they are centre, full
// volume, the data's own rate and the start, where keepFlags 1 leaves the pan and 2 the volume as
// they are.
int CSoundLibrary::StartBuffer(BufferRecord* buffer, DWORD playFlags, DWORD keepFlags) {
    if (!buffer || !buffer->buffer)
        return Fail(kSoundErrorBadArgument, 1);
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    buffer->flags |= playFlags;
    if (playFlags & kBuffer2D) {
        if (!SetBufferPan(buffer, m_playDefaults.pan) || !SetBufferVolume(buffer, m_playDefaults.volume) ||
            !SetBufferFrequency(buffer, m_playDefaults.frequency) ||
            !SetBufferPosition(buffer, m_playDefaults.position))
            return 0;
    } else {
        if (!(keepFlags & 1) && !SetBufferPan(buffer, 0))
            return 0;
        if (!(keepFlags & 2) && !SetBufferVolume(buffer, 100))
            return 0;
        if (!SetBufferFrequency(buffer, DSBFREQUENCY_ORIGINAL) || !SetBufferPosition(buffer, 0))
            return 0;
    }
    HRESULT result = buffer->buffer->Play(0, 0, (playFlags & kBufferLooping) ? DSBPLAY_LOOPING : 0);
    if (FAILED(result))
        return Fail(kSoundErrorPlay, result);
    // FindOldestIdleBuffer ranks buffers by this time, so it is taken only once the play has
    // started.
    buffer->startTime = timeGetTime();
    return 1;
}

// ---- 3D ----------------------------------------------------------------------------------------

int CSoundLibrary::CommitListener() {
    ClearError();
    if (!NeedsDevice())
        return 0;
    if (!(m_deviceFlags & kSoundDevice3D))
        return Fail(kSoundErrorNot3D, 0);
    if (!m_listener)
        return Fail(kSoundErrorNoListener, 0);
    if (m_deviceFlags & kSoundDeviceSoftware3D) {
        PositionSoftwareBuffers();
        return 1;
    }
    if (m_listenerChanged) {
        m_listener->SetAllParameters(&m_listenerParameters, DS3D_IMMEDIATE);
        m_listenerChanged = 0;
    }
    bool asked = !(m_reverbSupport & 1);
    // The reverb belongs to the listener but is reached through a buffer's property set, so the
    // first 3D buffer is enough and the loop ends there. If there is none, or it has no property
    // set, the change stays pending for a later commit.
    if (asked && (m_reverbSupport & 2) && m_reverbChanged) {
        for (const auto& slot : m_buffers) {
            if (!slot || !slot->buffer3D)
                continue;
            if (slot->propertySet) {
                HRESULT result = slot->propertySet->Set(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_ALL,
                                                        nullptr, 0, &m_reverb, sizeof(m_reverb));
                if (FAILED(result))
                    return Fail(kSoundErrorSetReverb, result);
                m_reverbChanged = 0;
            }
            break;
        }
    }
    return 1;
}

// Imitates 3D with plain volume and pan. Inside the minimum distance the volume is 100; up to the
// maximum it falls with the distance, and beyond that it stays at the last value. With distances
// 10 and 100, a source at 40 gets 10 x 100 / 40 = 25, and one at 500 gets 10.
void CSoundLibrary::PositionSoftwareBuffer(BufferRecord* buffer) {
    const DS3DLISTENER& listener = m_listenerParameters;
    float dx = buffer->sourcePosition.x - listener.vPosition.x;
    float dy = buffer->sourcePosition.y - listener.vPosition.y;
    float dz = buffer->sourcePosition.z - listener.vPosition.z;
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance == 0.0f)
        distance = kZeroDistance;
    float fx = listener.vOrientFront.x;
    float fz = listener.vOrientFront.z;
    // A listener looking straight up or down has no horizontal direction. An arbitrary one is used
    // so that the length below is not zero.
    if (fx == 0.0f && fz == 0.0f)
        fx = 1.0f;
    float length = std::sqrt(fx * fx + fz * fz);
    float volume;
    if (distance < buffer->minimumDistance)
        volume = 100.0f;
    else if (distance < buffer->maximumDistance)
        volume = buffer->minimumDistance * 100.0f / distance;
    else
        volume = buffer->maximumDistance == 0.0f ? 0.0f
                                                 : buffer->minimumDistance * 100.0f / buffer->maximumDistance;
    // The product compares the view direction with the way from source to listener, so it is
    // positive when the source lies behind. Such a source is made slightly quieter, for example
    // 23.75 instead of 25.
    if ((fx * -dx + fz * -dz) / (length * distance) > 0.0f)
        volume *= kBehindFactor;
    // The sine of the horizontal angle, scaled to -100..100. Facing +z with the source at +x gives
    // +100, fully right; straight ahead or behind gives 0. The distance includes the height, so a
    // source far above moves towards the centre and the result stays in SetBufferPan's range.
    float pan = -100.0f * (fx * dz - fz * dx) / (length * distance);
    SetBufferVolume(buffer, FloatToInt32(volume));
    SetBufferPan(buffer, FloatToInt32(pan));
}

void CSoundLibrary::PositionSoftwareBuffers() {
    for (const auto& slot : m_buffers)
        if (slot && (slot->flags & kBufferSoftware3D))
            PositionSoftwareBuffer(slot.get());
}

// Built at the first call and destroyed at program exit, where the destructor runs Shutdown.
// Callers share this one instance, and with it the selected device and the buffer pool.
CSoundLibrary& GetSoundLibrary() {
    static CSoundLibrary library;
    return library;
}
