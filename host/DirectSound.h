// DirectSound on the host's software mixer.
//
// One primary device. Its caps report no hardware-mixed buffers: every secondary buffer is mixed in
// software (host/DirectSoundMixer.h) into 22050 Hz 16-bit stereo, whatever format the primary buffer
// is given, and the backend's sound output plays the mix (host/backend/headless/Audio.h,
// host/backend/sdl/Audio.h). Play cursors advance with that output's clock.
//
// The process has one mix and one output, whatever the number of DirectSound objects: a cinematic's
// renderer and the game's sound library play together on a driver that offers a single device. The
// output opens at the first buffer and closes when the last DirectSound object is released; a released
// object's buffers fall silent.
//
// The 3D listener and 3D buffers keep their parameters but do not change the mix. Property sets are
// refused unless a test switches them on. The Host* functions at the end let tests shape the device
// and make calls fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Win32Types.h"

using LPCGUID = const GUID*;

// ---- Result codes ----------------------------------------------------------------------------

constexpr HRESULT HostSoundCode(std::uint32_t v) {
    return static_cast<HRESULT>(v);
}
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_ALLOCATED = HostSoundCode(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = HostSoundCode(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = HostSoundCode(0x88780032u);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = HostSoundCode(0x88780046u);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = HostSoundCode(0x88780064u);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NODRIVER = HostSoundCode(0x88780078u);
constexpr HRESULT DSERR_ALREADYINITIALIZED = HostSoundCode(0x88780082u);
constexpr HRESULT DSERR_NOAGGREGATION = HostSoundCode(0x80040110u);
constexpr HRESULT DSERR_BUFFERLOST = HostSoundCode(0x88780096u);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = HostSoundCode(0x887800A0u);
constexpr HRESULT DSERR_UNINITIALIZED = HostSoundCode(0x887800AAu);
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;

// ---- Flags and limits -------------------------------------------------------------------------

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001u;
constexpr DWORD DSBCAPS_STATIC = 0x00000002u;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004u;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008u;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010u;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020u;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040u;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080u;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100u;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000u;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000u;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000u;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000u;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001u;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001u;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002u;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004u;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001u;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002u;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 100000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFFu;

constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001u;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002u;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004u;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008u;
constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010u;
constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020u;
constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100u;
constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200u;
constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400u;
constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800u;

constexpr DWORD DSSPEAKER_STEREO = 0x00000004u;

constexpr DWORD DS3D_IMMEDIATE = 0x00000000u;
constexpr DWORD DS3D_DEFERRED = 0x00000001u;

constexpr ULONG KSPROPERTY_SUPPORT_GET = 0x00000001u;
constexpr ULONG KSPROPERTY_SUPPORT_SET = 0x00000002u;

constexpr WORD WAVE_FORMAT_PCM = 1;

// ---- Interface and property-set ids (our own values) ------------------------------------------

inline constexpr GUID IID_IDirectSound = {0x48534E44, 0x0001, 0x4F53, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr GUID IID_IDirectSoundBuffer = {0x48534E44, 0x0002, 0x4F53, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr GUID IID_IDirectSound3DListener = {
    0x48534E44, 0x0003, 0x4F53, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr GUID IID_IDirectSound3DBuffer = {0x48534E44, 0x0004, 0x4F53, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
inline constexpr GUID IID_IKsPropertySet = {0x48534E44, 0x0005, 0x4F53, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};
// The environmental reverb of the listener, and the reverb mix of one 3D buffer.
inline constexpr GUID DSPROPSETID_EAX_ReverbProperties = {
    0x48534E44, 0x0101, 0x4F53, {0x80, 0, 0, 0, 0, 0, 0x01, 0x01}};
inline constexpr GUID DSPROPSETID_EAXBUFFER_ReverbProperties = {
    0x48534E44, 0x0102, 0x4F53, {0x80, 0, 0, 0, 0, 0, 0x01, 0x02}};
// Property 0 of the listener set: the whole reverb block.
constexpr ULONG DSPROPERTY_EAX_ALL = 0;
constexpr ULONG DSPROPERTY_EAXBUFFER_ALL = 0;

// ---- Structures -------------------------------------------------------------------------------

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};

// dwSize must be sizeof(DSBUFFERDESC).
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};

struct HostSoundVector {
    float x;
    float y;
    float z;
};

struct DS3DLISTENER {
    DWORD dwSize;
    HostSoundVector vPosition;
    HostSoundVector vVelocity;
    HostSoundVector vOrientFront;
    HostSoundVector vOrientTop;
    float flDistanceFactor;
    float flRolloffFactor;
    float flDopplerFactor;
};

// The data block of DSPROPSETID_EAX_ReverbProperties, property 0 (16 bytes).
struct EAX_REVERBPROPERTIES {
    DWORD environment;
    float fVolume;
    float fDecayTime_sec;
    float fDamping;
};

// ---- Interfaces -------------------------------------------------------------------------------

class IDirectSoundBuffer : public IUnknown {
public:
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // Hands out the range as one or two portions (the second when the range wraps past the end).
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    // Stops and keeps the position.
    virtual HRESULT Stop() = 0;
    // Writes back what was written into the portions; the counts say how much was written.
    virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;

protected:
    virtual ~IDirectSoundBuffer() = default;
};

class IDirectSound : public IUnknown {
public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                      void* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    // A buffer sharing the original's data, with its own cursor, stopped.
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT GetSpeakerConfig(DWORD* configuration) = 0;

protected:
    virtual ~IDirectSound() = default;
};

class IDirectSound3DListener : public IUnknown {
public:
    virtual HRESULT GetAllParameters(DS3DLISTENER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) = 0;

protected:
    virtual ~IDirectSound3DListener() = default;
};

class IDirectSound3DBuffer : public IUnknown {
public:
    virtual HRESULT GetPosition(HostSoundVector* position) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(float distance, DWORD apply) = 0;
    virtual HRESULT SetMaxDistance(float distance, DWORD apply) = 0;

protected:
    virtual ~IDirectSound3DBuffer() = default;
};

class IKsPropertySet : public IUnknown {
public:
    virtual HRESULT Get(REFGUID set, ULONG id, void* instance, ULONG instanceLength, void* data,
                        ULONG dataLength, ULONG* returned) = 0;
    virtual HRESULT Set(REFGUID set, ULONG id, void* instance, ULONG instanceLength, void* data,
                        ULONG dataLength) = 0;
    virtual HRESULT QuerySupport(REFGUID set, ULONG id, ULONG* support) = 0;

protected:
    virtual ~IKsPropertySet() = default;
};

using LPDIRECTSOUND = IDirectSound*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
using LPDSENUMCALLBACKA = BOOL (*)(GUID* guid, LPCSTR description, LPCSTR module, void* context);

// Calls `callback` once per device (the primary device has a null GUID) until it returns FALSE.
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);
// A null GUID names the primary device.
HRESULT DirectSoundCreate(LPCGUID device, IDirectSound** directSound, void* outer);

// ---- Test control -----------------------------------------------------------------------------

struct HostSoundDevice {
    bool hasGuid = false;
    GUID guid{};
    std::string description;
    std::string module;
    // False: DirectSoundCreate of this device fails with DSERR_NODRIVER.
    bool creatable = true;
};
// Replaces the device list; an empty list puts back the one primary device.
void HostSetSoundDevices(std::vector<HostSoundDevice> devices);
// What the device caps report as hardware-mixed buffers (0 and 0 by default).
void HostSetSoundHardwareBuffers(DWORD maxAllBuffers, DWORD maxStreamingBuffers);
// Lets 3D buffers give out a property set supporting both reverb sets (off by default).
void HostSetSoundPropertySets(bool available);

enum class HostSoundCall {
    Enumerate,
    Create,
    DeviceCaps,
    SpeakerConfig,
    CooperativeLevel,
    CreateSoundBuffer,
    DuplicateSoundBuffer,
    QueryInterface,
    BufferCaps,
    GetStatus,
    GetCurrentPosition,
    SetCurrentPosition,
    SetFormat,
    SetVolume,
    SetPan,
    SetFrequency,
    Play,
    Stop,
    Lock,
    Unlock,
    Restore,
    ListenerParameters,
    PropertySet,
};
// The next `times` calls of that kind fail with `result` before doing anything.
void HostFailSoundCall(HostSoundCall call, HRESULT result, int times = 1);
// Every live buffer is lost: it stops, and Lock and Play fail with DSERR_BUFFERLOST until Restore.
void HostLoseSoundBuffers();
// The property-set writes made so far, oldest first.
struct HostPropertySetWrite {
    GUID set;
    ULONG id;
    std::vector<std::uint8_t> data;
};
std::vector<HostPropertySetWrite> HostSoundPropertySetWrites();
// Buffer objects (primary and secondary) not yet released.
std::size_t HostLiveSoundBuffers();
// Puts the devices, caps, property sets and pending failures back to their defaults.
void HostResetSoundTestState();
