/*
 * Stands in for a real display: presented frames are copied into memory, and input is played back
 * from a queue of closures. The Queue methods only store an event; nothing reaches the program
 * until PumpEvents calls the stored closures in order. The scope class installs such a display and
 * resets the host's window, message, drawing, input and cursor state on entry and again on exit,
 * before it puts the previous display back.
 */
#include "host/backend/headless/HeadlessDisplay.h"

#include <cstring>

#include "host/Cursor.h"
#include "host/DirectDraw.h"
#include "host/DirectInput.h"
#include "host/Messages.h"
#include "host/Window.h"

DWORD CHeadlessFrame::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    // Rounds up to whole bytes, so 15 and 16 bits both take 2. The bytes are joined lowest first:
    // 0x34 followed by 0x12 gives 0x1234.
    int bytes = (bitsPerPixel + 7) / 8;
    const BYTE* p = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitchBytes) +
                    static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
    DWORD value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<DWORD>(p[i]) << (8 * i);
    return value;
}

CHeadlessDisplay::CHeadlessDisplay() {
    // Rows longer than their pixels, so that code ignoring the pitch shows in tests.
    m_capabilities.pitchPaddingBytes = 32;
}

void CHeadlessDisplay::ShowWindow(bool shown, int clientWidth, int clientHeight) {
    m_shown = shown;
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
}

void CHeadlessDisplay::Present(const CPresentedFrame& frame) {
    ++m_presents;
    if (frame.flip)
        ++m_flips;
    int bytes = (frame.bitsPerPixel + 7) / 8;
    m_last.width = frame.width;
    m_last.height = frame.height;
    m_last.bitsPerPixel = frame.bitsPerPixel;
    m_last.greenMask = frame.greenMask;
    m_last.fullScreen = frame.fullScreen;
    m_last.flip = frame.flip;
    m_last.pitchBytes = frame.width * bytes;
    m_last.pixels.resize(static_cast<std::size_t>(m_last.pitchBytes) *
                         static_cast<std::size_t>(frame.height));
    // The copy is packed while the source rows may be padded, so each row is copied from its own
    // pitch. A 640-pixel row at 16 bits is 1280 bytes here, whatever frame.pitchBytes says.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(m_last.pixels.data() + static_cast<std::size_t>(y) * m_last.pitchBytes,
                    frame.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.pitchBytes),
                    static_cast<std::size_t>(m_last.pitchBytes));
    // Runs after the counters and the copy are up to date. The observer gets a reference to
    // m_last, which the next Present overwrites, so it must copy what it wants to keep.
    if (m_observer)
        m_observer(m_last);
}

void CHeadlessDisplay::PumpEvents(CDisplayEvents& events) {
    // Events queued while these run wait for the next pump.
    std::vector<std::function<void(CDisplayEvents&)>> now;
    // The swap also protects the loop: a handler that queues an event would otherwise grow the
    // vector being walked and invalidate its iterators.
    now.swap(m_queue);
    for (auto& deliver : now)
        deliver(events);
}

void CHeadlessDisplay::QueueKey(BYTE dik, bool down) {
    m_queue.push_back([=](CDisplayEvents& e) { e.Key(dik, down); });
}

void CHeadlessDisplay::QueueKeyStroke(BYTE dik) {
    QueueKey(dik, true);
    QueueKey(dik, false);
}

void CHeadlessDisplay::QueueMouseMove(int dx, int dy) {
    m_queue.push_back([=](CDisplayEvents& e) { e.MouseMotion(dx, dy); });
}

void CHeadlessDisplay::QueueMouseButton(int button, bool down) {
    m_queue.push_back([=](CDisplayEvents& e) { e.MouseButton(button, down); });
}

void CHeadlessDisplay::QueueMouseWheel(int delta) {
    m_queue.push_back([=](CDisplayEvents& e) { e.MouseWheel(delta); });
}

void CHeadlessDisplay::QueueFocus(bool active) {
    m_queue.push_back([=](CDisplayEvents& e) { e.Focus(active); });
}

void CHeadlessDisplay::QueueMinimised(bool minimised) {
    m_queue.push_back([=](CDisplayEvents& e) { e.Minimised(minimised); });
}

void CHeadlessDisplay::QueueClose() {
    m_queue.push_back([](CDisplayEvents& e) { e.CloseRequest(); });
}

void CHeadlessDisplay::QueueExpose() {
    m_queue.push_back([](CDisplayEvents& e) { e.Exposed(); });
}

void CHeadlessDisplay::QueueSurfaceLoss() {
    m_queue.push_back([](CDisplayEvents& e) { e.SurfacesLost(); });
}

namespace {

void ResetHostDisplayState() {
    HostResetWindows();
    HostResetMessages();
    HostResetDirectDraw();
    HostResetDirectInput();
    HostResetCursor();
}

} // namespace

CHeadlessDisplayScope::CHeadlessDisplayScope() {
    auto display = std::make_unique<CHeadlessDisplay>();
    // The host takes ownership of the display, so only a plain pointer is kept; it serves
    // Display() while the scope lasts.
    m_display = display.get();
    m_previous = HostInstallDisplay(std::move(display));
    ResetHostDisplayState();
}

CHeadlessDisplayScope::~CHeadlessDisplayScope() {
    // Resets while the headless display is still installed, so any call this makes to the current
    // display does not reach the previous one. Scopes must end in the reverse order of their
    // start.
    ResetHostDisplayState();
    HostInstallDisplay(std::move(m_previous));
}
