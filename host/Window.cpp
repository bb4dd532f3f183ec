/*
 * Keeps windows and window classes in memory and answers the Win32 window calls from them. Handles
 * are keys into one shared state, which also holds the focus, the main window and whether the
 * application is active. Messages go straight to a window's procedure on the caller's stack, so a
 * call that sends one can re-enter this code and even destroy the window; records are therefore
 * looked up again after sending where they are still needed. The first top-level window shown
 * becomes the main one, and only its visibility, client size and title are passed to the display
 * backend. The state has no lock of its own.
 */
#include "host/Window.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "host/Cursor.h"
#include "host/DirectDraw.h"
#include "host/DirectInput.h"
#include "host/DisplayBackend.h"
#include "host/Messages.h"

namespace {

// Fixed sizes of the non-client frame.
constexpr int kCaptionHeight = 19;
constexpr int kSizingFrame = 4;
constexpr int kFixedFrame = 3;
constexpr int kBorder = 1;
constexpr int kMenuHeight = 19;
constexpr int kClientEdge = 2;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// Extra window bytes are addressed by byte offset in steps of four. Each step maps to a whole
// CWindowSlot, so a 64-bit pointer fits where the program reserved four bytes.
constexpr int kSlotBytes = 4;

// The type is the one the object was stored under, and null when there is no object. A type_info
// lives until the program ends, so keeping its address is enough.
struct CWindowSlot {
    void* object = nullptr;
    const std::type_info* type = nullptr;
};

// Owns the strings that cls points at. The record stays at one heap address until the class is
// removed, which both those pointers and the windowClass pointers of windows rely on.
struct CClassRecord {
    WNDCLASSA cls{};
    std::string name;
    std::string menuName;
    HICON smallIcon = nullptr;
};

// WS_VISIBLE lives in the visible flag, not in style: creation and SetWindowLongA strip the bit,
// and GetWindowLongA puts it back.
struct CWindowRecord {
    CClassRecord* windowClass = nullptr;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    // Outer rectangle with the frame, in screen coordinates. The client area is worked out from it
    // on demand.
    RECT rect{};
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HMENU menu = nullptr;
    HWND parent = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    std::vector<CWindowSlot> slots;
    bool visible = false;
    bool minimised = false;
    // One flag for the whole window; no update region is kept.
    bool needsPaint = false;
    // Set on entry to DestroyWindow, so a nested call for the same window, say from its WM_DESTROY
    // handler, returns FALSE instead of recursing.
    bool destroying = false;
};

struct CHostWindowState {
    std::map<std::string, std::unique_ptr<CClassRecord>> classes;
    std::map<HWND, std::unique_ptr<CWindowRecord>> windows;
    // Handles are plain numbers that go up by 4. HostResetWindows does not rewind them, so a stale
    // handle finds nothing rather than a newer window.
    std::uintptr_t nextHandle = 0x1000;
    ATOM nextAtom = 0xC000;
    HWND focus = nullptr;
    // The first top-level window shown. Hiding it keeps the role; destroying it frees the role for
    // the next hidden top-level window that is shown.
    HWND main = nullptr;
    bool active = false;
    bool everActivated = false;
};

// Never destroyed: static destructors (the game's window) still destroy windows at exit.
CHostWindowState& State() {
    static auto* state = new CHostWindowState();
    return *state;
}

// Class names are keyed in lower case, so lookups ignore case. The cast to unsigned char is needed
// because tolower is undefined for negative char values. Null becomes the empty string, which
// RegisterClassA never accepts as a name.
std::string Lower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives null for null and unknown handles. The pointer is good only until the window is destroyed,
// so do not carry it across a sent message.
CWindowRecord* Find(HWND window) {
    auto& windows = State().windows;
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second.get();
}

CClassRecord* FindClass(const char* name) {
    auto& classes = State().classes;
    auto it = classes.find(Lower(name));
    return it == classes.end() ? nullptr : it->second.get();
}

// Returns the frame's thickness on each side as positive numbers. The sizing frame wins over the
// dialog frame, and that over the plain border; the client edge is added to whichever applies. A
// window with WS_THICKFRAME, WS_CAPTION and a menu gets 4 at the left, right and bottom and 4 + 19
// + 19 = 42 at the top.
RECT Insets(DWORD style, DWORD exStyle, bool menu) {
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = kSizingFrame;
    else if (style & WS_DLGFRAME)
        frame = kFixedFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    if (exStyle & WS_EX_CLIENTEDGE)
        frame += kClientEdge;
    int top = frame;
    // WS_CAPTION is made of WS_BORDER and WS_DLGFRAME, so both bits must be set. Testing for any
    // bit would give a caption to a window that has only a border.
    if ((style & WS_CAPTION) == WS_CAPTION)
        top += kCaptionHeight;
    if (menu)
        top += kMenuHeight;
    return {frame, top, frame, frame};
}

RECT ClientInScreen(const CWindowRecord& w) {
    // A minimised window has an empty client area at its top left corner, while rect keeps the
    // size to restore.
    if (w.minimised)
        return {w.rect.left, w.rect.top, w.rect.left, w.rect.top};
    RECT in = Insets(w.style, w.exStyle, w.menu != nullptr);
    RECT r{w.rect.left + in.left, w.rect.top + in.top, w.rect.right - in.right, w.rect.bottom - in.bottom};
    // A window smaller than its frame gets an empty client area, not a negative one. With width 5
    // and a frame of 4, the right edge would otherwise lie 3 to the left of the left edge.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

// Packs x into the low and y into the high 16 bits, as WM_MOVE expects. A negative coordinate
// survives only if the receiver reads its half as signed.
LPARAM ClientOrigin(const CWindowRecord& w) {
    RECT c = ClientInScreen(w);
    return MAKELPARAM(c.left, c.top);
}

LPARAM ClientSize(const CWindowRecord& w) {
    RECT c = ClientInScreen(w);
    return MAKELPARAM(c.right - c.left, c.bottom - c.top);
}

// Returns handles in a list of their own, because the caller sends messages while walking it and a
// handler may create or destroy windows, which would disturb a walk over the map.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> list;
    for (auto& [handle, w] : State().windows)
        if (!w->parent && !w->destroying)
            list.push_back(handle);
    return list;
}

// The title goes along on showing because SetWindowTextA only stores it while the window is
// hidden.
void TellBackendShown(CWindowRecord& w, bool shown) {
    RECT c = ClientInScreen(w);
    HostDisplay().ShowWindow(shown, c.right - c.left, c.bottom - c.top);
    if (shown)
        HostDisplay().SetTitle(w.title);
}

} // namespace

