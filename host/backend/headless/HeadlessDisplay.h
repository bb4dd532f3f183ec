// The headless display: everything in memory, driven by tests. Capabilities are settable, events
// are queued and delivered at the next pump (as a desktop would deliver them), and every
// presented frame is counted and kept.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/DisplayBackend.h"

// A copy of a presented frame.
struct CHeadlessFrame {
    std::vector<BYTE> pixels;
    int width = 0;
    int height = 0;
    int pitchBytes = 0;
    int bitsPerPixel = 0;
    DWORD greenMask = 0;
    bool fullScreen = false;
    bool flip = false;
    // Raw pixel value (16 bits for 16-bit frames) at (x, y).
    DWORD PixelAt(int x, int y) const;
};

class CHeadlessDisplay final : public CDisplayBackend {
public:
    CHeadlessDisplay();

    const CDisplayCapabilities& Capabilities() const override { return m_capabilities; }
    void ShowWindow(bool shown, int clientWidth, int clientHeight) override;
    void SetTitle(const std::string& title) override { m_title = title; }
    void Present(const CPresentedFrame& frame) override;
    void PumpEvents(CDisplayEvents& events) override;
    bool WaitEvents() override { return !m_queue.empty(); }
    void SetCursorVisible(bool visible) override { m_cursorVisible = visible; }
    void SetMouseCaptured(bool captured) override { m_mouseCaptured = captured; }

    // What the display can do; change it before the program asks.
    CDisplayCapabilities& MutableCapabilities() { return m_capabilities; }

    // Events, delivered in this order at the next pump.
    void QueueKey(BYTE dik, bool down);
    // A press and a release.
    void QueueKeyStroke(BYTE dik);
    void QueueMouseMove(int dx, int dy);
    void QueueMouseButton(int button, bool down);
    void QueueMouseWheel(int delta);
    void QueueFocus(bool active);
    void QueueMinimised(bool minimised);
    void QueueClose();
    void QueueExpose();
    // Another program took the video memory: every video-memory surface is lost.
    void QueueSurfaceLoss();
    int QueuedEvents() const { return static_cast<int>(m_queue.size()); }

    // What the program showed.
    int PresentCount() const { return m_presents; }
    int FlipCount() const { return m_flips; }
    const CHeadlessFrame& LastFrame() const { return m_last; }
    // Called with every frame as it is presented (null: none), for tests that must see each one,
    // not only the last of a turn.
    void SetPresentObserver(std::function<void(const CHeadlessFrame&)> observer) {
        m_observer = std::move(observer);
    }
    bool WindowShown() const { return m_shown; }
    int ClientWidth() const { return m_clientWidth; }
    int ClientHeight() const { return m_clientHeight; }
    const std::string& Title() const { return m_title; }
    bool CursorVisible() const { return m_cursorVisible; }
    bool MouseCaptured() const { return m_mouseCaptured; }

private:
    CDisplayCapabilities m_capabilities;
    std::vector<std::function<void(CDisplayEvents&)>> m_queue;
    CHeadlessFrame m_last;
    std::function<void(const CHeadlessFrame&)> m_observer;
    int m_presents = 0;
    int m_flips = 0;
    bool m_shown = false;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    std::string m_title;
    bool m_cursorVisible = true;
    bool m_mouseCaptured = false;
};

// For the length of a test: a fresh headless display is the backend and the host's windows,
// messages, display and devices start from nothing; afterwards the previous backend returns.
class CHeadlessDisplayScope {
public:
    CHeadlessDisplayScope();
    ~CHeadlessDisplayScope();
    CHeadlessDisplayScope(const CHeadlessDisplayScope&) = delete;
    CHeadlessDisplayScope& operator=(const CHeadlessDisplayScope&) = delete;
    CHeadlessDisplay& Display() { return *m_display; }

private:
    CHeadlessDisplay* m_display;
    std::unique_ptr<CDisplayBackend> m_previous;
};
