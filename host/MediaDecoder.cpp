/*
 * Decodes a media file on one reader thread into two bounded queues, from which callers take
 * pictures by time and 16-bit stereo sound by frame position. Open sets up the decoders and starts
 * Run, which repeats ReadOne; that passes packets through Drain to PushPicture and PushAudio.
 * m_lock guards the queues and flags, m_readerWake tells the reader of room or a seek, and
 * m_takerWake tells takers of data or a settled state. Seek raises m_generation, so that results
 * of work begun before it are dropped. Close joins the thread before freeing what it uses.
 */
#include "host/MediaDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>

#include "host/DebugOutput.h"
#include "host/DirectSoundMixer.h"
#include "host/MultiMediaStream.h"
#include "host/Time.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr AVRational kHundredNanoseconds = {1, 10'000'000};

// The reader reads on while either queue is below its low mark, and never past a high mark.
constexpr std::size_t kLowPictures = 8;
constexpr std::size_t kHighPictures = 120;
constexpr std::int64_t kLowAudioFrames = kHostMixRate;
constexpr std::int64_t kHighAudioFrames = 10 * static_cast<std::int64_t>(kHostMixRate);

std::int64_t FramesAt(std::int64_t time) {
    return av_rescale(time, kHostMixRate, 10'000'000);
}

// On failure index is left alone and a half-opened context is freed here; on success the caller
// owns the result.
AVCodecContext* OpenCodec(AVFormatContext* format, AVMediaType type, int& index) {
    const AVCodec* codec = nullptr;
    int found = av_find_best_stream(format, type, -1, -1, &codec, 0);
    if (found < 0 || !codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    // One thread per decoder: our reader is the only thread FFmpeg runs on.
    context->thread_count = 1;
    if (avcodec_parameters_to_context(context, format->streams[found]->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    index = found;
    return context;
}

// The bytes a decoded picture holds.
std::size_t PictureBytes(const AVFrame* frame) {
    std::size_t bytes = 0;
    // Whole buffers are counted, padding included, because that is the memory a queued picture
    // keeps alive.
    for (const AVBufferRef* buffer : frame->buf)
        if (buffer)
            bytes += buffer->size;
    return bytes;
}

// The length the file states (100-ns units): its own, else its longest stream's; the greatest
// value when it states none.
std::int64_t StatedLength(const AVFormatContext* format) {
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return av_rescale_q(format->duration, AV_TIME_BASE_Q, kHundredNanoseconds);
    std::int64_t longest = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest =
                std::max(longest, av_rescale_q(stream->duration, stream->time_base, kHundredNanoseconds));
    }
    return longest > 0 ? longest : INT64_MAX;
}

std::mutex gLogLock;
std::function<void(const std::string&)> gLogSink;

// The library writes to standard error unless told otherwise.
void LogFromLibrary(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING)
        return;
    // A line may arrive in several pieces; this flag remembers whether the next piece starts a new
    // line and needs a prefix. It is kept per thread so that threads do not disturb one another's
    // lines.
    static thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    // The sink runs with this lock held, so it must not call HostSetMediaLogSink, which takes the
    // same mutex.
    std::lock_guard<std::mutex> guard(gLogLock);
    if (gLogSink)
        gLogSink(text);
    else
        OutputDebugStringA((text + "\n").c_str());
}

void RouteLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(LogFromLibrary); });
}

} // namespace

void HostSetMediaLogSink(std::function<void(const std::string&)> sink) {
    RouteLibraryLog();
    std::lock_guard<std::mutex> guard(gLogLock);
    gLogSink = std::move(sink);
}

void CFrameFree::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

CMediaDecoder::~CMediaDecoder() {
    Close();
}

void CMediaDecoder::Close() {
    if (m_thread.joinable()) {
        {
            // m_quit is set under the lock so that a waiter cannot test its condition, miss the
            // change and then sleep through the wake-up.
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
            m_takerWake.notify_all();
        }
        m_readerWake.notify_all();
        // The reader uses the codecs, packet and frame without the lock, so it must have ended
        // before they are freed. After a failed Open there is no thread, and the free calls below
        // accept null pointers.
        m_thread.join();
    }
    m_pictures.clear();
    m_pictureBytes = 0;
    swr_free(&m_resampler);
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    avformat_close_input(&m_format);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    m_videoIndex = -1;
    m_audioIndex = -1;
}

bool CMediaDecoder::IsVirtual() const {
    return HostIsVirtualClock();
}