// Returns an atom, or 0 for a missing or empty name, negative extra bytes, or a name already
// registered in any mix of case. The atom is not stored; windows find their class by name.
ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !*windowClass->lpszClassName ||
        windowClass->cbWndExtra < 0)
        return 0;
    auto& state = State();
    std::string key = Lower(windowClass->lpszClassName);
    if (state.classes.count(key))
        return 0;
    auto record = std::make_unique<CClassRecord>();
    record->cls = *windowClass;
    record->name = windowClass->lpszClassName;
    // A value up to 0xFFFF is a resource number packed into the pointer, not an address. It is
    // kept as it is and must not be read as text.
    if (windowClass->lpszMenuName && reinterpret_cast<ULONG_PTR>(windowClass->lpszMenuName) > 0xFFFF)
        record->menuName = windowClass->lpszMenuName;
    // The stored class name must not depend on the caller's buffer. Moving the unique_ptr into the
    // map below leaves the record where it is, so this pointer stays valid.
    record->cls.lpszClassName = record->name.c_str();
    record->cls.lpszMenuName =
        record->menuName.empty() ? windowClass->lpszMenuName : record->menuName.c_str();
    state.classes[key] = std::move(record);
    return state.nextAtom++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    auto& state = State();
    auto it = state.classes.find(Lower(className));
    if (it == state.classes.end())
        return FALSE;
    // Windows hold a raw pointer to their class record, so the class has to stay while one of them
    // exists.
    for (auto& [handle, w] : state.windows)
        if (w->windowClass == it->second.get())
            return FALSE;
    state.classes.erase(it);
    return TRUE;
}

