// The multimedia streams: a file's video decoded into a DirectDraw surface and its audio played, on
// the stream clock.
//
// CoCreateInstance(CLSID_AMMultiMediaStream) gives an IAMMultiMediaStream. After Initialize for
// reading, AddMediaStream adds the primary video stream (samples into DirectDraw surfaces) and the
// primary audio stream with the default renderer (a streaming buffer of the host's DirectSound,
// at full volume); OpenFile opens the file. Behind them FFmpeg decodes on a thread of its own.
//
// The stream clock is the host clock (virtual in tests): while running, the stream time is the
// position it was run or sought from plus the host time since. A sample's update completes with
// the latest picture due at the stream time, converted into the sample's rectangle in the surface's
// pixel format. Waits go through the host's Sleep, so on the virtual clock they move the clock
// instead of waiting. On the virtual clock the stream also waits for its decoder until it has what
// is due, so a test sees the same pictures and sound on every run.
//
// The audio buffer is refilled by a 20 ms multimedia timer and whenever the video stream is asked
// for a picture or the state changes.
#pragma once

#include <cstdint>

#include "host/Com.h"
#include "host/DirectDraw.h"
#include "host/Win32Types.h"

using STREAM_TIME = std::int64_t;
using MSPID = GUID;
using REFMSPID = const MSPID&;

enum STREAM_TYPE { STREAMTYPE_READ = 0, STREAMTYPE_WRITE = 1, STREAMTYPE_TRANSFORM = 2 };
enum STREAM_STATE { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };

// AddMediaStream flags.
constexpr DWORD AMMSF_ADDDEFAULTRENDERER = 0x1;
// IStreamSample::Update flags.
constexpr DWORD SSUPDATE_ASYNC = 0x1;
constexpr DWORD SSUPDATE_CONTINUOUS = 0x2;
// IStreamSample::CompletionStatus flags.
constexpr DWORD COMPSTAT_NOUPDATEOK = 0x1;
constexpr DWORD COMPSTAT_WAIT = 0x2;
constexpr DWORD COMPSTAT_ABORT = 0x4;

constexpr HRESULT HostStreamCode(std::uint32_t v) {
    return static_cast<HRESULT>(v);
}
constexpr HRESULT MS_S_PENDING = 0x00040001;
constexpr HRESULT MS_S_NOUPDATE = 0x00040002;
constexpr HRESULT MS_S_ENDOFSTREAM = 0x00040003;
constexpr HRESULT MS_E_PURPOSEID = HostStreamCode(0x80040402u);
constexpr HRESULT MS_E_NOSTREAM = HostStreamCode(0x80040403u);
constexpr HRESULT MS_E_INCOMPATIBLE = HostStreamCode(0x80040405u);
constexpr HRESULT MS_E_BUSY = HostStreamCode(0x80040406u);
constexpr HRESULT MS_E_NOTINIT = HostStreamCode(0x80040407u);
constexpr HRESULT MS_E_SOURCEALREADYDEFINED = HostStreamCode(0x80040408u);
constexpr HRESULT MS_E_INVALIDSTREAMTYPE = HostStreamCode(0x80040409u);
constexpr HRESULT MS_E_NOTRUNNING = HostStreamCode(0x8004040Au);
constexpr HRESULT VFW_E_NOT_FOUND = HostStreamCode(0x80040216u);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = HostStreamCode(0x8004022Fu);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = HostStreamCode(0x80040265u);
constexpr HRESULT E_ABORT = HostStreamCode(0x80004004u);

extern const CLSID CLSID_AMMultiMediaStream;
extern const IID IID_IMultiMediaStream;
extern const IID IID_IAMMultiMediaStream;
extern const IID IID_IMediaStream;
extern const IID IID_IDirectDrawMediaStream;
extern const IID IID_IStreamSample;
extern const IID IID_IDirectDrawStreamSample;
extern const MSPID MSPID_PrimaryVideo;
extern const MSPID MSPID_PrimaryAudio;

