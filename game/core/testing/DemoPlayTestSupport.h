// What the tests that play the demo read off the running game and the headless screen.
#pragma once

#include <string>
#include <utility>

struct CHeadlessFrame;

// A pixel of a presented 15- or 16-bit frame, each channel widened to 8 bits.
struct ShownRgb {
    int r, g, b;
};
ShownRgb ShownColour(const CHeadlessFrame& frame, int x, int y);

// The middle of a zone of the current scene on the 800x600 screen, as its own hit test finds it;
// (-1, -1) when it is not on the screen.
std::pair<int, int> ZoneCentreOnScreen(const std::string& zone);