// The class name in the result points into the record, so it lasts only as long as the class is
// registered.
BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* windowClass) {
    CClassRecord* record = FindClass(className);
    if (!record || !windowClass)
        return FALSE;
    *windowClass = record->cls;
    return TRUE;
}

// Values are pointer-sized because handles and procedures need not fit in 32 bits. 0 can mean an
// unknown window, an unknown index or simply an unset field.
ULONG_PTR GetClassLongA(HWND window, int index) {
    CWindowRecord* w = Find(window);
    if (!w)
        return 0;
    const WNDCLASSA& c = w->windowClass->cls;
    switch (index) {
    case GCL_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c.hCursor);
    case GCL_HICON:
        return reinterpret_cast<ULONG_PTR>(c.hIcon);
    case GCL_HICONSM:
        return reinterpret_cast<ULONG_PTR>(w->windowClass->smallIcon);
    case GCL_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c.hbrBackground);
    case GCL_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(c.lpfnWndProc);
    case GCL_STYLE:
        return c.style;
    case GCL_CBWNDEXTRA:
        return static_cast<ULONG_PTR>(c.cbWndExtra);
    default:
        return 0;
    }
}

// Changes the record shared by all windows of the class and returns the old value. A new
// GCL_WNDPROC reaches only windows created later, since each window copies the procedure at
// creation, while a new cursor is picked up at the next default WM_SETCURSOR. GCL_CBWNDEXTRA can
// be read but not set.
ULONG_PTR SetClassLongA(HWND window, int index, LONG_PTR value) {
    CWindowRecord* w = Find(window);
    if (!w)
        return 0;
    ULONG_PTR previous = GetClassLongA(window, index);
    WNDCLASSA& c = w->windowClass->cls;
    switch (index) {
    case GCL_HCURSOR:
        c.hCursor = reinterpret_cast<HCURSOR>(value);
        break;
    case GCL_HICON:
        c.hIcon = reinterpret_cast<HICON>(value);
        break;
    case GCL_HICONSM:
        w->windowClass->smallIcon = reinterpret_cast<HICON>(value);
        break;
    case GCL_HBRBACKGROUND:
        c.hbrBackground = reinterpret_cast<HBRUSH>(value);
        break;
    case GCL_WNDPROC:
        c.lpfnWndProc = reinterpret_cast<WNDPROC>(value);
        break;
    case GCL_STYLE:
        c.style = static_cast<UINT>(value);
        break;
    default:
        return 0;
    }
    return previous;
}