HRESULT CMediaDecoder::Open(const std::string& path, bool wantVideo, bool wantAudio) {
    RouteLibraryLog();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return VFW_E_NOT_FOUND;
    // On failure avformat_open_input has already freed the context and cleared the pointer, so
    // Close is not needed.
    if (avformat_open_input(&m_format, path.c_str(), nullptr, nullptr) < 0)
        return VFW_E_INVALID_FILE_FORMAT;
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        Close();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    // A damaged time stamp may lie days past the end: what is past the stated length is dropped.
    m_length = StatedLength(m_format);
    if (wantVideo) {
        m_video = OpenCodec(m_format, AVMEDIA_TYPE_VIDEO, m_videoIndex);
        // A video stream without a usable size is dropped by itself, as is audio without a working
        // resampler below; the other stream can still play.
        if (m_video && (m_video->width <= 0 || m_video->height <= 0)) {
            avcodec_free_context(&m_video);
            m_videoIndex = -1;
        }
        if (m_video) {
            m_width = m_video->width;
            m_height = m_video->height;
            AVStream* stream = m_format->streams[m_videoIndex];
            AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            // Used for pictures that carry no duration: 25 frames a second give 400,000 units of
            // 100 ns, 30000/1001 give 333,667.
            if (rate.num > 0 && rate.den > 0)
                m_frameDuration = av_rescale(10'000'000, rate.den, rate.num);
        }
    }
    if (wantAudio) {
        m_audio = OpenCodec(m_format, AVMEDIA_TYPE_AUDIO, m_audioIndex);
        if (m_audio) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, static_cast<int>(kHostMixRate),
                                    &m_audio->ch_layout, m_audio->sample_fmt, m_audio->sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(m_resampler) < 0) {
                swr_free(&m_resampler);
                avcodec_free_context(&m_audio);
                m_audioIndex = -1;
            }
        }
    }
    if (!m_video && !m_audio) {
        Close();
        return VFW_E_UNSUPPORTED_STREAM;
    }
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame) {
        Close();
        return E_OUTOFMEMORY;
    }
    // Started last, because from here on the reader uses the members set up above without taking
    // the lock for them.
    m_thread = std::thread([this] { Run(); });
    return S_OK;
}

// Makes times count from the start of the file: a stamp at 1.5 s in a file that starts at 1.4 s
// becomes 0.1 s, or 1,000,000 units.
std::int64_t CMediaDecoder::TimeOf(std::int64_t pts, int streamIndex) const {
    std::int64_t time = av_rescale_q(pts, m_format->streams[streamIndex]->time_base, kHundredNanoseconds);
    if (m_format->start_time != AV_NOPTS_VALUE)
        time -= av_rescale_q(m_format->start_time, AV_TIME_BASE_Q, kHundredNanoseconds);
    return time;
}

// Call with m_lock held, after something has left a queue. Clearing m_idle here, and not when the
// reader wakes, tells takers at once that more may come.
void CMediaDecoder::Consumed() {
    if (m_idle && WantsMore()) {
        m_idle = false;
        m_readerWake.notify_all();
    }
}

// The high marks are tested first and win: with 120 pictures queued the reader stops even when
// sound is short, which bounds the memory. Below them, one stream under its low mark is enough to
// read on. m_samples holds two values per frame, hence the division.
bool CMediaDecoder::WantsMore() const {
    if (m_finished)
        return false;
    std::size_t pictures = m_pictures.size();
    std::int64_t audio = static_cast<std::int64_t>((m_samples.size() - m_samplesHead) / 2);
    if (pictures >= kHighPictures || m_pictureBytes >= kMaxQueuedPictureBytes || audio >= kHighAudioFrames)
        return false;
    return (HasVideo() && pictures < kLowPictures) || (HasAudio() && audio < kLowAudioFrames);
}

// Holds m_lock except while seeking or decoding, so file work does not block the takers. Quit and
// seek requests are looked at between two reads, and a seek goes before further reading.
void CMediaDecoder::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_quit)
            return;
        if (m_seekPending) {
            m_seekPending = false;
            std::int64_t target = m_seekTarget;
            std::uint64_t generation = m_generation;
            lock.unlock();
            DoSeek(target, generation);
            lock.lock();
            continue;
        }
        if (!WantsMore()) {
            // Idle means that nothing more comes until a taker makes room or seeks. Takers waiting
            // for data must be woken to settle for what there is.
            m_idle = true;
            m_takerWake.notify_all();
            m_readerWake.wait(lock, [this] { return m_quit || m_seekPending || !m_idle; });
            m_idle = false;
            continue;
        }
        std::uint64_t generation = m_generation;
        lock.unlock();
        ReadOne(generation);
        lock.lock();
    }
}

