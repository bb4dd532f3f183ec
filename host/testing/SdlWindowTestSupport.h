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

// An event filter for SDL_SetEventFilter. Tests running at once share one X server, where a window
// that opens over the pointer takes the focus from the others: the focus is the desktop's, not the
// test's, and stays with this program.
inline int KeepTheFocus(void*, SDL_Event* event) {
    return !(event->type == SDL_WINDOWEVENT && (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                                                event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED));
}