// Stores the window first, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE, and shows it
// last when WS_VISIBLE was asked for. Returns null for an unknown class or parent, when a handler
// refuses, or when the window is gone by the end.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    auto& state = State();
    CClassRecord* cls = FindClass(className);
    if (!cls || (parent && !Find(parent)))
        return nullptr;
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // CW_USEDEFAULT in x also replaces y, and in width also replaces height; the second value of
    // the pair is then ignored.
    if (x == CW_USEDEFAULT) {
        x = work.left;
        y = work.top;
    }
    if (width == CW_USEDEFAULT) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    auto record = std::make_unique<CWindowRecord>();
    record->windowClass = cls;
    record->title = title ? title : "";
    // The window starts hidden so that ShowWindow below sees a real change and does its full work:
    // choosing the main window, telling the backend, activating.
    record->style = style & ~WS_VISIBLE;
    record->exStyle = exStyle;
    record->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    record->proc = cls->cls.lpfnWndProc;
    record->instance = instance;
    record->menu = menu;
    record->parent = parent;
    // One slot per four extra bytes, rounded down: 8 bytes give the offsets 0 and 4.
    record->slots.resize(static_cast<std::size_t>(cls->cls.cbWndExtra / kSlotBytes));
    HWND handle = reinterpret_cast<HWND>(state.nextHandle);
    state.nextHandle += 4;
    // The window must be in the map before the first message, since SendMessageA and any call a
    // handler makes look it up by handle.
    state.windows[handle] = std::move(record);

    // CREATESTRUCTA has height before width and y before x. The struct lives on this stack frame,
    // so a handler must copy what it wants to keep.
    CREATESTRUCTA create{param, instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                         title, className, exStyle};
    // A procedure that does not pass WM_NCCREATE on to DefWindowProcA must return nonzero itself.
    // Refusal here drops the record without further messages, while refusal of WM_CREATE goes
    // through DestroyWindow and its two messages.
    if (!SendMessageA(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        state.windows.erase(handle);
        return nullptr;
    }
    if (SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    CWindowRecord* w = Find(handle);
    if (!w)
        return nullptr;
    SendMessageA(handle, WM_SIZE, SIZE_RESTORED, ClientSize(*w));
    if ((w = Find(handle)) != nullptr)
        SendMessageA(handle, WM_MOVE, 0, ClientOrigin(*w));
    if (IsWindow(handle) && (style & WS_VISIBLE))
        ShowWindow(handle, SW_SHOW);
    return IsWindow(handle) ? handle : nullptr;
}

// Hides the main window on the backend, destroys the children, then sends WM_DESTROY and
// WM_NCDESTROY while the record still exists, so handlers can read their slots and user data. Only
// then is the handle dead.
BOOL DestroyWindow(HWND window) {
    auto& state = State();
    CWindowRecord* w = Find(window);
    if (!w || w->destroying)
        return FALSE;
    w->destroying = true;
    if (state.main == window && w->visible)
        TellBackendShown(*w, false);
    // Collected first, because each nested call erases from the map being walked.
    std::vector<HWND> children;
    for (auto& [handle, child] : state.windows)
        if (child->parent == window && !child->destroying)
            children.push_back(handle);
    for (HWND child : children)
        DestroyWindow(child);
    SendMessageA(window, WM_DESTROY, 0, 0);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    state.windows.erase(window);
    // Focus and main are cleared after the handlers have run, so during WM_DESTROY they can still
    // name this window. No WM_KILLFOCUS is sent, as the record is gone.
    if (state.focus == window)
        state.focus = nullptr;
    if (state.main == window)
        state.main = nullptr;
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return Find(window) != nullptr;
}

BOOL IsWindowVisible(HWND window) {
    CWindowRecord* w = Find(window);
    return w && w->visible;
}

BOOL IsIconic(HWND window) {
    CWindowRecord* w = Find(window);
    return w && w->minimised;
}

LONG_PTR GetWindowLongA(HWND window, int index) {
    CWindowRecord* w = Find(window);
    if (!w)
        return 0;
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0) |
                                     (w->minimised ? WS_MINIMIZE : 0));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWL_USERDATA:
        return w->userData;
    default:
        return 0;
    }
}

