// Our writer of short test clips: WMV video and WMA audio in an ASF file, encoded with FFmpeg's own
// wmv2 and wmav2 encoders. Each video frame is one flat colour, the audio one sine tone, so a test
// can tell which frame it sees and whether the sound arrived.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CClipDescription {
    // Even sizes; the encoder works on 16-pixel blocks and crops back.
    int width = 64;
    int height = 48;
    int framesPerSecond = 10;
    // One 0x00RRGGBB colour per frame, shown for 1 / framesPerSecond each. Empty: no video stream.
    std::vector<std::uint32_t> frameColours;
    // The tone over the whole clip; 0 Hz: no audio stream.
    double toneHz = 440.0;
    double toneAmplitude = 0.5;
    int sampleRate = 22050;
    int channels = 2;
    // Length of the audio in seconds; negative: as long as the video.
    double audioSeconds = -1.0;
    // A key frame every this many frames.
    int keyFrameInterval = 10;
    // Damage, as a scratched copy shows it: the last frame is stamped this many seconds after its
    // time, while the file still states the length it had undamaged. 0: none.
    double lastFrameDelaySeconds = 0.0;
    // Damage of the same kind: the sound runs on this many seconds past the length the file states
    // (that of the clip without it). 0: none.
    double soundOverrunSeconds = 0.0;
};

// Encodes the clip into the file. False, with the reason, when FFmpeg refuses.
bool WriteClip(const std::string& path, const CClipDescription& clip, std::string* error = nullptr);
