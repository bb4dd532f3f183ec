// The FFmpeg side of the multimedia streams: one reader thread demuxes a file and decodes its first
// video and audio streams ahead of time into two bounded queues, pictures with their times and audio
// resampled to the host mixer's format. The stream objects take from the queues on their own
// threads (pictures on the main thread, audio on the feeding thread).
//
// Times are in 100-ns units from the start of the file; audio positions are frames of the mixer's
// rate. On the virtual clock, takers wait for the reader until it has what they ask for (decoding
// then looks instantaneous, and tests are repeatable); on the real clock they wait at most the time
// they are given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Win32Types.h"

struct AVFrame;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct SwrContext;

// The media library's own warnings and errors, one line each, go to this sink: the game's debug log
// once the video player installs it, until then the debugger output. An empty sink restores that.
// Lines may come from the reader threads.
void HostSetMediaLogSink(std::function<void(const std::string&)> sink);

struct CFrameFree {
    void operator()(AVFrame* frame) const;
};
using CPicturePtr = std::unique_ptr<AVFrame, CFrameFree>;

class CMediaDecoder {
public:
    CMediaDecoder() = default;
    ~CMediaDecoder();
    CMediaDecoder(const CMediaDecoder&) = delete;
    CMediaDecoder& operator=(const CMediaDecoder&) = delete;

    // Opens the file (a Linux path) with its first video and audio streams, each only when wanted
    // and decodable, and starts reading. VFW_E_NOT_FOUND, VFW_E_INVALID_FILE_FORMAT, or
    // VFW_E_UNSUPPORTED_STREAM when no wanted stream can be decoded.
    HRESULT Open(const std::string& path, bool wantVideo, bool wantAudio);

    bool HasVideo() const { return m_videoIndex >= 0; }
    bool HasAudio() const { return m_audioIndex >= 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Forgets everything decoded; the next picture is the one showing at `time`, the next audio
    // frame the one playing then.
    void Seek(std::int64_t time);

    struct CTake {
        enum Kind {
            Picture, // `picture` is the latest one due
            NotYet,  // the next picture (or the end) is due at `due`
            NoneYet, // nothing decoded yet
            Ended,   // every picture has been shown for its time
        };
        Kind kind = NoneYet;
        CPicturePtr picture;
        std::int64_t due = 0;
    };
    // The latest picture due at `now`, dropping those it passes. On the real clock it waits up to
    // `wait` for the reader when nothing is decoded yet.
    CTake TakePicture(std::int64_t now, std::chrono::milliseconds wait);

    // Copies `count` frames of stereo audio from position `from` on into `out`, and forgets what
    // lies before `from`. Before the first decoded audio, and after the end, frames are silence.
    // Returns how many frames from `from` on are final; the others are left as they were.
    std::size_t ReadAudio(std::int64_t from, std::size_t count, std::int16_t* out);

    // The most decoded pictures the queue holds, in bytes: a few pictures of the largest screen the
    // game uses. The reader reads no further ahead while they are there (one picture is always let
    // in, whatever its size).
    static constexpr std::size_t kMaxQueuedPictureBytes = 4u * 1024u * 768u * 4u;

    // The clip's stated length (100-ns units); pictures and sound past it are not played. The
    // greatest value when the file states none.
    std::int64_t Length() const { return m_length; }

    // Test support: how many pictures are queued, their bytes, and a wait (real time) until the
    // reader has parked or finished.
    std::size_t QueuedPictures();
    std::size_t QueuedPictureBytes();
    void WaitForReader();

private:
    struct CQueuedPicture {
        CPicturePtr frame;
        std::int64_t start;
        std::int64_t end;
        std::size_t bytes;
    };

    void Run();
    // Whether the reader should read on (queues below their marks); the lock is held.
    bool WantsMore() const;
    // After a taker removed something: wakes a parked reader that now wants more. The lock is held.
    void Consumed();
    bool IsVirtual() const;
    // Reads one packet and decodes it; `generation` is the seek generation it reads for.
    void ReadOne(std::uint64_t generation);
    void Drain(AVCodecContext* codec, bool video, std::uint64_t generation);
    void DoSeek(std::int64_t time, std::uint64_t generation);
    void PushPicture(AVFrame* frame, std::uint64_t generation);
    void PushAudio(AVFrame* frame, std::uint64_t generation);
    std::int64_t TimeOf(std::int64_t pts, int streamIndex) const;
    // Drops the oldest queued picture; the lock is held.
    void PopPicture();
    void Close();

    // FFmpeg state: only the reader thread touches it once the thread runs.
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    SwrContext* m_resampler = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    int m_width = 0;
    int m_height = 0;
    std::int64_t m_frameDuration = 1'000'000;
    std::int64_t m_length = INT64_MAX;
    std::vector<std::int16_t> m_resampled;
    // Reader-only: where the next converted audio lands, -1 until the first audio after a seek.
    std::int64_t m_nextAudio = -1;

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_readerWake;
    std::condition_variable m_takerWake;
    // Guarded by m_lock.
    bool m_quit = false;
    bool m_finished = false;
    // The reader is parked: it wants nothing more until a taker or a seek gives it room.
    bool m_idle = false;
    bool m_seekPending = false;
    std::int64_t m_seekTarget = 0;
    std::uint64_t m_generation = 0;
    // After a seek: pictures that end by this time and audio before this frame are dropped.
    std::int64_t m_discardTime = 0;
    std::int64_t m_discardSample = 0;
    std::deque<CQueuedPicture> m_pictures;
    std::size_t m_pictureBytes = 0;
    std::int64_t m_lastEnd = 0;
    // Audio from position m_audioStart on; m_audioStart is -1 before the first audio.
    std::vector<std::int16_t> m_samples;
    std::size_t m_samplesHead = 0;
    std::int64_t m_audioStart = -1;
};
