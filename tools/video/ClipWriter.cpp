/*
 * Turns a clip description into an ASF file by synthesising flat pictures and a sine tone,
 * encoding them and muxing the packets. WriteClip checks the description, opens the encoders and
 * their streams, and only then creates the file and writes the header. Its main loop passes
 * whichever picture or sound block is due next to Encode, then drains both encoders before the
 * trailer. A damaged clip takes one more step: it is encoded again without the damage, and the
 * durations in that twin's header are copied over its own. Failures leave through Fail, while the
 * smart pointers and COutput release what was opened.
 */
#include "tools/video/ClipWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

// FFmpeg's free functions take the address of a pointer and null it. Here that is the by-value
// parameter, which is enough because unique_ptr drops its own copy.
struct CCodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CCodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, CFrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, CPacketDeleter>;

// The output file with its streams; closes and frees whatever was opened.
struct COutput {
    AVFormatContext* format = nullptr;
    // Set once avio_open has succeeded and cleared after an early close, so the destructor closes
    // the file at most once.
    bool opened = false;
    ~COutput() {
        if (!format)
            return;
        // The file handle is reached through the format context, so it has to be closed before the
        // context is freed.
        if (opened)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

std::string Describe(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return std::string(what) + ": " + text;
}

// Returns false in every case, so a caller can report and leave in one statement. A null error
// pointer just drops the reason.
bool Fail(std::string* error, const std::string& reason) {
    if (error)
        *error = reason;
    return false;
}

// The studio-range YUV of an RGB colour, as the decoder's default conversion reads it back.
void ToYuv(std::uint32_t rgb, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v) {
    // Luma lands in 16 to 235 and chroma in 16 to 240. White gives y = 16 + 219 = 235 with u = v =
    // 128; pure red gives 81.481, 90.203 and 240, rounded to 81, 90 and 240.
    double r = (rgb >> 16) & 0xFF;
    double g = (rgb >> 8) & 0xFF;
    double b = rgb & 0xFF;
    auto clamp = [](double x) { return static_cast<std::uint8_t>(std::clamp(std::lround(x), 0l, 255l)); };
    y = clamp(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
    u = clamp(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
    v = clamp(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
}

// Sends a frame (null: the end) and writes every packet the encoder hands back.
bool Encode(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
            std::string* error) {
    // A null frame puts the encoder into draining mode, after which it accepts no more frames; it
    // is sent once per stream, after the last one.
    int result = avcodec_send_frame(codec, frame);
    if (result < 0)
        return Fail(error, Describe("encoding", result));
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return Fail(error, "out of memory");
    // One frame may yield no packet, one or several. EAGAIN means the encoder wants more input,
    // EOF that draining is complete; both are normal ends of this loop.
    for (;;) {
        result = avcodec_receive_packet(codec, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return Fail(error, Describe("encoding", result));
        // The encoder counts in frames or samples, the muxer in the stream's time base, which
        // avformat_write_header may have changed from the value set here. If it is milliseconds,
        // frame 3 at 10 frames per second becomes 300.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the same packet
        // can be filled again on the next round.
        result = av_interleaved_write_frame(format, packet.get());
        if (result < 0)
            return Fail(error, Describe("writing", result));
    }
}

// A file that cannot be opened reads as an empty string, which DurationsAt then answers with npos.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The offset of the play and send durations (two little-endian 64-bit words) in the file
// properties object of an ASF header; npos when there is none.
std::size_t DurationsAt(const std::string& file) {
    static const unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    // The length is passed explicitly because the identifier contains a zero byte, where a plain C
    // string would end.
    const std::size_t at = file.find(std::string(reinterpret_cast<const char*>(kFileProperties), 16));
    // GUID, object size, file id, file size, creation date, packet count, then the durations.
    constexpr std::size_t kDurations = 16 + 8 + 16 + 8 + 8 + 8;
    // Both durations must lie wholly inside the file. With the identifier at offset 30 they start
    // at 30 + 64 = 94, so at least 110 bytes are needed.
    if (at == std::string::npos || at + kDurations + 16 > file.size())
        return std::string::npos;
    return at + kDurations;
}

// Writes the durations the undamaged clip states over those of the damaged one.
bool StateUndamagedLength(const std::string& path, CClipDescription clip, std::string* error) {
    // The twin is written beside the clip and deleted once read. The description is a by-value
    // copy, so clearing the damage does not touch the caller's, and with both fields at zero the
    // nested WriteClip does not come back here.
    const std::string twin = path + ".undamaged";
    clip.lastFrameDelaySeconds = 0.0;
    clip.soundOverrunSeconds = 0.0;
    if (!WriteClip(twin, clip, error))
        return false;
    const std::string good = ReadAll(twin);
    std::remove(twin.c_str());
    std::string damaged = ReadAll(path);
    const std::size_t from = DurationsAt(good);
    const std::size_t to = DurationsAt(damaged);
    if (from == std::string::npos || to == std::string::npos)
        return Fail(error, "no file properties in the ASF header");
    // Sixteen bytes replace sixteen, so the file keeps its size and everything after the header
    // stays at its offset.
    damaged.replace(to, 16, good, from, 16);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    return out ? true : Fail(error, "cannot write " + path);
}

} // namespace

bool WriteClip(const std::string& path, const CClipDescription& clip, std::string* error) {
    const bool hasVideo = !clip.frameColours.empty();
    const bool hasAudio = clip.toneHz > 0.0;
    if (!hasVideo && !hasAudio)
        return Fail(error, "a clip needs a video or an audio stream");
    // The picture format stores colour at half width and half height, hence the even sizes. The
    // rate is used as a divisor and as the time base, so it must be positive.
    if (hasVideo && (clip.width <= 0 || clip.height <= 0 || clip.width % 2 || clip.height % 2 ||
                     clip.framesPerSecond <= 0))
        return Fail(error, "bad video size or rate");
    if (hasAudio && (clip.sampleRate <= 0 || clip.channels < 1 || clip.channels > 2))
        return Fail(error, "bad audio rate or channel count");
    if (clip.soundOverrunSeconds < 0.0)
        return Fail(error, "a negative sound overrun");

    const double videoSeconds =
        hasVideo ? static_cast<double>(clip.frameColours.size()) / clip.framesPerSecond : 0.0;
    // Sound without a length of its own follows the video: 25 frames at 10 per second give 2.5
    // seconds. With no video either, the length is 0 and the next check refuses the clip.
    const double audioSeconds = clip.audioSeconds >= 0.0 ? clip.audioSeconds : videoSeconds;
    if (hasAudio && audioSeconds <= 0.0)
        return Fail(error, "an audio stream needs a length");

    COutput output;
    // Naming the muxer makes the result ASF whatever extension the path has. The file itself is
    // not opened yet.
    int result = avformat_alloc_output_context2(&output.format, nullptr, "asf", path.c_str());
    if (result < 0 || !output.format)
        return Fail(error, Describe("no ASF muxer", result));
    AVFormatContext* format = output.format;

    CodecPtr video;
    AVStream* videoStream = nullptr;
    if (hasVideo) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
        if (!codec)
            return Fail(error, "no wmv2 encoder");
        video.reset(avcodec_alloc_context3(codec));
        if (!video)
            return Fail(error, "out of memory");
        video->width = clip.width;
        video->height = clip.height;
        // Timestamps count whole frames: frame n has pts n.
        video->time_base = {1, clip.framesPerSecond};
        video->framerate = {clip.framesPerSecond, 1};
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        // An interval of zero or less is raised to 1, which makes every frame a key frame.
        video->gop_size = std::max(1, clip.keyFrameInterval);
        video->max_b_frames = 0;
        video->thread_count = 1;
        // A fixed fine quantiser: flat colours come back within a step or two.
        video->flags |= AV_CODEC_FLAG_QSCALE;
        // This field is in lambda units, so the quantiser 2 has to be scaled by FF_QP2LAMBDA.
        video->global_quality = FF_QP2LAMBDA * 2;
        // Must be set before avcodec_open2, which decides there whether the codec's header data
        // goes into extradata.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        result = avcodec_open2(video.get(), codec, nullptr);
        if (result < 0)
            return Fail(error, Describe("opening wmv2", result));
        videoStream = avformat_new_stream(format, nullptr);
        if (!videoStream)
            return Fail(error, "out of memory");
        videoStream->time_base = video->time_base;
        // Has to follow avcodec_open2: opening fills in the extradata that the muxer stores in the
        // stream's header.
        avcodec_parameters_from_context(videoStream->codecpar, video.get());
    }

    CodecPtr audio;
    AVStream* audioStream = nullptr;
    if (hasAudio) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        if (!codec)
            return Fail(error, "no wmav2 encoder");
        audio.reset(avcodec_alloc_context3(codec));
        if (!audio)
            return Fail(error, "out of memory");
        // Planar floats: each channel has its own plane, which the sample loop below fills through
        // data[c].
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = clip.sampleRate;
        av_channel_layout_default(&audio->ch_layout, clip.channels);
        audio->bit_rate = 64000 * clip.channels;
        // Audio timestamps count samples per channel, so a block's pts is the index of its first
        // sample.
        audio->time_base = {1, clip.sampleRate};
        audio->thread_count = 1;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        result = avcodec_open2(audio.get(), codec, nullptr);
        if (result < 0)
            return Fail(error, Describe("opening wmav2", result));
        audioStream = avformat_new_stream(format, nullptr);
        if (!audioStream)
            return Fail(error, "out of memory");
        audioStream->time_base = audio->time_base;
        avcodec_parameters_from_context(audioStream->codecpar, audio.get());
    }

    // Creating the file only now means that a bad description or an unavailable encoder leaves an
    // existing file at this path untouched.
    result = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
        return Fail(error, Describe("opening the file", result));
    output.opened = true;
    // Both streams must exist by now, since the header describes them.
    result = avformat_write_header(format, nullptr);
    if (result < 0)
        return Fail(error, Describe("writing the header", result));

    FramePtr picture;
    if (hasVideo) {
        picture.reset(av_frame_alloc());
        if (!picture)
            return Fail(error, "out of memory");
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = clip.width;
        picture->height = clip.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            return Fail(error, "out of memory");
    }
    FramePtr sound;
    std::int64_t audioTotal = 0;
    if (hasAudio) {
        sound.reset(av_frame_alloc());
        if (!sound)
            return Fail(error, "out of memory");
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->sample_rate = clip.sampleRate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        // The opened encoder dictates its block size; 1024 serves one that reports none.
        sound->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
        if (av_frame_get_buffer(sound.get(), 0) < 0)
            return Fail(error, "out of memory");
        // The overrun adds real samples: 1 second plus 0.5 at 22050 Hz makes 33075.
        audioTotal = std::llround((audioSeconds + clip.soundOverrunSeconds) * clip.sampleRate);
    }

    // Video frames and audio blocks go to the muxer in time order.
    std::size_t nextFrame = 0;
    std::int64_t nextSample = 0;
    for (;;) {
        bool videoLeft = hasVideo && nextFrame < clip.frameColours.size();
        bool audioLeft = hasAudio && nextSample < audioTotal;
        if (!videoLeft && !audioLeft)
            break;
        // A finished stream gets a time beyond any real one, so the other runs on alone. On a tie
        // the picture goes first. At 10 frames per second and 22050 Hz with 1024-sample blocks,
        // the order is frame 0, blocks 0, 1 and 2 (up to 0.093 s), frame 1 (0.1 s), block 3.
        double videoTime = videoLeft ? static_cast<double>(nextFrame) / clip.framesPerSecond : 1e300;
        double audioTime = audioLeft ? static_cast<double>(nextSample) / clip.sampleRate : 1e300;
        if (videoLeft && videoTime <= audioTime) {
            // The encoder may still hold a reference to the previous picture's buffer. This gives
            // the frame a buffer of its own in that case, so that repainting does not alter a
            // picture in use.
            if (av_frame_make_writable(picture.get()) < 0)
                return Fail(error, "out of memory");
            std::uint8_t y, u, v;
            ToYuv(clip.frameColours[nextFrame], y, u, v);
            // Rows are stepped by linesize, which may be larger than the width because of
            // alignment padding.
            for (int row = 0; row < clip.height; ++row)
                std::fill_n(picture->data[0] + row * picture->linesize[0], clip.width, y);
            for (int row = 0; row < clip.height / 2; ++row) {
                std::fill_n(picture->data[1] + row * picture->linesize[1], clip.width / 2, u);
                std::fill_n(picture->data[2] + row * picture->linesize[2], clip.width / 2, v);
            }
            picture->pts = static_cast<std::int64_t>(nextFrame);
            // Only the last frame's timestamp moves: with 10 frames at 10 per second and a delay
            // of 2.5 seconds, frame 9 is stamped 9 + 25 = 34.
            if (nextFrame + 1 == clip.frameColours.size())
                picture->pts += std::llround(clip.lastFrameDelaySeconds * clip.framesPerSecond);
            if (!Encode(format, video.get(), videoStream, picture.get(), error))
                return false;
            ++nextFrame;
        } else {
            if (av_frame_make_writable(sound.get()) < 0)
                return Fail(error, "out of memory");
            // The last block may be only partly tone, and silence fills the rest. With 22050
            // samples in blocks of 1024, the 22nd block carries 546 samples of tone and 478 zeros.
            int count = static_cast<int>(std::min<std::int64_t>(sound->nb_samples, audioTotal - nextSample));
            for (int c = 0; c < clip.channels; ++c) {
                auto* out = reinterpret_cast<float*>(sound->data[c]);
                for (int i = 0; i < sound->nb_samples; ++i) {
                    // Time comes from the absolute sample index, so the sine runs on without a
                    // jump between blocks.
                    double t = static_cast<double>(nextSample + i) / clip.sampleRate;
                    out[i] = i < count
                                 ? static_cast<float>(clip.toneAmplitude *
                                                      std::sin(2.0 * std::numbers::pi * clip.toneHz * t))
                                 : 0.0f;
                }
            }
            sound->pts = nextSample;
            if (!Encode(format, audio.get(), audioStream, sound.get(), error))
                return false;
            nextSample += sound->nb_samples;
        }
    }
    // Both encoders must be drained before the trailer, or packets they still hold would be lost.
    if (hasVideo && !Encode(format, video.get(), videoStream, nullptr, error))
        return false;
    if (hasAudio && !Encode(format, audio.get(), audioStream, nullptr, error))
        return false;
    result = av_write_trailer(format);
    if (result < 0)
        return Fail(error, Describe("writing the trailer", result));
    // Damage counts only if the stream it affects exists; a frame delay in a sound-only clip
    // changes nothing.
    const bool damaged =
        (clip.lastFrameDelaySeconds != 0.0 && hasVideo) || (clip.soundOverrunSeconds > 0.0 && hasAudio);
    if (damaged) {
        // Closing flushes the buffered bytes to disk before the file is read back and patched.
        avio_closep(&format->pb);
        output.opened = false;
        return StateUndamagedLength(path, clip, error);
    }
    return true;
}
