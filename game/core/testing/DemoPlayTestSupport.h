// What the tests that play the demo read off the running game and the headless screen.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CHeadlessDisplay;
class CTask;
struct CHeadlessFrame;

// A pixel of a presented 15- or 16-bit frame, each channel widened to 8 bits.
struct ShownRgb {
    int r, g, b;
};
ShownRgb ShownColour(const CHeadlessFrame& frame, int x, int y);

// The middle of a zone of the current scene on the 800x600 screen, as its own hit test finds it;
// (-1, -1) when it is not on the screen.
std::pair<int, int> ZoneCentreOnScreen(const std::string& zone);

// One step of a click made over a few frames: the pointer moved to `at`, then the press, then the
// release, each of those two on a turn of the phase divisible by four. `step` counts them (0 between
// clicks); true once the button is released.
bool StepDemoClick(CHeadlessDisplay& display, std::pair<int, int> at, int phaseTurns, int& step);

// The whole program, from its entry to its exit, on a headless display and the virtual clock, with
// `tick` run at every turn of the scheduler (the player's part); `open` is given the display before
// the program starts. The exit code, or nothing when the program did not end.
std::optional<int> RunDemoProgram(void (*tick)(CTask&), const std::function<void(CHeadlessDisplay&)>& open,
                                  std::vector<std::string> arguments = {});
