// The Win32 window under the display: one top-level window, created once and restyled between
// full-screen (a borderless pop-up over the screen) and windowed (a captioned window whose client
// area has the asked size). Its first opening starts the window task, whose tick dispatches input
// and messages.
#pragma once

#include <cstdint>

#include "engine/image/PixelFormat.h"
#include "engine/platform/Task.h"
#include "host/Window.h"

// The root of the engine's window classes.
class CWindowRoot {
public:
    virtual ~CWindowRoot() = default;
};

// Open flag: full-screen; the other bits belong to the DirectDraw window.
constexpr std::uint32_t kOpenFullScreen = 0x01;

// Window extra bytes and the slots in them: the window base and the DirectDraw window, which the
// window procedure finds through them.
constexpr int kWindowExtraBytes = 8;
constexpr int kWindowBaseSlot = 0;
constexpr int kDirectDrawWindowSlot = 4;

class CMSWindowBase : public CWindowRoot {
public:
    CMSWindowBase();
    // Closes the window.
    ~CMSWindowBase() override = 0;
    CMSWindowBase(const CMSWindowBase&) = delete;
    CMSWindowBase& operator=(const CMSWindowBase&) = delete;

    // Creates the window (and its class when unknown) the first time, restyles it later. `format`
    // is not used here. Throws Vendral::CException.
    void Open(int width, int height, const CPixelFormat& format, std::uint32_t flags, WNDPROC windowProcedure,
              void (*dispatch)(CTask&), const char* className);
    // Clears the window's slot 0 and destroys it; the opened flag stays.
    void Close();

    HWND GetHandle() const { return m_window; }
    const char* GetClassName() const { return m_className; }
    bool IsOpened() const { return m_opened; }
    bool IsMinimised() const { return m_minimised; }
    bool IsActive() const { return m_active; }
    std::uint32_t GetOpenFlags() const { return m_openFlags; }
    bool IsFullScreen() const { return (m_openFlags & kOpenFullScreen) != 0; }
    // The client area in screen coordinates.
    const RECT& GetClientRect() const { return m_clientRect; }
    const WNDCLASSA& GetWindowClass() const { return m_windowClass; }

    // Kept by the window procedure.
    void SetMinimised(bool minimised) { m_minimised = minimised; }
    void SetActive(bool active) { m_active = active; }
    void UpdateClientRect();

protected:
    void AddOpenFlags(std::uint32_t flags) { m_openFlags |= flags; }

private:
    const char* m_className = nullptr;
    bool m_opened = false;
    bool m_minimised = false;
    bool m_active = false;
    std::uint32_t m_openFlags = 0;
    HWND m_window = nullptr;
    WNDCLASSA m_windowClass{};
    RECT m_clientRect{};
};

// The window task: started by the first Open, it ticks the dispatcher at every scheduler step.
CTask& WindowTask();

// Texts of the exceptions of Open.
inline constexpr const char kClassRegistrationFailed[] =
    "CMSWindowBase::Open, window class registration impossible";
inline constexpr const char kWindowCreationFailed[] = "CMSWindowBase::Open, cannot create window";
