/*
 * Runs video and audio playback from one decoder and one stream clock. CHostMultiMediaStream owns
 * the decoder, the clock state and the audio ring, and has to be taken through Initialize,
 * AddMediaStream and OpenFile before SetState or Seek will work. Pictures are pulled:
 * CHostStreamSample asks the owner for the stream time, takes the picture due from the decoder and
 * converts it into its surface. Audio is pushed: Feed, called from a timer and from the samples,
 * copies decoded frames ahead of the play cursor. CVideoMediaStream joins the two sides and makes
 * the samples. The timer runs beside the callers, hence the two locks.
 */
#include "host/MultiMediaStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/ComObject.h"
#include "host/DirectSound.h"
#include "host/DirectSoundMixer.h"
#include "host/FilePath.h"
#include "host/MediaDecoder.h"
#include "host/Time.h"
#include "host/WinMM.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

const CLSID CLSID_AMMultiMediaStream = HostInterfaceId(0x0F01);
const IID IID_IMultiMediaStream = HostInterfaceId(0x0F02);
const IID IID_IAMMultiMediaStream = HostInterfaceId(0x0F03);
const IID IID_IMediaStream = HostInterfaceId(0x0F04);
const IID IID_IDirectDrawMediaStream = HostInterfaceId(0x0F05);
const IID IID_IStreamSample = HostInterfaceId(0x0F06);
const IID IID_IDirectDrawStreamSample = HostInterfaceId(0x0F07);
const MSPID MSPID_PrimaryVideo = HostInterfaceId(0x0F10);
const MSPID MSPID_PrimaryAudio = HostInterfaceId(0x0F11);

namespace {

// The audio ring: half a second of the mixer's format, refilled every 20 ms.
constexpr DWORD kRingFrames = kHostMixRate / 2;
// Two bytes for each channel's 16-bit sample, so one frame holds one sample of every channel.
constexpr DWORD kFrameBytes = kHostMixChannels * 2;
constexpr UINT kFeedPeriodMs = 20;
// The longest file name OpenFile takes, in UTF-16 units.
constexpr std::size_t kMaxNameUnits = 32767;

// Counts multimedia streams and samples. A video stream is a member of its owner and is not
// counted separately.
std::atomic<int> gLiveObjects{0};

// Converts stream time, in units of 100 ns, to a frame index at the mixer's rate: 10,000,000 gives
// kHostMixRate. Multiplying before dividing keeps the fraction of a second, and the result is
// rounded down. Zero and negative times give frame 0.
std::int64_t FramesAt(STREAM_TIME time) {
    return time <= 0 ? 0 : time * kHostMixRate / 10'000'000;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const WCHAR* text) {
    std::string out;
    // The terminator is tested before the limit, and a longer name is cut at the limit.
    for (std::size_t i = 0; text[i] && i < kMaxNameUnits; ++i) {
        char32_t c = text[i];
        // Reading text[i + 1] stays inside the string because text[i] is not the terminator.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written below as F0 9F 98 80. The extra increment skips the low half, which would
            // otherwise be taken for an unpaired one.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The FFmpeg layout of a surface's RGB format, or AV_PIX_FMT_NONE.
AVPixelFormat PixelFormatOf(const DDPIXELFORMAT& format) {
    // Palette surfaces can carry DDPF_RGB as well, so they are ruled out explicitly; their pixels
    // are indices and not colours.
    if (!(format.dwFlags & DDPF_RGB) || (format.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4)))
        return AV_PIX_FMT_NONE;
    const DWORD r = format.dwRBitMask, g = format.dwGBitMask, b = format.dwBBitMask;
    switch (format.dwRGBBitCount) {
    case 16:
        if (r == 0xF800 && g == 0x07E0 && b == 0x001F)
            return AV_PIX_FMT_RGB565LE;
        if (r == 0x7C00 && g == 0x03E0 && b == 0x001F)
            return AV_PIX_FMT_RGB555LE;
        break;
    case 24:
        // The masks describe a little-endian value while FFmpeg names the bytes in memory order.
        // Red in the top bits therefore means blue comes first, which is BGR24 here and BGR0 for
        // 32 bits.
        if (r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF)
            return AV_PIX_FMT_BGR24;
        break;
    case 32:
        if (r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF)
            return AV_PIX_FMT_BGR0;
        break;
    default:
        break;
    }
    return AV_PIX_FMT_NONE;
}

bool DescSizeOk(const DDSURFACEDESC* desc) {
    return desc->dwSize == sizeof(DDSURFACEDESC) || desc->dwSize == kSurfaceDescSize32 ||
           desc->dwSize == kSurfaceDescSizeV1;
}

class CHostMultiMediaStream;

// The primary video stream. It shares the reference count of its multimedia stream, so neither is
// freed while the other is held.
class CVideoMediaStream final : public IDirectDrawMediaStream {
public:
    explicit CVideoMediaStream(CHostMultiMediaStream& owner) : m_owner(owner) {}
    ~CVideoMediaStream() override = default;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetMultiMediaStream(IMultiMediaStream** stream) override;
    HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette, DDSURFACEDESC* desired,
                      DWORD* flags) override;
    HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD flags,
                         IDirectDrawStreamSample** sample) override;

private:
    // Not counted, since a counted reference would be one on the object that contains this one and
    // would keep it from ever being freed.
    CHostMultiMediaStream& m_owner;
};