class IMediaStream;

class IMultiMediaStream : public IUnknown {
public:
    // MS_E_NOSTREAM for a purpose that has no stream object (the audio of a default renderer).
    virtual HRESULT GetMediaStream(REFMSPID purposeId, IMediaStream** stream) = 0;
    virtual HRESULT GetState(STREAM_STATE* state) = 0;
    virtual HRESULT SetState(STREAM_STATE state) = 0;
    virtual HRESULT GetTime(STREAM_TIME* time) = 0;
    // Moves the stream to `time`; a running stream goes on from there.
    virtual HRESULT Seek(STREAM_TIME time) = 0;
};

class IAMMultiMediaStream : public IMultiMediaStream {
public:
    // Only STREAMTYPE_READ, once; the flags and the filter graph are ignored.
    virtual HRESULT Initialize(STREAM_TYPE type, DWORD flags, IUnknown* filterGraph) = 0;
    // MSPID_PrimaryVideo with a DirectDraw object (or none) and no flags; MSPID_PrimaryAudio with
    // AMMSF_ADDDEFAULTRENDERER and no stream object. Before OpenFile.
    virtual HRESULT AddMediaStream(IUnknown* streamObject, const MSPID* purposeId, DWORD flags,
                                   IMediaStream** newStream) = 0;
    // The file as a Windows path, mapped like every path of the host. Fails when none of the added
    // streams is in the file.
    virtual HRESULT OpenFile(const WCHAR* fileName, DWORD flags) = 0;
};

class IMediaStream : public IUnknown {
public:
    virtual HRESULT GetMultiMediaStream(IMultiMediaStream** multiMediaStream) = 0;
};

class IDirectDrawStreamSample;

class IDirectDrawMediaStream : public IMediaStream {
public:
    // The video's size (width, height, caps) into `current` and `desired`, either may be null;
    // dwSize must be set. MS_E_NOSTREAM before a file with video is open.
    virtual HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette, DDSURFACEDESC* desired,
                              DWORD* flags) = 0;
    // A sample decoding into `rect` of the surface (null: the video's size at 0, 0). The rectangle
    // must lie inside the surface (DDERR_INVALIDRECT) and have the video's size
    // (MS_E_INCOMPATIBLE); the surface must be 5-6-5, 5-5-5, 24- or 32-bit RGB
    // (DDERR_INVALIDPIXELFORMAT).
    virtual HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD flags,
                                 IDirectDrawStreamSample** sample) = 0;
};

using PAPCFUNC = void (*)(ULONG_PTR data);

class IStreamSample : public IUnknown {
public:
    // Starts an update: SSUPDATE_ASYNC returns at once (MS_S_PENDING until a picture is due);
    // without it the call waits for the update. MS_E_NOTRUNNING while the stream is stopped,
    // MS_E_BUSY while an update is pending, MS_S_ENDOFSTREAM after the last picture's time. Events
    // and completion routines are not provided (E_INVALIDARG).
    virtual HRESULT Update(DWORD flags, HANDLE event, PAPCFUNC apc, ULONG_PTR apcData) = 0;
    // The status of the pending update (S_OK, MS_S_PENDING, MS_S_ENDOFSTREAM), waiting up to
    // `milliseconds` with COMPSTAT_WAIT; COMPSTAT_ABORT cancels it. Without a pending update, the
    // status of the last one (MS_S_NOUPDATE before the first).
    virtual HRESULT CompletionStatus(DWORD flags, DWORD milliseconds) = 0;
};

class IDirectDrawStreamSample : public IStreamSample {};

// The class factory behind CoCreateInstance(CLSID_AMMultiMediaStream).
HRESULT HostCreateMultiMediaStream(REFIID iid, void** object);

// Multimedia stream objects (streams and samples) not yet freed (tests).
int HostLiveMultiMediaObjects();
