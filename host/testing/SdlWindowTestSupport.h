// Helpers for tests that open a real window through SDL under a virtual X server.
#pragma once

#include <SDL.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// System libraries that SDL loads for a window (input methods, desktop bus, image loaders) keep a
// few allocations in modules unloaded before exit, where no suppression can name them. The leak
// check is off while a real window is open; the headless tests cover the program's own allocations.
struct CSystemLibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
    CSystemLibraryAllocations() {
        __lsan_disable();
    }
    ~CSystemLibraryAllocations() {
        __lsan_enable();
    }
#endif
};

// Xvfb has no graphics hardware: windows draw with the software renderer, and their frame buffer is
// the X server's shared memory rather than a GL texture. Nothing loads the GL driver, whose
// thread-local blocks the leak checker's exit scan cannot always read.
inline void UseSoftwareWindows() {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// An event filter for SDL_SetEventFilter. Tests running at once share one X server, where a window
// that opens over the pointer takes the focus from the others: the focus is the desktop's, not the
// test's, and stays with this program.
inline int KeepTheFocus(void*, SDL_Event* event) {
    return !(event->type == SDL_WINDOWEVENT && (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                                                event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED));
}

#include <cstdint>
#include <memory>
#include <vector>

#include "host/backend/sdl/SdlDisplay.h"

// A real window's display for a test under a virtual X server: software windows
// (UseSoftwareWindows) and the focus kept (KeepTheFocus). Null when no
// window can be made; SDL_GetError says why.
std::unique_ptr<CSdlDisplay> OpenTestSdlDisplay();

// What the X server really shows, which can differ from what SDL believes of its window (a
// full-screen request that no window manager carries out leaves the window at its old size).
struct CXScreen {
    int width = 0;
    int height = 0;
    // 0xRRGGBB, row by row.
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};
// The window's place and size on the screen; false when the X server cannot be asked.
bool ReadXWindowRect(SDL_Window* window, SDL_Rect& rect);
// The whole screen; false when the X server cannot be asked.
bool ReadXScreen(SDL_Window* window, CXScreen& screen);