// Two locks divide the state. m_stateLock covers the clock and setup fields and is held briefly;
// m_feedLock covers the audio ring and serialises OpenFile, SetState, Seek and the refills.
// Neither can be taken twice by one thread, so helpers that take the state lock must be called
// without it.
class CHostMultiMediaStream final : public CHostComObject<IAMMultiMediaStream> {
public:
    CHostMultiMediaStream() : m_video(*this) { ++gLiveObjects; }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IUnknown, IID_IMultiMediaStream, IID_IAMMultiMediaStream});
    }

    HRESULT Initialize(STREAM_TYPE type, DWORD, IUnknown*) override {
        if (type != STREAMTYPE_READ)
            return MS_E_INVALIDSTREAMTYPE;
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_initialized)
            return E_FAIL;
        m_initialized = true;
        return S_OK;
    }

    HRESULT AddMediaStream(IUnknown* streamObject, const MSPID* purposeId, DWORD flags,
                           IMediaStream** newStream) override {
        // Cleared before any check, so the caller gets null on every failure, and also when the
        // audio stream is added, as that has no stream object.
        if (newStream)
            *newStream = nullptr;
        if (!purposeId)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (!m_initialized)
            return MS_E_NOTINIT;
        // Once a file is open its streams are fixed, because OpenFile tells the decoder which ones
        // to open.
        if (m_decoder)
            return MS_E_SOURCEALREADYDEFINED;
        if (*purposeId == MSPID_PrimaryVideo) {
            if (flags & AMMSF_ADDDEFAULTRENDERER)
                return E_INVALIDARG;
            if (m_videoAdded)
                return MS_E_PURPOSEID;
            if (streamObject) {
                void* directDraw = nullptr;
                if (FAILED(streamObject->QueryInterface(IID_IDirectDraw7, &directDraw)))
                    return E_NOINTERFACE;
                // The reference gained from QueryInterface is kept until the destructor.
                m_directDraw = static_cast<IDirectDraw7*>(directDraw);
            }
            m_videoAdded = true;
            if (newStream) {
                m_video.AddRef();
                *newStream = &m_video;
            }
            return S_OK;
        }
        if (*purposeId == MSPID_PrimaryAudio) {
            // Audio plays through its renderer only: there are no audio samples to read here.
            if (!(flags & AMMSF_ADDDEFAULTRENDERER) || streamObject)
                return E_INVALIDARG;
            if (m_audioAdded)
                return MS_E_PURPOSEID;
            // Only the device is made here. The buffer waits for OpenFile, which knows whether the
            // file has audio. If this fails, m_audioAdded stays false and the call can be
            // repeated.
            HRESULT result = DirectSoundCreate(nullptr, &m_sound, nullptr);
            if (FAILED(result))
                return result;
            m_audioAdded = true;
            return S_OK;
        }
        return MS_E_PURPOSEID;
    }

    HRESULT OpenFile(const WCHAR* fileName, DWORD) override {
        if (!fileName)
            return E_POINTER;
        // Held for the whole call, so two calls cannot both find m_decoder empty and a refill
        // cannot see a half-made audio buffer. The state lock is let go while the file is opened,
        // so GetTime and GetState need not wait for that.
        std::lock_guard<std::mutex> feed(m_feedLock);
        bool video, audio;
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            if (!m_initialized)
                return MS_E_NOTINIT;
            if (m_decoder)
                return MS_E_SOURCEALREADYDEFINED;
            video = m_videoAdded;
            audio = m_audioAdded;
        }
        if (!video && !audio)
            return MS_E_NOSTREAM;
        // The decoder stays local until everything has succeeded. An early return destroys it and
        // leaves m_decoder null, so OpenFile may be tried again.
        auto decoder = std::make_unique<CMediaDecoder>();
        HRESULT result = decoder->Open(HostMapPath(Utf8Of(fileName)), video, audio);
        if (FAILED(result))
            return result;
        if (decoder->HasAudio()) {
            result = CreateAudioBuffer();
            if (FAILED(result))
                return result;
        }
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_decoder = std::move(decoder);
        // Without audio there is no buffer and no timer. With it, the timer runs from now on, but
        // its refills do nothing until RestartAudio sets m_audioPlaying.
        if (m_buffer)
            m_timer = timeSetEvent(kFeedPeriodMs, 0, &CHostMultiMediaStream::FeedTimer,
                                   reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
        return S_OK;
    }

    HRESULT GetMediaStream(REFMSPID purposeId, IMediaStream** stream) override {
        if (!stream)
            return E_POINTER;
        *stream = nullptr;
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (purposeId != MSPID_PrimaryVideo || !m_videoAdded)
            return MS_E_NOSTREAM;
        // This raises the owner's count, so the returned pointer keeps the whole multimedia stream
        // alive.
        m_video.AddRef();
        *stream = &m_video;
        return S_OK;
    }

    HRESULT GetState(STREAM_STATE* state) override {
        if (!state)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_stateLock);
        *state = m_running ? STREAMSTATE_RUN : STREAMSTATE_STOP;
        return S_OK;
    }

    HRESULT SetState(STREAM_STATE state) override {
        if (state != STREAMSTATE_RUN && state != STREAMSTATE_STOP)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> feed(m_feedLock);
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            if (!m_decoder)
                return MS_E_NOTINIT;
            // Asking for the current state changes nothing; in particular a second run does not
            // restart the audio.
            if ((state == STREAMSTATE_RUN) == m_running)
                return S_OK;
            if (state == STREAMSTATE_STOP) {
                // The time must be taken while m_running is still true, because TimeLocked returns
                // the old m_position once it is false.
                m_position = TimeLocked();
                m_running = false;
                // The audio written ahead is dropped with the buffer's play: the next run decodes
                // again from the position.
                if (m_buffer && m_writeSample > m_playedSample)
                    m_repositionOnRun = true;
            } else {
                if (m_repositionOnRun) {
                    m_decoder->Seek(m_position);
                    m_repositionOnRun = false;
                }
                m_running = true;
                // The clock counts from here, so the time spent stopped is not added to the stream
                // time.
                m_runStart = HostClockMicroseconds();
            }
        }
        // Done after the state lock is released: RestartAudio calls StreamTime and FeedLocked,
        // which take that lock and would deadlock.
        if (state == STREAMSTATE_STOP)
            StopAudio();
        else
            RestartAudio();
        return S_OK;
    }

    HRESULT GetTime(STREAM_TIME* time) override {
        if (!time)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_stateLock);
        *time = TimeLocked();
        return S_OK;
    }

    HRESULT Seek(STREAM_TIME time) override {
        if (time < 0)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> feed(m_feedLock);
        bool running;
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            if (!m_decoder)
                return MS_E_NOTINIT;
            m_decoder->Seek(time);
            m_position = time;
            // The decoder has just been moved, so the next run need not do it again.
            m_repositionOnRun = false;
            m_runStart = HostClockMicroseconds();
            // Copied under the lock, as the restart below has to run without it.
            running = m_running;
        }
        if (running)
            RestartAudio();
        return S_OK;
    }

    // For the video stream and its samples.
    CMediaDecoder* Decoder() {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // The pointer may be used after the lock is released: OpenFile sets m_decoder once and
        // only the destructor clears it. Callers must hold a reference to the stream meanwhile.
        return m_decoder.get();
    }
    bool IsRunning() {
        std::lock_guard<std::mutex> guard(m_stateLock);
        return m_running;
    }
    STREAM_TIME StreamTime() {
        std::lock_guard<std::mutex> guard(m_stateLock);
        return TimeLocked();
    }
    // Refills the audio ring up to half a second ahead of what has been played.
    void Feed() {
        std::lock_guard<std::mutex> feed(m_feedLock);
        FeedLocked();
    }