// Returns the previous value, which lets a program hand messages on to the procedure it replaced
// through CallWindowProcA. A result of 0 is either a failure or an old value of 0. A new style
// sends no message and leaves the outer rectangle alone, so the client area changes inside it.
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value) {
    CWindowRecord* w = Find(window);
    if (!w)
        return 0;
    LONG_PTR previous = GetWindowLongA(window, index);
    switch (index) {
    case GWL_WNDPROC:
        if (!value)
            return 0;
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWL_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWL_ID:
        w->id = value;
        break;
    case GWL_STYLE:
        // These bits are ignored, so writing the style neither shows nor minimises a window; that
        // takes ShowWindow.
        w->style = static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE);
        break;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        break;
    case GWL_USERDATA:
        w->userData = value;
        break;
    default:
        return 0;
    }
    return previous;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    CWindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    w->title = text ? text : "";
    if (State().main == window && w->visible)
        HostDisplay().SetTitle(w->title);
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    CWindowRecord* w = Find(window);
    if (!w || !buffer || size <= 0)
        return 0;
    // One byte is kept for the terminator and is not counted: the title "Options" in a buffer of 4
    // gives "Opt" and returns 3.
    std::size_t n = std::min(w->title.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, w->title.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    CWindowRecord* w = Find(window);
    if (!w || !rect)
        return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    CWindowRecord* w = Find(window);
    if (!w || !rect)
        return FALSE;
    RECT c = ClientInScreen(*w);
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    CWindowRecord* w = Find(window);
    if (!w || !point)
        return FALSE;
    RECT c = ClientInScreen(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    CWindowRecord* w = Find(window);
    if (!w || !point)
        return FALSE;
    RECT c = ClientInScreen(*w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

// Reverses ClientInScreen with the same Insets, so a window created with the result has the wanted
// client size. A client of 640x480 at 0,0 with WS_CAPTION alone becomes -3, -22, 643, 483.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect)
        return FALSE;
    RECT in = Insets(style, exStyle, menu != FALSE);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

// Works in a fixed order: topmost bit, size limits, new rectangle, WM_MOVE, WM_SIZE, then showing
// or hiding. No stacking order is kept beyond the topmost bit. Returns FALSE when a handler
// destroyed the window on the way.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    CWindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST)
            w->exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            w->exStyle &= ~WS_EX_TOPMOST;
    }
    RECT old = w->rect;
    int newX = (flags & SWP_NOMOVE) ? old.left : x;
    int newY = (flags & SWP_NOMOVE) ? old.top : y;
    int newW = (flags & SWP_NOSIZE) ? old.right - old.left : std::max(width, 0);
    int newH = (flags & SWP_NOSIZE) ? old.bottom - old.top : std::max(height, 0);
    bool sizing = newW != old.right - old.left || newH != old.bottom - old.top;
    // Only a window with a sizing frame is asked for limits. The preset maximum lets the client
    // area fill the screen: at 1024x768 with a caption and no menu it is 1032x795. The handler may
    // change it before it is applied.
    if (sizing && (w->style & WS_THICKFRAME)) {
        CDisplayMode mode = HostCurrentDisplayMode();
        RECT frame = Insets(w->style, w->exStyle, w->menu != nullptr);
        MINMAXINFO limits{};
        limits.ptMaxSize = {mode.width + frame.left + frame.right, mode.height + frame.top + frame.bottom};
        limits.ptMaxPosition = {-frame.left, -frame.top};
        limits.ptMinTrackSize = {0, 0};
        limits.ptMaxTrackSize = limits.ptMaxSize;
        SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        if (!(w = Find(window)))
            return FALSE;
        // std::clamp needs its lower bound not to exceed the upper one. The inner max ensures
        // that, so a minimum above the maximum wins.
        newW = std::clamp<int>(newW, limits.ptMinTrackSize.x,
                               std::max(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x));
        newH = std::clamp<int>(newH, limits.ptMinTrackSize.y,
                               std::max(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y));
    }
    // Stored before the messages go out, so a handler that asks for the position gets the new one.
    w->rect = {newX, newY, newX + newW, newY + newH};
    bool moved = newX != old.left || newY != old.top;
    // Compared again because the limits may have brought the size back to the old one, in which
    // case no WM_SIZE is due.
    bool resized = newW != old.right - old.left || newH != old.bottom - old.top;
    if (moved)
        SendMessageA(window, WM_MOVE, 0, ClientOrigin(*w));
    if (resized && (w = Find(window)) != nullptr)
        SendMessageA(window, WM_SIZE, SIZE_RESTORED, ClientSize(*w));
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    return IsWindow(window);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The result tells whether the window was visible before, not whether the call worked. Any command
// that neither hides nor minimises also restores a minimised window.
BOOL ShowWindow(HWND window, int command) {
    auto& state = State();
    CWindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    if (command == SW_HIDE) {
        if (w->visible) {
            w->visible = false;
            if (state.main == window)
                TellBackendShown(*w, false);
        }
        return wasVisible;
    }
    bool minimise = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE &&
                    command != SW_MINIMIZE;
    if (!w->visible) {
        w->visible = true;
        w->needsPaint = true;
        // Chosen before the backend is told, so the first showing already reaches it. A window
        // with a parent never takes the role.
        if (!w->parent && !state.main)
            state.main = window;
        if (state.main == window)
            TellBackendShown(*w, true);
    }
    if (minimise != w->minimised) {
        // The flag must change before ClientSize is called, as that yields an empty size for a
        // minimised window.
        w->minimised = minimise;
        SendMessageA(window, WM_SIZE, minimise ? SIZE_MINIMIZED : SIZE_RESTORED,
                     minimise ? 0 : ClientSize(*w));
    }
    // The program's first window comes to the foreground; later ones do not steal it.
    if (IsWindow(window) && activate && !w->parent && !state.everActivated)
        HostSetApplicationActive(true);
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    CWindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    // The flag is left for ValidateRect to clear. If the handler neither validates nor passes
    // WM_PAINT to DefWindowProcA, the paint stays due.
    if (w->visible && w->needsPaint)
        SendMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    // No window means all windows. The rectangle is ignored, as painting is tracked per window
    // only.
    if (!window) {
        for (auto& [handle, w] : State().windows)
            w->needsPaint = true;
        return TRUE;
    }
    CWindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    w->needsPaint = true;
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT*) {
    CWindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    w->needsPaint = false;
    return TRUE;
}

HWND SetFocus(HWND window) {
    auto& state = State();
    HWND previous = state.focus;
    if (window && !Find(window))
        return nullptr;
    if (window == previous)
        return previous;
    // Set before either message, so GetFocus already answers with the new window inside the
    // handlers. The loser is told first, and since its handler may destroy the new window, that
    // one is looked up again.
    state.focus = window;
    if (previous && Find(previous))
        SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window && Find(window))
        SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    return State().focus;
}

HWND GetActiveWindow() {
    return State().active ? State().main : nullptr;
}

// Hands out the constants Insets uses, so sizes a program adds up from these metrics match the
// frames here. Unknown indices give 0.
int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return HostCurrentDisplayMode().width;
    case SM_CYSCREEN:
        return HostCurrentDisplayMode().height;
    case SM_CYCAPTION:
        return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return kFixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return kSizingFrame;
    case SM_CYMENU:
        return kMenuHeight;
    default:
        return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT, void* data, UINT) {
    if (action != SPI_GETWORKAREA || !data)
        return FALSE;
    CDisplayMode mode = HostCurrentDisplayMode();
    RECT work = HostDisplay().Capabilities().workArea;
    // Cuts the backend's work area to the current mode: 0, 0, 1920, 1040 at 640x480 becomes 0, 0,
    // 640, 480.
    RECT r{std::max<LONG>(work.left, 0), std::max<LONG>(work.top, 0), std::min<LONG>(work.right, mode.width),
           std::min<LONG>(work.bottom, mode.height)};
    // An empty result, such as from an all-zero work area, falls back to the whole screen.
    if (r.right <= r.left || r.bottom <= r.top)
        r = {0, 0, mode.width, mode.height};
    *static_cast<RECT*>(data) = r;
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam for itself, so they are masked off before
        // comparing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent as a message instead of destroying directly, so the program's own WM_CLOSE
            // handler can decide.
            SendMessageA(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_PAINT:
        // Without this, HostWindowNeedingPaint would keep returning the window.
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        // The low word says which part of the window the pointer is over. Outside the client area
        // the result is FALSE and the cursor is left alone.
        if (LOWORD(lParam) == HTCLIENT) {
            if (CWindowRecord* w = Find(window)) {
                SetCursor(w->windowClass->cls.hCursor);
                return TRUE;
            }
        }
        return FALSE;
    default:
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// Calls the procedure at once on the calling thread, with no queue in between. A missing window
// also gives 0, which a caller cannot tell from a handler's own 0.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindowRecord* w = Find(window);
    if (!w || !w->proc)
        return 0;
    return w->proc(window, message, wParam, lParam);
}

// The offset must be a multiple of four within the extra bytes: with 8 of them, 0 and 4 are
// accepted, 2 and 8 refused. The slot does not own the object, so replacing it deletes nothing.
bool HostSetWindowSlotObject(HWND window, int offset, void* object, const std::type_info& type) {
    CWindowRecord* w = Find(window);
    if (!w || offset < 0 || offset % kSlotBytes != 0 ||
        static_cast<std::size_t>(offset / kSlotBytes) >= w->slots.size())
        return false;
    w->slots[static_cast<std::size_t>(offset / kSlotBytes)] = {object, object ? &type : nullptr};
    return true;
}

void* HostGetWindowSlotObject(HWND window, int offset, const std::type_info& type) {
    CWindowRecord* w = Find(window);
    if (!w || offset < 0 || offset % kSlotBytes != 0 ||
        static_cast<std::size_t>(offset / kSlotBytes) >= w->slots.size())
        return nullptr;
    const CWindowSlot& slot = w->slots[static_cast<std::size_t>(offset / kSlotBytes)];
    // The object is tested first because an empty slot has a null type. The type must match
    // exactly, so asking with a base class also gives null.
    if (!slot.object || *slot.type != type)
        return nullptr;
    return slot.object;
}

bool HostClearWindowSlot(HWND window, int offset) {
    // The type is ignored for a null object; typeid(void) only fills the parameter.
    return HostSetWindowSlotObject(window, offset, nullptr, typeid(void));
}

HWND HostMainWindow() {
    auto& state = State();
    CWindowRecord* w = Find(state.main);
    return w && w->visible ? state.main : nullptr;
}

// Walks in handle order, so the oldest matching window comes first and is returned again until it
// is validated. Minimised windows are passed over but keep their flag.
HWND HostWindowNeedingPaint(HWND filter) {
    for (auto& [handle, w] : State().windows)
        if (w->visible && w->needsPaint && !w->minimised && (!filter || filter == handle))
            return handle;
    return nullptr;
}

bool HostIsApplicationActive() {
    return State().active;
}

void HostSetApplicationActive(bool active) {
    auto& state = State();
    if (state.active == active)
        return;
    // Both flags change before anything is called, so a handler that asks sees the new state, and
    // one that calls ShowWindow does not activate a second time.
    state.active = active;
    state.everActivated = true;
    // The display and the devices change hands before the program hears of it.
    HostDirectDrawActivate(active);
    if (!active)
        HostDirectInputDeactivate();
    for (HWND handle : TopLevelWindows())
        SendMessageA(handle, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    // WM_ACTIVATE goes to the visible main window alone. It is looked up only now, as a
    // WM_ACTIVATEAPP handler may have destroyed or hidden it.
    if (HWND main = HostMainWindow())
        SendMessageA(main, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
    HostDirectInputUpdateCapture();
}

// Reports a minimise or restore of the visible main window through WM_SIZE. An unchanged state
// sends nothing, so repeated notices are harmless.
void HostSetMainWindowMinimised(bool minimised) {
    HWND main = HostMainWindow();
    CWindowRecord* w = Find(main);
    if (!w || w->minimised == minimised)
        return;
    w->minimised = minimised;
    if (!minimised)
        w->needsPaint = true;
    SendMessageA(main, WM_SIZE, minimised ? SIZE_MINIMIZED : SIZE_RESTORED, minimised ? 0 : ClientSize(*w));
}

// Forgets everything without sending messages or telling the backend, and leaves slot objects to
// their owners. Windows go first because they point at class records.
void HostResetWindows() {
    auto& state = State();
    state.windows.clear();
    state.classes.clear();
    state.focus = nullptr;
    state.main = nullptr;
    state.active = false;
    state.everActivated = false;
}
