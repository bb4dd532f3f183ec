// Test helpers for the display and input layer: a scope that starts a test of windows, surfaces and
// input from nothing and releases everything afterwards, and the process end caught as an object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/DisplayBackend.h"
#include "host/backend/headless/HeadlessDisplay.h"

// Thrown by the process end of these tests; not a std::exception, so it leaves the run frame.
struct CProcessEnded {
    int code;
};

// For the length of a test: the given backend (a fresh headless display by default) with the host's
// windows, messages, display and devices reset; a virtual clock; the process end thrown as
// CProcessEnded; the show command a program started normally gets; the DirectX registry, DirectInput,
// the input state, the listeners and the window task started afresh. Afterwards all of it is released
// and the previous backend returns. Windows made in the test must be gone before the scope ends.
class CDisplayTestScope {
public:
    explicit CDisplayTestScope(std::unique_ptr<CDisplayBackend> backend = nullptr);
    ~CDisplayTestScope();
    CDisplayTestScope(const CDisplayTestScope&) = delete;
    CDisplayTestScope& operator=(const CDisplayTestScope&) = delete;

    // Null when another backend was given.
    CHeadlessDisplay* Headless() { return m_headless; }
    CDisplayBackend& Backend() { return *m_backend; }

private:
    CHeadlessDisplay* m_headless = nullptr;
    CDisplayBackend* m_backend = nullptr;
    std::unique_ptr<CDisplayBackend> m_previous;
};

class CDirectDrawWindow;

// The class name (and title) of the test windows.
inline constexpr const char kTestWindowClass[] = "Belvarenne";

// As the game opens its window: the display check with the driver "display", then Open in r5g6b5.
void OpenGameWindow(CDirectDrawWindow& window, std::uint32_t flags, int width = 800, int height = 600);

// Collects the debug log's lines while it lives (the log writes to the debugger output only).
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;
    // Lines written since construction, without their line ends.
    const std::vector<std::string>& Lines() const { return m_lines; }
    // Only the lines that start with one of the prefixes.
    std::vector<std::string> LinesStartingWith(const std::vector<std::string>& prefixes) const;

private:
    std::vector<std::string> m_lines;
};
