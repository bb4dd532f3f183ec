/*
 * Keeps the mouse cursor as plain state in one struct and tells the display backend only when
 * visibility flips. SetCursor, ShowCursor and HostSetCursorCaptured each change an input of
 * HostIsCursorVisible, then call Report, which compares the result with the value last sent. The
 * position is only stored here and does not go to the backend.
 */
#include "host/Cursor.h"

#include <algorithm>

#include "host/DirectDraw.h"
#include "host/DisplayBackend.h"

struct HostCursor {
    int id;
};

namespace {

constexpr WORD kStockArrow = 32512;

HostCursor gArrow{kStockArrow};
HostCursor gApplicationIcon{kStockArrow};

struct CCursorState {
    int displayCount = 0;
    HCURSOR current = &gArrow;
    POINT position{0, 0};
    bool captured = false;
    // What the backend was last told; -1 before the first report.
    int reported = -1;
};

// Never destroyed: windows and modes released by static destructors at exit still show the cursor.
CCursorState& State() {
    static auto* state = new CCursorState();
    return *state;
}

void Report() {
    CCursorState& s = State();
    int visible = HostIsCursorVisible() ? 1 : 0;
    if (visible == s.reported)
        return;
    s.reported = visible;
    HostDisplay().SetCursorVisible(visible != 0);
}

} // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // Resource ids travel as pointer values, so the name is compared as a number and never read as
    // text.
    if (instance || reinterpret_cast<ULONG_PTR>(name) != kStockArrow)
        return nullptr;
    return &gArrow;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (!instance && reinterpret_cast<ULONG_PTR>(name) != kStockArrow)
        return nullptr;
    return &gApplicationIcon;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = State().current;
    State().current = cursor;
    Report();
    return previous;
}

HCURSOR GetCursor() {
    return State().current;
}

int ShowCursor(BOOL show) {
    int count = State().displayCount += show ? 1 : -1;
    Report();
    return count;
}

BOOL SetCursorPos(int x, int y) {
    CDisplayMode mode = HostCurrentDisplayMode();
    // At 640x480, (700, -5) becomes (639, 0). The inner max keeps the upper bound from falling
    // below 0, which std::clamp requires.
    State().position = {std::clamp(x, 0, std::max(mode.width - 1, 0)),
                        std::clamp(y, 0, std::max(mode.height - 1, 0))};
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (!point)
        return FALSE;
    *point = State().position;
    return TRUE;
}

bool HostIsCursorVisible() {
    const CCursorState& s = State();
    return s.displayCount >= 0 && s.current && !s.captured;
}

void HostSetCursorCaptured(bool captured) {
    State().captured = captured;
    Report();
}

void HostResetCursor() {
    // Also sets `reported` back to -1, so the next Report reaches the backend whatever the
    // visibility.
    State() = CCursorState{};
}
