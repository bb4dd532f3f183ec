// The demo's cinematic: the climb from the hall to the tower, two seconds of pictures that brighten
// from the dark of the stairs to the sky at the top, a low tone under them and one subtitle.
#pragma once

#include <string>
#include <vector>

#include "tools/video/ClipWriter.h"
#include "tools/video/SubtitleWriter.h"

// The clip: 640 pixels wide like the game's own cinematics, so that it fills the 640x480 frame
// between two black bars.
CClipDescription DemoCinematicClip();

// Its subtitles, in the order shown.
std::vector<CSubtitle> DemoCinematicSubtitles();

// A walk of the garden page between two of its stations: a second from the lawn to the gravel of
// the path, over a low murmur, without subtitle. The page names its walks "trajf1.avi" to
// "trajf8.avi"; the demo writes this clip under each name.
CClipDescription DemoGardenWalkClip();
bool WriteDemoGardenWalk(const std::string& clipPath, std::string* error);

// Writes the clip and its subtitle pair; false, with the reason, when one of them cannot be written.
bool WriteDemoCinematic(const std::string& clipPath, const std::string& textPath,
                        const std::string& timingPath, std::string* error);
