// The screen transitions: a cross-fade from a captured picture of the old screen to the live new
// one, and a fade to black that tells a script when the screen is black and then fades back in.
//
// The game creates one fader at start-up and drives it around its own frame: while the fader runs,
// the game updates it, draws the new frame and captures it into `to`, then has the fader blend and
// draw into the back buffer. The mouse is frozen from the capture of the old picture until the fade
// ends or is stopped.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/base/Page.h"

class CFader : public CPage {
public:
    enum State { Idle = 0, Armed = 1, Running = 2 };
    // Display formats given to Create.
    static constexpr int kFormat555 = 1;
    static constexpr int kFormat565 = 2;

    CFader() = default;
    ~CFader() override;

    // Progress by the game time; a fade to black keeps `to` black.
    void Update(int timeMs) override;
    // Blends `from` into `to` by the progress and copies the result into the surface; ends the fade
    // once the progress passes 1 (at once for a duration of 0 or less).
    void Draw(CDirectDrawSurface* surface, bool locked) override;

    // Keeps the display format (kFormat555 or kFormat565) and allocates the two screen buffers.
    // False when they cannot be allocated.
    bool Create(int formatCode, int width, int height);
    void FreeBuffers();
    // Starts a cross-fade: armed until the game captures the old picture, or running at once when
    // `captureNow`. A fade already under way restarts from the current screen.
    void Start(int durationMs, bool captureNow);
    // Fades the current screen to black, tells the script, then fades back in.
    void StartFadeToBlack(int durationMs, int scriptId);
    // Tells the script (if not -1) that the screen is black.
    void NotifyEnd(int scriptId);
    // Copy the back buffer into `from` or `to`; the fade then runs.
    void CaptureFrom();
    void CaptureTo();
    // Ends any fade and releases the mouse.
    void Stop();

    // While disabled, every operation but Create, Stop, NotifyEnd and Draw leaves the fader idle.
    void SetEnabled(bool on) { m_enabled = on; }
    bool IsEnabled() const { return m_enabled; }

    int GetState() const { return m_state; }
    float GetProgress() const { return m_progress; }
    int GetDuration() const { return m_duration; }
    bool IsToBlack() const { return m_toBlack; }
    int GetFormatCode() const { return m_formatCode; }
    int GetBufferWidth() const { return m_width; }
    int GetBufferHeight() const { return m_height; }
    const std::vector<std::uint16_t>& GetFrom() const { return m_from; }
    const std::vector<std::uint16_t>& GetTo() const { return m_to; }

private:
    // False, and the fader idle, when disabled. A fade cut short this way releases the mouse.
    bool CheckEnabled();
    // Copies the back buffer into the buffer; false without a back buffer.
    bool CaptureInto(std::vector<std::uint16_t>& buffer);
    void ClearTo();

    int m_width = 1;
    int m_height = 1;
    int m_formatCode = kFormat565;
    bool m_toBlack = false;
    std::vector<std::uint16_t> m_from;
    std::vector<std::uint16_t> m_to;
    int m_state = Idle;
    int m_notifyScript = -1;
    int m_duration = 0;
    // -1: not updated since the fade started.
    int m_lastTime = 0;
    float m_progress = 0.0f;
    bool m_enabled = true;
};