void CMediaDecoder::DoSeek(std::int64_t time, std::uint64_t generation) {
    std::int64_t origin = m_format->start_time != AV_NOPTS_VALUE ? m_format->start_time : 0;
    // FFmpeg wants microseconds on the file's own time line, so 50,000,000 units become origin +
    // 5,000,000. The backward seek may land before the target, and the push methods drop what lies
    // ahead of it. If it fails, the start of the file is tried.
    std::int64_t target = origin + time / 10;
    bool sought = av_seek_frame(m_format, -1, target, AVSEEK_FLAG_BACKWARD) >= 0 ||
                  av_seek_frame(m_format, -1, origin, AVSEEK_FLAG_BACKWARD) >= 0 ||
                  avformat_seek_file(m_format, -1, INT64_MIN, origin, origin, 0) >= 0;
    // Flushing discards frames of the old place. It also takes a decoder out of the drained state
    // it enters at the end of the file, in which it accepts no more packets.
    if (m_video)
        avcodec_flush_buffers(m_video);
    if (m_audio)
        avcodec_flush_buffers(m_audio);
    // Initialising again clears samples still buffered from the old place. The -1 below makes the
    // next block take its position from its own time stamp.
    if (m_resampler)
        swr_init(m_resampler);
    m_nextAudio = -1;
    if (!sought) {
        std::lock_guard<std::mutex> guard(m_lock);
        // If a newer seek is pending, it has already reset m_finished, and setting it here would
        // end playback too early.
        if (generation == m_generation) {
            m_finished = true;
            m_takerWake.notify_all();
        }
    }
}

void CMediaDecoder::ReadOne(std::uint64_t generation) {
    int result = av_read_frame(m_format, m_packet);
    if (result == AVERROR(EAGAIN))
        return;
    if (result < 0) {
        // The end of the file, or data that cannot be read on: what the decoders hold comes out.
        if (m_video) {
            // A null packet starts draining, so the decoder gives out the frames it still holds.
            // This has to come before m_finished, which tells takers that the queues are final.
            avcodec_send_packet(m_video, nullptr);
            Drain(m_video, true, generation);
        }
        if (m_audio) {
            avcodec_send_packet(m_audio, nullptr);
            Drain(m_audio, false, generation);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (generation == m_generation) {
            m_finished = true;
            m_takerWake.notify_all();
        }
        return;
    }
    AVCodecContext* codec = nullptr;
    if (m_packet->stream_index == m_videoIndex)
        codec = m_video;
    else if (m_packet->stream_index == m_audioIndex)
        codec = m_audio;
    // A damaged packet is skipped; the decoder picks up at the next one it can use.
    if (codec && avcodec_send_packet(codec, m_packet) >= 0)
        Drain(codec, codec == m_video, generation);
    av_packet_unref(m_packet);
}

void CMediaDecoder::Drain(AVCodecContext* codec, bool video, std::uint64_t generation) {
    // Ends when the decoder wants more input, is drained or fails. Emptying it after each packet
    // makes room for the next one. m_frame is reused, so the push methods take a reference or
    // converted samples, not the frame itself.
    while (avcodec_receive_frame(codec, m_frame) >= 0) {
        if (video)
            PushPicture(m_frame, generation);
        else
            PushAudio(m_frame, generation);
        av_frame_unref(m_frame);
    }
}

void CMediaDecoder::PushPicture(AVFrame* frame, std::uint64_t generation) {
    std::int64_t pts = frame->best_effort_timestamp;
    std::int64_t start;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A picture without a time stamp follows the last queued one. Seek writes m_lastEnd too,
        // hence the lock.
        start = pts != AV_NOPTS_VALUE ? TimeOf(pts, m_videoIndex) : m_lastEnd;
    }
#if LIBAVUTIL_VERSION_MAJOR >= 58
    std::int64_t duration = frame->duration;
#else
    std::int64_t duration = frame->pkt_duration;
#endif
    duration = duration > 0
                   ? av_rescale_q(duration, m_format->streams[m_videoIndex]->time_base, kHundredNanoseconds)
                   : m_frameDuration;
    if (start > m_length)
        return;
    // The end is cut to the stated length: start 9,800,000, duration 400,000 and length 10,000,000
    // give 10,000,000. The outer max keeps it from falling before the start.
    const std::int64_t end = std::max(start, std::min(start + duration, m_length));
    CPicturePtr copy(av_frame_clone(frame));
    if (!copy)
        return;
    const std::size_t bytes = PictureBytes(copy.get());
    std::lock_guard<std::mutex> guard(m_lock);
    // The end is compared, not the start, so a picture that began before the seek target but is
    // still showing there is kept.
    if (generation != m_generation || end <= m_discardTime)
        return;
    m_pictures.push_back({std::move(copy), start, end, bytes});
    m_pictureBytes += bytes;
    m_lastEnd = std::max(m_lastEnd, end);
    m_takerWake.notify_all();
}

