// The demo's cinematic: the climb from the hall to the tower, two seconds of pictures that brighten
// from the dark of the stairs to the sky at the top, a low tone under them and one subtitle.
#pragma once

#include <string>
#include <vector>

#include "tools/video/ClipWriter.h"
#include "tools/video/SubtitleWriter.h"

// The clip: 640 pixels wide like the game's own cinematics, so that it fills the 640x480 frame
// between two black bars.
CClipSpec DemoCinematicClip();

// Its subtitles, in the order shown.
std::vector<CSubtitle> DemoCinematicSubtitles();

// Writes the clip and its subtitle pair; false, with the reason, when one of them cannot be written.
bool WriteDemoCinematic(const std::string& clipPath, const std::string& textPath,
                        const std::string& timingPath, std::string* error);
