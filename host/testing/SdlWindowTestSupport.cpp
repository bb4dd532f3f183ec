/*
 * Asks the X server directly about a window and the screen, so a test can compare them with what
 * the program meant to show. Both readers get the X connection and window handle from SDL through
 * one helper, which also lets pending requests finish first. The display opener sets the software
 * drawing hints, creates the display and then installs the focus filter.
 */
#include "host/testing/SdlWindowTestSupport.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

bool XWindowOf(SDL_Window* window, Display*& display, Window& handle) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller's SDL version in the structure before the call, and
    // fails without it.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    handle = info.info.x11.window;
    // Waits until the server has handled the requests already sent on this connection, so a move
    // or resize among them shows in the answers that follow.
    XSync(display, False);
    return true;
}

} // namespace

bool ReadXWindowRect(SDL_Window* window, SDL_Rect& rect) {
    Display* display = nullptr;
    Window handle = 0;
    if (!XWindowOf(window, display, handle))
        return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, handle, &attributes))
        return false;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent window, which may be a window
    // manager's frame; translating the window's own origin to the root gives screen coordinates.
    if (!XTranslateCoordinates(display, handle, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return false;
    rect = {x, y, attributes.width, attributes.height};
    return true;
}

bool ReadXScreen(SDL_Window* window, CXScreen& screen) {
    Display* display = nullptr;
    Window handle = 0;
    if (!XWindowOf(window, display, handle))
        return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, root, &attributes))
        return false;
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    screen.width = attributes.width;
    screen.height = attributes.height;
    screen.pixels.resize(static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height));
    const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
        // An empty mask has no set bit, so the loop below would never find one to stop at.
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        // Scales a channel of any width to 0..255: with mask 0xF800 the shift is 11 and the
        // maximum 31, so a channel value of 16 becomes 16 * 255 / 31 = 131.
        const unsigned long max = mask >> shift;
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            screen.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                          static_cast<std::size_t>(x)] = channel(p, image->red_mask) << 16 |
                                                         channel(p, image->green_mask) << 8 |
                                                         channel(p, image->blue_mask);
        }
    // The image from XGetImage belongs to the caller; this frees its pixel data too.
    XDestroyImage(image);
    return true;
}

std::unique_ptr<CSdlDisplay> OpenTestSdlDisplay() {
    UseSoftwareWindows();
    std::unique_ptr<CSdlDisplay> display = CSdlDisplay::Create();
    if (display)
        SDL_SetEventFilter(&KeepTheFocus, nullptr);
    return display;
}