void CMediaDecoder::PushAudio(AVFrame* frame, std::uint64_t generation) {
    int capacity = swr_get_out_samples(m_resampler, frame->nb_samples);
    if (capacity <= 0)
        return;
    m_resampled.resize(static_cast<std::size_t>(capacity) * 2);
    auto* out = reinterpret_cast<std::uint8_t*>(m_resampled.data());
    int count = swr_convert(m_resampler, &out, capacity,
                            const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (count <= 0)
        return;
    // The first block after a start, a seek or an overrun is placed by its time stamp; later ones
    // follow by count, so rounded stamps cannot open small gaps.
    if (m_nextAudio < 0)
        m_nextAudio = frame->pts != AV_NOPTS_VALUE
                          ? std::max<std::int64_t>(0, FramesAt(TimeOf(frame->pts, m_audioIndex)))
                          : 0;
    std::int64_t position = m_nextAudio;
    m_nextAudio += count;
    const std::int64_t lengthFrames = m_length == INT64_MAX ? INT64_MAX : FramesAt(m_length);
    if (position >= lengthFrames) {
        // Past the stated length: the next block finds its place by its own time stamp.
        m_nextAudio = -1;
        return;
    }
    count = static_cast<int>(std::min<std::int64_t>(count, lengthFrames - position));

    std::lock_guard<std::mutex> guard(m_lock);
    if (generation != m_generation)
        return;
    // Cuts off what was played or lies before the seek target: with m_discardSample at 1000, a
    // block of 256 frames at 900 loses 100 and starts at 1000.
    std::int64_t skip = std::max<std::int64_t>(0, m_discardSample - position);
    if (skip >= count)
        return;
    const std::int16_t* data = m_resampled.data() + skip * 2;
    position += skip;
    std::int64_t frames = count - skip;
    std::int64_t queued = static_cast<std::int64_t>((m_samples.size() - m_samplesHead) / 2);
    if (m_audioStart < 0 || queued == 0) {
        m_samples.clear();
        m_samplesHead = 0;
        m_audioStart = position;
        queued = 0;
    }
    std::int64_t end = m_audioStart + queued;
    if (position > end) {
        // A gap in the stream plays as silence.
        m_samples.insert(m_samples.end(), static_cast<std::size_t>(position - end) * 2, 0);
    } else if (position < end) {
        // Frames already queued win: with the queue ending at 500, a block of 100 at 480 adds its
        // last 80.
        std::int64_t overlap = std::min(frames, end - position);
        data += overlap * 2;
        frames -= overlap;
    }
    m_samples.insert(m_samples.end(), data, data + frames * 2);
    m_takerWake.notify_all();
}

// Records the request and empties the queues; the reader moves the file afterwards. Clearing
// m_idle and m_finished keeps takers from deciding on the state of the old place.
void CMediaDecoder::Seek(std::int64_t time) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pictures.clear();
        m_pictureBytes = 0;
        m_samples.clear();
        m_samplesHead = 0;
        m_audioStart = -1;
        m_seekPending = true;
        m_seekTarget = time;
        ++m_generation;
        m_finished = false;
        m_discardTime = time;
        m_discardSample = FramesAt(time);
        m_lastEnd = time;
        m_idle = false;
    }
    m_readerWake.notify_all();
}

