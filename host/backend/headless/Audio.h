// The headless sound output: the mix is rendered as the host clock moves (the real clock, or
// the virtual clock that tests advance), so play cursors advance with time, and nothing is played.
// Tests can capture what is rendered.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/DirectSoundMixer.h"

// Renders `source` from the current host time on. A jump of the clock by more than a minute renders
// one minute.
std::unique_ptr<IHostAudioOutput> HostOpenHeadlessAudio(CHostMixSource& source);

// Tests: from now on, every frame the headless outputs render is kept (interleaved left, right).
void HostHeadlessAudioStartCapture();
void HostHeadlessAudioStopCapture();
// Renders every open headless output up to the current host time, then hands over what was kept
// since the last call and forgets it.
std::vector<std::int16_t> HostHeadlessAudioTakeCapture();
