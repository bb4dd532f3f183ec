/*
 * Creates a Win32 window on the first opening and restyles that same window on later ones, for
 * full-screen or windowed use. Open ties the window to its object through a window slot, starts
 * the shared window task, and ends by recording the client area. Close does not touch the task.
 */
#include "engine/display/MSWindowBase.h"

#include "engine/display/Exception.h"
#include "engine/platform/Application.h"
#include "host/Cursor.h"

namespace {

// Styles the two modes take away and add.
constexpr DWORD kFullScreenKeep = 0xFF30FFFF;
// Besides the caption and frame bits that both masks clear, this one clears WS_POPUP, so a window
// coming back from full-screen stops being a pop-up.
constexpr DWORD kWindowedKeep = 0x7F30FFFF;
constexpr DWORD kWindowedAdd = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
constexpr UINT kPlaceOnly = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
constexpr UINT kSizeOnly = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;

} // namespace

CTask& WindowTask() {
    static CTask task;
    return task;
}

CMSWindowBase::CMSWindowBase() = default;

CMSWindowBase::~CMSWindowBase() {
    Close();
}

void CMSWindowBase::Open(int width, int height, const CPixelFormat&, std::uint32_t flags,
                         WNDPROC windowProcedure, void (*dispatch)(CTask&), const char* className) {
    // The flag is set only near the end, so after an Open that threw, the next one counts as first
    // again.
    const bool first = !m_opened;
    m_className = className;
    m_openFlags = flags;
    if (first) {
        HINSTANCE instance = GetAppInstance();
        WNDCLASSA windowClass{};
        // A class already registered under this name is used as it is, and windowProcedure is then
        // ignored.
        if (!GetClassInfoA(instance, className, &windowClass)) {
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = windowProcedure;
            windowClass.cbClsExtra = 0;
            windowClass.cbWndExtra = kWindowExtraBytes;
            windowClass.hInstance = instance;
            windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
            windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
            windowClass.hbrBackground = HostSystemColorBrush(COLOR_WINDOW + 1);
            windowClass.lpszMenuName = className;
            windowClass.lpszClassName = className;
            if (!RegisterClassA(&windowClass))
                throw Vendral::CException(kClassRegistrationFailed);
        }
        m_windowClass = windowClass;
        m_window = CreateWindowExA(WS_EX_APPWINDOW, className, className, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                   CW_USEDEFAULT, GetSystemMetrics(SM_CXSCREEN),
                                   GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, nullptr);
        if (!m_window)
            throw Vendral::CException(kWindowCreationFailed);
        CTask& task = WindowTask();
        task.m_tickCallback = CCallback<CTask>(dispatch);
        task.Start();
    }

    // Style and position changes send messages at once; with the slots empty the window procedure
    // cannot find the object halfway through. The base slot is filled again below, the DirectDraw
    // slot is not.
    HostClearWindowSlot(m_window, kWindowBaseSlot);
    HostClearWindowSlot(m_window, kDirectDrawWindowSlot);
    const DWORD current = static_cast<DWORD>(GetWindowLongA(m_window, GWL_STYLE));
    if (flags & kOpenFullScreen) {
        SetWindowLongA(m_window, GWL_STYLE, static_cast<LONG_PTR>((current & kFullScreenKeep) | WS_POPUP));
        SetWindowPos(m_window, nullptr, 0, 0, 0, 0, kPlaceOnly);
    } else {
        const DWORD style = (current & kWindowedKeep) | kWindowedAdd;
        SetWindowLongA(m_window, GWL_STYLE, static_cast<LONG_PTR>(style));
        // Grows the wanted client area to the outer size: if the frame took 8 pixels left, right
        // and below and 31 above, 800 by 600 would become 816 by 639.
        RECT frame{0, 0, width, height};
        // The window has no menu.
        AdjustWindowRectEx(&frame, style, FALSE, static_cast<DWORD>(GetWindowLongA(m_window, GWL_EXSTYLE)));
        SetWindowPos(m_window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, kSizeOnly);
        SetWindowPos(m_window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        RECT placed{};
        GetWindowRect(m_window, &placed);
        // Only the left and top edges are pulled into the work area: with one starting at (0, 40),
        // a window at (100, 10) moves to (100, 40).
        if (placed.left < work.left)
            placed.left = work.left;
        if (placed.top < work.top)
            placed.top = work.top;
        SetWindowPos(m_window, nullptr, placed.left, placed.top, 0, 0, kPlaceOnly);
    }
    HostSetWindowSlot<CMSWindowBase>(m_window, kWindowBaseSlot, this);

    if (first) {
        SetFocus(m_window);
        ShowWindow(m_window, GetAppShowCommand());
        UpdateWindow(m_window);
    }
    m_opened = true;
    UpdateClientRect();
}

void CMSWindowBase::Close() {
    if (!m_window)
        return;
    // Cleared first, because DestroyWindow sends messages to the window procedure before it
    // returns.
    HostClearWindowSlot(m_window, kWindowBaseSlot);
    DestroyWindow(m_window);
    m_window = nullptr;
}

void CMSWindowBase::UpdateClientRect() {
    RECT client{};
    ::GetClientRect(m_window, &client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(m_window, &topLeft);
    ClientToScreen(m_window, &bottomRight);
    m_clientRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}
