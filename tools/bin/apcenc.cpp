// apcenc: encodes a 16-bit PCM WAV file (mono or stereo) into an APC file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/apc/ApcEncoder.h"
#include "tools/apc/Wav.h"

// Exits with 2 for wrong usage and 1 when reading, parsing or writing fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: apcenc input.wav output.apc\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "apcenc: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    WavPcm pcm;
    std::string error;
    if (!ReadPcmWav(bytes, &pcm, &error)) {
        std::fprintf(stderr, "apcenc: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Encoding comes before the output is opened, so a refused input leaves an existing output
    // file as it was.
    const std::vector<std::uint8_t> apc = ApcEncode(pcm.samples, pcm.channels, pcm.rate);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(apc.data()), static_cast<std::streamsize>(apc.size()));
    // Closing flushes the buffered bytes; testing the stream only afterwards also catches a write
    // that fails at that point.
    out.close();
    if (!out) {
        std::fprintf(stderr, "apcenc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