CMediaDecoder::CTake CMediaDecoder::TakePicture(std::int64_t now, std::chrono::milliseconds wait) {
    const bool waitForReader = IsVirtual();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        bool dropped = false;
        // Drops pictures whose successor is due as well: at 900,000, with starts 0, 400,000,
        // 800,000 and 1,200,000, two go and the one at 800,000 comes to the front.
        while (m_pictures.size() >= 2 && m_pictures[1].start <= now) {
            PopPicture();
            dropped = true;
        }
        // Has to precede the decision, since it may clear m_idle, and then the reader can still
        // add something.
        if (dropped)
            Consumed();
        // Decided when the reader can add nothing now, when two pictures tell which one is due, or
        // when the one picture is not due yet.
        if (m_quit || m_finished || m_idle || m_pictures.size() >= 2 ||
            (!m_pictures.empty() && m_pictures.front().start > now))
            break;
        if (waitForReader) {
            // There is no deadline on the virtual clock, so the reader's speed does not change
            // which picture is taken.
            m_takerWake.wait(lock);
            continue;
        }
        // On the real clock a due picture is shown without waiting for its successor.
        if (!m_pictures.empty() || m_takerWake.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    CTake take;
    if (m_pictures.empty()) {
        if (m_finished) {
            // The end is held back until the last picture has had its full time on screen.
            take.kind = now >= m_lastEnd ? CTake::Ended : CTake::NotYet;
            take.due = m_lastEnd;
        }
        return take;
    }
    if (m_pictures.front().start > now) {
        take.kind = CTake::NotYet;
        take.due = m_pictures.front().start;
        return take;
    }
    take.kind = CTake::Picture;
    take.picture = std::move(m_pictures.front().frame);
    PopPicture();
    Consumed();
    return take;
}

// Positions and counts are in stereo frames, so out needs room for 2 * count values. The result is
// the number of frames written, which may be less than count.
std::size_t CMediaDecoder::ReadAudio(std::int64_t from, std::size_t count, std::int16_t* out) {
    std::unique_lock<std::mutex> lock(m_lock);
    const std::int64_t until = from + static_cast<std::int64_t>(count);
    auto queuedEnd = [&] {
        return m_audioStart + static_cast<std::int64_t>((m_samples.size() - m_samplesHead) / 2);
    };
    // What lies before `from` has been played.
    m_discardSample = std::max(m_discardSample, from);
    if (m_audioStart >= 0 && from > m_audioStart) {
        std::int64_t drop = std::min(from, queuedEnd()) - m_audioStart;
        // Played frames are skipped by moving the head; they are erased once they fill more than
        // half the buffer, which saves moving the rest on every call.
        m_samplesHead += static_cast<std::size_t>(drop) * 2;
        m_audioStart += drop;
        if (m_samplesHead == m_samples.size()) {
            m_samples.clear();
            m_samplesHead = 0;
            m_audioStart = from;
        } else if (m_samplesHead > m_samples.size() / 2) {
            m_samples.erase(m_samples.begin(),
                            m_samples.begin() + static_cast<std::ptrdiff_t>(m_samplesHead));
            m_samplesHead = 0;
        }
        Consumed();
    }
    if (IsVirtual()) {
        // Idle has to end the wait too: a full picture queue can stop the reader while sound is
        // still short.
        m_takerWake.wait(lock, [&] {
            return m_quit || m_finished || m_idle || (m_audioStart >= 0 && queuedEnd() >= until);
        });
    }
    if (m_audioStart < 0) {
        if (!m_finished)
            return 0;
        std::fill_n(out, count * 2, std::int16_t{0});
        return count;
    }
    std::size_t done = 0;
    const std::int64_t end = queuedEnd();
    // Frames before the queue are silent, and so are those after it once the file is finished;
    // otherwise filling stops. With 1000 to 1399 queued, a request for 512 at 1000 returns 400, or
    // 512 with 112 silent when finished.
    for (std::int64_t position = from; position < until; ++position, ++done) {
        std::int16_t* frame = out + done * 2;
        if (position >= m_audioStart && position < end) {
            const std::int16_t* source =
                m_samples.data() + m_samplesHead + static_cast<std::size_t>(position - m_audioStart) * 2;
            frame[0] = source[0];
            frame[1] = source[1];
        } else if (position < m_audioStart || m_finished) {
            frame[0] = 0;
            frame[1] = 0;
        } else {
            break;
        }
    }
    return done;
}

// Needs m_lock held and a queue that is not empty. The bytes are subtracted while the entry still
// exists.
void CMediaDecoder::PopPicture() {
    m_pictureBytes -= m_pictures.front().bytes;
    m_pictures.pop_front();
}

std::size_t CMediaDecoder::QueuedPictures() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pictures.size();
}

std::size_t CMediaDecoder::QueuedPictureBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pictureBytes;
}

void CMediaDecoder::WaitForReader() {
    std::unique_lock<std::mutex> lock(m_lock);
    // Without a running thread this returns at once, as nobody would be left to send the wake-up.
    m_takerWake.wait(lock, [this] { return m_quit || m_finished || m_idle || !m_thread.joinable(); });
}