private:
    ~CHostMultiMediaStream() override {
        // The timer first: killing it waits for a refill in progress.
        if (m_timer)
            timeKillEvent(m_timer);
        // The buffer goes before the DirectSound object that created it.
        if (m_buffer) {
            m_buffer->Stop();
            m_buffer->Release();
        }
        HostReleaseInterface(m_sound);
        m_decoder.reset();
        HostReleaseInterface(m_directDraw);
        --gLiveObjects;
    }

    // Runs for the timer. The raw pointer stays valid because the destructor kills the timer
    // before anything else.
    static void FeedTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        reinterpret_cast<CHostMultiMediaStream*>(user)->Feed();
    }

    // The stream time; the state lock is held.
    STREAM_TIME TimeLocked() const {
        if (!m_running)
            return m_position;
        // The host clock counts microseconds and stream time counts 100 ns units, hence the factor
        // 10. With m_position at 30,000,000 and 500,000 microseconds since m_runStart, the result
        // is 35,000,000, or 3.5 seconds.
        return m_position + static_cast<STREAM_TIME>(HostClockMicroseconds() - m_runStart) * 10;
    }

    // Makes the looping ring in 16-bit PCM at the mixer's own rate and channel count. It needs
    // m_sound, and OpenFile calls it under the feed lock. DSBCAPS_GLOBALFOCUS keeps the sound
    // audible when the window loses focus.
    HRESULT CreateAudioBuffer() {
        WAVEFORMATEX format{WAVE_FORMAT_PCM,
                            kHostMixChannels,
                            kHostMixRate,
                            kHostMixRate * kFrameBytes,
                            static_cast<WORD>(kFrameBytes),
                            16,
                            0};
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                          DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS,
                          kRingFrames * kFrameBytes,
                          0,
                          &format,
                          {}};
        return m_sound->CreateSoundBuffer(&desc, &m_buffer, nullptr);
    }

    // The feed lock is held.
    void StopAudio() {
        if (!m_buffer)
            return;
        // Turns the timer's refills into no-ops, so the timer need not be stopped with the audio.
        m_audioPlaying = false;
        m_buffer->Stop();
    }

    // Plays the ring from its start with the audio of the stream time; the feed lock is held.
    void RestartAudio() {
        if (!m_buffer)
            return;
        m_buffer->Stop();
        m_buffer->SetCurrentPosition(0);
        // Ties ring frame 0 to the frame of the current stream time. FeedLocked works out every
        // later position from this pair, so the two must always change together.
        m_lastPlayFrame = 0;
        m_playedSample = FramesAt(StreamTime());
        m_writeSample = m_playedSample;
        // Set before FeedLocked, which returns early otherwise. Filling the ring before Play keeps
        // leftovers of the previous run from being heard.
        m_audioPlaying = true;
        FeedLocked();
        m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    }

    // Does one refill: it moves m_playedSample on by what the cursor has covered, then writes from
    // m_writeSample up to nearly a full ring ahead. The feed lock is held and the state lock is
    // not, as both are needed in that order.
    void FeedLocked() {
        if (!m_buffer || !m_audioPlaying)
            return;
        DWORD play = 0;
        if (FAILED(m_buffer->GetCurrentPosition(&play, nullptr)))
            return;
        DWORD playFrame = play / kFrameBytes % kRingFrames;
        // The cursor only gives a place within the ring, so the advance is taken modulo its
        // length. From frame kRingFrames - 100 to frame 50 it is 150. Adding kRingFrames first
        // keeps the unsigned difference from going below zero.
        m_playedSample += (playFrame + kRingFrames - m_lastPlayFrame) % kRingFrames;
        m_lastPlayFrame = playFrame;
        // Refills that came too late for whole turns of the ring: the clock says where play is.
        std::int64_t clock = FramesAt(StreamTime());
        if (clock > m_playedSample + kRingFrames / 2)
            m_playedSample = clock;
        // If play has overtaken the written audio, the missed frames are skipped. It also keeps
        // count below at kRingFrames - 1 or less, so the locked region never exceeds the ring.
        m_writeSample = std::max(m_writeSample, m_playedSample);
        // Everything but the frame under the play cursor may be written.
        const std::int64_t end = m_playedSample + kRingFrames - 1;
        if (m_writeSample >= end)
            return;
        const std::size_t count = static_cast<std::size_t>(end - m_writeSample);
        // Zeros are silence in 16-bit PCM, so whatever ReadAudio does not fill is already right.
        m_block.assign(count * kHostMixChannels, 0);
        CMediaDecoder* decoder;
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            decoder = m_decoder.get();
        }
        std::size_t ready = decoder ? decoder->ReadAudio(m_writeSample, count, m_block.data()) : 0;
        // What is not decoded yet is written as silence and written again once it is.
        DWORD offset =
            static_cast<DWORD>((m_lastPlayFrame + (m_writeSample - m_playedSample)) % kRingFrames) *
            kFrameBytes;
        void* part1 = nullptr;
        void* part2 = nullptr;
        DWORD bytes1 = 0, bytes2 = 0;
        const DWORD bytes = static_cast<DWORD>(count) * kFrameBytes;
        // The offset wraps: with play at frame 100 and kRingFrames - 50 frames written ahead,
        // writing starts at frame 50. A region crossing the end of the ring comes back as two
        // parts, the second starting at the ring's first byte.
        if (FAILED(m_buffer->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0)))
            return;
        auto* source = reinterpret_cast<const BYTE*>(m_block.data());
        std::memcpy(part1, source, bytes1);
        if (part2)
            std::memcpy(part2, source + bytes1, bytes2);
        m_buffer->Unlock(part1, bytes1, part2, bytes2);
        // Only decoded frames count as written. If 300 of 1000 were ready, the next refill starts
        // 300 further on and overwrites the 700 silent ones.
        m_writeSample += static_cast<std::int64_t>(ready);
    }

    CVideoMediaStream m_video;

    // Lock order: the feed lock, then the state lock.
    std::mutex m_stateLock;
    bool m_initialized = false;
    bool m_videoAdded = false;
    bool m_audioAdded = false;
    bool m_running = false;
    // Set when stopping discards audio already taken from the decoder, which is then ahead of
    // m_position.
    bool m_repositionOnRun = false;
    // The stream time itself while stopped; while running, the time at m_runStart.
    STREAM_TIME m_position = 0;
    // Host clock in microseconds; it has a meaning only while m_running is set.
    std::uint64_t m_runStart = 0;
    IDirectDraw7* m_directDraw = nullptr;
    std::unique_ptr<CMediaDecoder> m_decoder;

    // The audio renderer; guarded by the feed lock once the file is open.
    std::mutex m_feedLock;
    IDirectSound* m_sound = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
    UINT m_timer = 0;
    bool m_audioPlaying = false;
    // The ring frame at which m_playedSample was last measured.
    DWORD m_lastPlayFrame = 0;
    // Frame index in the file's audio, not in the ring, like m_writeSample. After each refill
    // m_writeSample is not below it.
    std::int64_t m_playedSample = 0;
    std::int64_t m_writeSample = 0;
    // A member so that its memory is reused from one refill to the next.
    std::vector<std::int16_t> m_block;
};

