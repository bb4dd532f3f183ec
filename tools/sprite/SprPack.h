// The sprpack command: sprite and animation files from TGA frames.
#pragma once

#include <string>
#include <vector>

constexpr const char* kSprPackUsage =
    "usage: sprpack spr [options] OUTPUT.spr FRAME.tga...\n"
    "       sprpack spw [options] OUTPUT.spw FACES...\n"
    "FACES is one animation frame: six comma-separated entries, faces 0 to 5, each a TGA file\n"
    "or '-' for a face the frame does not paint. A TGA's x and y origin give the frame's offset\n"
    "(sprites) or the picture's place in the face (animations).\n"
    "options:\n"
    "  --palette short|long  8-bit palette indices (256 colours of 5-5-5, or of 8 bits per\n"
    "                        channel) instead of 16-bit pixels\n"
    "  --key RRGGBB|none     transparent colour of 24-bit frames (default FF00FF)\n"
    "  --signature1          write the sprite signature \"SPRTARN1\"\n";

// Runs the command on its arguments (without the program name). 0 when the file was written, 1 on
// failure and 2 for a usage error, with the reason (or the usage) in *message.
int SprPackMain(const std::vector<std::string>& args, std::string* message);
