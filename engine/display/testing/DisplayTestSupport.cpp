/*
 * Surrounds a display test with freshly reset host and engine state on a given or headless
 * display, and puts the earlier display back afterwards. The scope installs the display, the
 * virtual clock and the exit function, then passes once through WinMain, so it must exist before a
 * window is opened. Log capture works separately, by redirecting debug output into a list of
 * lines.
 */
#include "engine/display/testing/DisplayTestSupport.h"

#include <stdexcept>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/DirectXRegistry.h"
#include "engine/display/MSWindowBase.h"
#include "engine/input/DirectInput.h"
#include "engine/input/InputDispatch.h"
#include "engine/input/InputState.h"
#include "engine/platform/Application.h"
#include "engine/platform/DebugLog.h"
#include "engine/platform/Scheduler.h"
#include "host/Cursor.h"
#include "host/DebugOutput.h"
#include "host/DirectDraw.h"
#include "host/DirectInput.h"
#include "host/Messages.h"
#include "host/Process.h"
#include "host/Time.h"
#include "host/Window.h"

namespace {

constexpr std::uint64_t kClockStartMicros = 1'000'000;

[[noreturn]] void ThrowProcessEnded(int code) {
    throw CProcessEnded{code};
}

// Thrown to unwind out of WinMain; it has no base class, so handlers for std::exception do not
// catch it.
struct CEnteredProgram {};

[[noreturn]] void LeaveAtInit(CApplication&) {
    throw CEnteredProgram{};
}

// The window shows with the command WinMain was given: enter WinMain as the program does and
// leave it at the init hook.
void EnterLikeTheProgram() {
    SetInitHook(CCallback<CApplication>(&LeaveAtInit));
    char noArguments[] = "";
    try {
        WinMain(HostGetInstance(), nullptr, noArguments, SW_SHOWNORMAL);
    } catch (const CEnteredProgram&) {
    }
    // The hook is emptied so that a later WinMain in the same test does not leave at once.
    SetInitHook(CCallback<CApplication>());
}

void ResetHost() {
    HostResetWindows();
    HostResetMessages();
    HostResetDirectDraw();
    HostResetDirectInput();
    HostResetCursor();
}

void ResetEngine() {
    CTask& task = WindowTask();
    task.Stop();
    task.m_tickCallback = CCallback<CTask>();
    DirectInputReleaseAll();
    DirectXRegistryReset();
    ResetInputState();
    RestoreListener = CCallback<CDirectDrawWindow>();
    DisplayChangeListener = CCallback<CDirectDrawWindow>();
    WindowMessageCallback = nullptr;
    SetCheckDisplayScreenSize(kDefaultScreenWidth, kDefaultScreenHeight);
    SchedulerReset();
}

} // namespace

CDisplayTestScope::CDisplayTestScope(std::unique_ptr<CDisplayBackend> backend) {
    if (!backend) {
        auto headless = std::make_unique<CHeadlessDisplay>();
        // Taken before the move, since the unique_ptr is empty afterwards; set only when no
        // backend was passed in.
        m_headless = headless.get();
        backend = std::move(headless);
    }
    m_backend = backend.get();
    m_previous = HostInstallDisplay(std::move(backend));
    ResetHost();
    HostUseVirtualClock(true);
    HostSetVirtualClock(kClockStartMicros);
    SetProcessExitFunction(&ThrowProcessEnded);
    ResetEngine();
    EnterLikeTheProgram();
}

CDisplayTestScope::~CDisplayTestScope() {
    // The engine lets go of its devices and window task before the host state is reset; the
    // earlier display returns last.
    ResetEngine();
    ResetHost();
    SetProcessExitFunction(nullptr);
    HostUseVirtualClock(false);
    HostInstallDisplay(std::move(m_previous));
}

void OpenGameWindow(CDirectDrawWindow& window, std::uint32_t flags, int width, int height) {
    // The wanted size must be set before CheckDisplay runs; ResetEngine later restores the
    // defaults.
    SetCheckDisplayScreenSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    if (!CheckDisplay("display"))
        throw std::runtime_error("no display driver");
    CPixelFormat format;
    format.FromId(PixelFormatId::R5G6B5);
    CPixelFormat depth;
    depth.FromId(PixelFormatId::D16);
    window.Open(width, height, format, flags, depth, kTestWindowClass);
}

CLogCapture::CLogCapture() {
    // The sink holds this object's address, so it must be removed before the object dies, which
    // the destructor does.
    HostSetDebugOutputSink([this](const std::string& text) {
        std::string line = text;
        // Strips all trailing line ends: "lost\r\n" is stored as "lost".
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        m_lines.push_back(line);
    });
    DebugLogOpen(nullptr, false, true);
    // Drops whatever opening the log wrote itself.
    m_lines.clear();
}

CLogCapture::~CLogCapture() {
    DebugLogOpen(nullptr, false, false);
    HostSetDebugOutputSink({});
}

// Searching from position 0 matches only at a line's start, and the break keeps a line that fits
// two prefixes from being added twice: with "a" and "ab", "abc" appears once.
std::vector<std::string> CLogCapture::LinesStartingWith(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const std::string& line : m_lines)
        for (const std::string& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
                break;
            }
    return out;
}