// A sample: pictures of the video stream into a rectangle of a surface. Used on one thread.
class CHostStreamSample final : public CHostComObject<IDirectDrawStreamSample> {
public:
    CHostStreamSample(CHostMultiMediaStream& owner, IDirectDrawMediaStream& stream,
                      IDirectDrawSurface* surface, const RECT& rect, AVPixelFormat format)
        : m_owner(owner), m_stream(stream), m_surface(surface), m_rect(rect), m_format(format) {
        // The video stream's count is its owner's, so this one reference keeps m_owner and its
        // decoder alive as well.
        m_stream.AddRef();
        m_surface->AddRef();
        ++gLiveObjects;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IUnknown, IID_IStreamSample, IID_IDirectDrawStreamSample});
    }

    HRESULT Update(DWORD flags, HANDLE event, PAPCFUNC apc, ULONG_PTR) override {
        // Any flag but SSUPDATE_ASYNC is refused, SSUPDATE_CONTINUOUS included.
        if (event || apc || (flags & ~SSUPDATE_ASYNC))
            return E_INVALIDARG;
        m_owner.Feed();
        // Tested before the pending update, so a stopped stream answers MS_E_NOTRUNNING even when
        // one is outstanding.
        if (!m_owner.IsRunning())
            return MS_E_NOTRUNNING;
        if (m_pending)
            return MS_E_BUSY;
        m_pending = true;
        // An asynchronous update still makes one attempt, so it can return S_OK at once if a
        // picture is already due.
        return Attempt((flags & SSUPDATE_ASYNC) ? 0 : INFINITE);
    }

    HRESULT CompletionStatus(DWORD flags, DWORD milliseconds) override {
        if (!m_pending)
            return m_status;
        // The abort becomes the last status: later calls return E_ABORT until another update
        // finishes.
        if (flags & COMPSTAT_ABORT)
            return Finish(E_ABORT);
        m_owner.Feed();
        return Attempt((flags & COMPSTAT_WAIT) ? milliseconds : 0);
    }

