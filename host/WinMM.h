// winmm: multimedia timers, the audio mixer API and mmio I/O procedures.
//
// Timers: every callback runs on one timer thread, one at a time. timeKillEvent waits for a callback
// of that timer that is running, unless it is called from that callback; after it returns the
// callback never starts again. On the real clock the thread fires timers as time passes. On the
// virtual clock of host/Time.h nothing fires by itself: HostAdvanceClockAndTimers moves the clock
// and runs the callbacks due on the way, each at its own due time, on the timer thread.
//
// Mixer: Linux has no mixer devices here, so the user's system mixer is never touched. Tests install
// fake devices with HostSetMixerDevices.
//
// mmio: I/O procedures can be installed, found and removed; nothing opens files through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Win32Types.h"

using MMRESULT = UINT;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using PUINT = UINT*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// ---- Timers -----------------------------------------------------------------------------------

using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                DWORD_PTR reserved2);

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;
// The delays a timer accepts, in ms.
constexpr UINT kTimerMinimumDelay = 1;
constexpr UINT kTimerMaximumDelay = 1'000'000;

// The timer's id, or 0 when the arguments are refused (delay outside 1..1000000 ms, no callback,
// a callback kind other than a function). The resolution is ignored.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
MMRESULT timeKillEvent(UINT timerId);

// Virtual clock only: moves the clock forward by `microseconds`, stopping at each due time on the
// way to run the callbacks due then. Returns when they have all run. Never call it from a callback.
void HostAdvanceClockAndTimers(std::uint64_t microseconds);
// Timers set and not yet killed (one-shot timers count until they have fired).
std::size_t HostActiveTimerCount();
// Tests: the next `count` timeSetEvent calls fail as when the system has no timer left.
void HostRefuseTimers(int count);

// ---- Mixer ------------------------------------------------------------------------------------

struct HostMixerHandle;
using HMIXER = HostMixerHandle*;
using HMIXEROBJ = HostMixerHandle*;
using LPHMIXER = HMIXER*;

constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000u;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000u;
constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 0x00000002u;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x00000003u;
constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0x0000000Fu;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x00000001u;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x00000002u;
constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0x0000000Fu;
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000u;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000u;
constexpr DWORD MIXER_OBJECTF_QUERYMASK = 0xF0000000u;

constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002u;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005u;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008u;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u;

constexpr std::size_t MAXPNAMELEN = 32;
constexpr std::size_t MIXER_SHORT_NAME_CHARS = 16;
constexpr std::size_t MIXER_LONG_NAME_CHARS = 64;

struct MIXERCAPSA {
    WORD wMid;
    WORD wPid;
    DWORD vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};

struct MIXERLINEA {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD_PTR dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwType;
        DWORD dwDeviceID;
        WORD wMid;
        WORD wPid;
        DWORD vDriverVersion;
        char szPname[MAXPNAMELEN];
    } Target;
};

struct MIXERCONTROLA {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwMinimum;
        DWORD dwMaximum;
    } Bounds;
    struct {
        DWORD cSteps;
    } Metrics;
};

struct MIXERLINECONTROLSA {
    DWORD cbStruct;
    DWORD dwLineID;
    union {
        DWORD dwControlID;
        DWORD dwControlType;
    };
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    union {
        HWND hwndOwner;
        DWORD cMultipleItems;
    };
    DWORD cbDetails;
    void* paDetails;
};

struct MIXERCONTROLDETAILS_UNSIGNED {
    DWORD dwValue;
};

UINT mixerGetNumDevs();
MMRESULT mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetDevCapsA(UINT_PTR deviceId, MIXERCAPSA* caps, UINT capsSize);
// `mixer` is an open handle with MIXER_OBJECTF_HMIXER, else a device id cast to HMIXEROBJ.
MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags);
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);

// A fake mixer line: a source of the given component type with one volume value 0..65535.
// A line without a volume control exists but cannot be read or set.
struct HostMixerLine {
    DWORD componentType = 0;
    bool hasVolume = true;
    DWORD value = 0;
};
struct HostMixerDevice {
    std::string name;
    std::vector<HostMixerLine> lines;
};
// Replaces the mixer devices (none by default); open handles become invalid.
void HostSetMixerDevices(std::vector<HostMixerDevice> devices);
// The devices with their current values.
std::vector<HostMixerDevice> HostGetMixerDevices();
// Handles opened and not yet closed.
std::size_t HostOpenMixerCount();

// ---- mmio I/O procedures ----------------------------------------------------------------------

using FOURCC = DWORD;
struct HostMmioHandle;
using HMMIO = HostMmioHandle*;
using LPMMIOPROC = LRESULT (*)(LPSTR mmioInfo, UINT message, LPARAM param1, LPARAM param2);

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<BYTE>(a)) | (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}

constexpr UINT MMIOM_READ = 0;
constexpr UINT MMIOM_WRITE = 1;
constexpr UINT MMIOM_SEEK = 2;
constexpr UINT MMIOM_OPEN = 3;
constexpr UINT MMIOM_CLOSE = 4;
constexpr UINT MMIOM_WRITEFLUSH = 5;
constexpr LRESULT MMIOERR_CANNOTOPEN = 259;
constexpr DWORD MMIO_INSTALLPROC = 0x00010000u;
constexpr DWORD MMIO_REMOVEPROC = 0x00020000u;
constexpr DWORD MMIO_FINDPROC = 0x00040000u;
constexpr DWORD MMIO_GLOBALPROC = 0x10000000u;

// What an I/O procedure receives as its first argument. The information words are pointer-sized so
// that a procedure can keep a pointer in one.
struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    LPMMIOPROC pIOProc;
    UINT wErrorRet;
    LONG cchBuffer;
    char* pchBuffer;
    char* pchNext;
    char* pchEndRead;
    char* pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD_PTR adwInfo[3];
    HMMIO hmmio;
};

// Install returns the procedure; remove returns the removed procedure (null when it was not
// installed); find returns the procedure installed last for the code. Null on refusal.
LPMMIOPROC mmioInstallIOProcA(FOURCC code, LPMMIOPROC procedure, DWORD flags);