private:
    ~CHostStreamSample() override {
        sws_freeContext(m_scaler);
        m_surface->Release();
        // Comes after the other releases because it may free the owner, so m_owner must not be
        // used past this point.
        m_stream.Release();
        --gLiveObjects;
    }

    HRESULT Finish(HRESULT status) {
        m_pending = false;
        m_status = status;
        return status;
    }

    // Completes the pending update when a picture is due, waiting up to `milliseconds` of the host
    // clock for one.
    HRESULT Attempt(DWORD milliseconds) {
        CMediaDecoder* decoder = m_owner.Decoder();
        const std::uint64_t start = HostClockMicroseconds();
        // In microseconds like the host clock. INFINITE gets the largest value, so left never
        // reaches 0 in practice.
        const std::uint64_t limit =
            milliseconds == INFINITE ? UINT64_MAX : static_cast<std::uint64_t>(milliseconds) * 1000;
        for (;;) {
            std::uint64_t spent = HostClockMicroseconds() - start;
            std::uint64_t left = spent >= limit ? 0 : limit - spent;
            STREAM_TIME now = m_owner.StreamTime();
            // The cap of one minute keeps an unlimited wait within a sensible duration; on the
            // real clock the loop simply asks again.
            auto wait = std::chrono::milliseconds(std::min<std::uint64_t>(left / 1000, 60'000));
            CMediaDecoder::CTake take = decoder->TakePicture(now, wait);
            switch (take.kind) {
            case CMediaDecoder::CTake::Picture:
                return Finish(Show(*take.picture));
            case CMediaDecoder::CTake::Ended:
                return Finish(MS_S_ENDOFSTREAM);
            case CMediaDecoder::CTake::NoneYet:
                // The reader has nothing for now (or, on the real clock, was given its time).
                if (HostIsVirtualClock() || left == 0 || HostClockMicroseconds() - start >= limit)
                    return MS_S_PENDING;
                continue;
            case CMediaDecoder::CTake::NotYet:
                break;
            }
            // While stopped the stream time stands still and the picture would never fall due. So
            // even a waiting Update can return MS_S_PENDING; m_pending stays set and
            // CompletionStatus can finish it later.
            if (!m_owner.IsRunning() || left == 0)
                return MS_S_PENDING;
            // Rounded up to whole microseconds, and below to whole milliseconds, so the sleep does
            // not end just before the picture is due. A gap of 333,333 units gives 33,334
            // microseconds and a sleep of 34 ms.
            std::uint64_t until = static_cast<std::uint64_t>((take.due - now + 9) / 10);
            // The picture falls due after the caller's limit, so only the remaining time is slept
            // and the update stays pending.
            if (until > left) {
                Sleep(static_cast<DWORD>(left / 1000));
                return MS_S_PENDING;
            }
            Sleep(static_cast<DWORD>((until + 999) / 1000));
        }
    }

    // Converts the picture into the sample's rectangle.
    HRESULT Show(const AVFrame& picture) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        RECT area = m_rect;
        HRESULT result = m_surface->Lock(&area, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
        if (FAILED(result))
            return result;
        const int width = m_rect.right - m_rect.left;
        const int height = m_rect.bottom - m_rect.top;
        // The context is reused while sizes and formats stay the same and replaced when they
        // change. The result must be stored back, because the old context is freed on replacement.
        m_scaler = sws_getCachedContext(m_scaler, picture.width, picture.height,
                                        static_cast<AVPixelFormat>(picture.format), width, height, m_format,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (m_scaler) {
            // Locking a rectangle gives the address of its top left pixel, while lPitch remains
            // the pitch of the whole surface. Packed RGB needs only the first plane.
            std::uint8_t* rows[4] = {static_cast<std::uint8_t*>(desc.lpSurface), nullptr, nullptr, nullptr};
            int strides[4] = {desc.lPitch, 0, 0, 0};
            sws_scale(m_scaler, picture.data, picture.linesize, 0, picture.height, rows, strides);
        }
        // Reached without a scaler too, so the surface is never left locked.
        m_surface->Unlock(&area);
        return m_scaler ? S_OK : E_OUTOFMEMORY;
    }

    CHostMultiMediaStream& m_owner;
    IDirectDrawMediaStream& m_stream;
    IDirectDrawSurface* m_surface;
    RECT m_rect;
    AVPixelFormat m_format;
    SwsContext* m_scaler = nullptr;
    bool m_pending = false;
    HRESULT m_status = MS_S_NOUPDATE;
};

// Answers only for the video stream's own interfaces; the owner is reached through
// GetMultiMediaStream.
HRESULT CVideoMediaStream::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaStream || iid == IID_IDirectDrawMediaStream) {
        AddRef();
        *object = static_cast<IDirectDrawMediaStream*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CVideoMediaStream::AddRef() {
    return m_owner.AddRef();
}

ULONG CVideoMediaStream::Release() {
    return m_owner.Release();
}

HRESULT CVideoMediaStream::GetMultiMediaStream(IMultiMediaStream** stream) {
    if (!stream)
        return E_POINTER;
    // The caller gets a reference of its own and has to release it.
    m_owner.AddRef();
    *stream = &m_owner;
    return S_OK;
}

HRESULT CVideoMediaStream::GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette,
                                     DDSURFACEDESC* desired, DWORD* flags) {
    // Both sizes are checked before anything is written, so a bad `desired` leaves `current`
    // untouched.
    if ((current && !DescSizeOk(current)) || (desired && !DescSizeOk(desired)))
        return E_INVALIDARG;
    CMediaDecoder* decoder = m_owner.Decoder();
    if (!decoder || !decoder->HasVideo())
        return MS_E_NOSTREAM;
    for (DDSURFACEDESC* desc : {current, desired}) {
        if (!desc)
            continue;
        DWORD size = desc->dwSize;
        std::memset(desc, 0, sizeof(DDSURFACEDESC));
        desc->dwSize = size;
        desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc->dwWidth = static_cast<DWORD>(decoder->Width());
        desc->dwHeight = static_cast<DWORD>(decoder->Height());
        desc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    }
    if (palette)
        *palette = nullptr;
    if (flags)
        *flags = 0;
    return S_OK;
}

HRESULT CVideoMediaStream::CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD,
                                        IDirectDrawStreamSample** sample) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    if (!surface)
        return E_INVALIDARG;
    CMediaDecoder* decoder = m_owner.Decoder();
    if (!decoder || !decoder->HasVideo())
        return MS_E_NOSTREAM;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    HRESULT result = surface->GetSurfaceDesc(&desc);
    if (FAILED(result))
        return result;
    AVPixelFormat format = PixelFormatOf(desc.ddpfPixelFormat);
    if (format == AV_PIX_FMT_NONE)
        return DDERR_INVALIDPIXELFORMAT;
    // A null rectangle passes through the same checks, so a surface smaller than the video gives
    // DDERR_INVALIDRECT.
    RECT area = rect ? *rect : RECT{0, 0, decoder->Width(), decoder->Height()};
    if (area.left < 0 || area.top < 0 || area.right <= area.left || area.bottom <= area.top ||
        area.right > static_cast<LONG>(desc.dwWidth) || area.bottom > static_cast<LONG>(desc.dwHeight))
        return DDERR_INVALIDRECT;
    // The rectangle chooses the place and not the size. For a 320x240 video, {10, 10, 330, 250} is
    // accepted on a surface that is large enough, while {0, 0, 160, 120} is not.
    if (area.right - area.left != decoder->Width() || area.bottom - area.top != decoder->Height())
        return MS_E_INCOMPATIBLE;
    *sample = new CHostStreamSample(m_owner, *this, surface, area, format);
    return S_OK;
}

} // namespace

HRESULT HostCreateMultiMediaStream(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    auto* stream = new CHostMultiMediaStream();
    HRESULT result = stream->QueryInterface(iid, object);
    // Drops the reference held since creation. After a successful QueryInterface the caller's is
    // the only one left; after a failed one this frees the object.
    stream->Release();
    return result;
}

int HostLiveMultiMediaObjects() {
    return gLiveObjects;
}
