/*
 * Shows the host's frames in one SDL window and feeds SDL's input back to the host. Create starts
 * SDL's video and events, ShowWindow opens the window and its renderer on first use, and Present
 * uploads each frame into a texture that Draw scales onto the window. That texture outlives the
 * call, so an exposed window or a pixel read can be served without a new frame. PumpEvents
 * translates queued SDL events into calls on the host's event sink, and message boxes come in
 * through a responder that the constructor registers.
 */
#include "host/backend/sdl/SdlDisplay.h"

#include <SDL.h>

#include <algorithm>

#include "host/GdiCodePage.h"
#include "host/backend/sdl/SdlScancodes.h"

namespace {

// SDL counts the starts of each subsystem, so Create and the destructor must pass the same mask to
// stay balanced.
constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
// Windows counts wheel movement in units of 120 per notch, so two notches are reported as 240.
constexpr int kWheelNotch = 120;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// A 16-bit frame with a green mask of 0x07E0 has six green bits (565); with another mask it is
// taken as 555. Other depths than 16 and 32 give UNKNOWN, which makes Present drop the frame.
Uint32 TextureFormat(const CPresentedFrame& frame) {
    if (frame.bitsPerPixel == 16)
        return frame.greenMask == 0x07E0 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB555;
    if (frame.bitsPerPixel == 32)
        return SDL_PIXELFORMAT_RGB888;
    return SDL_PIXELFORMAT_UNKNOWN;
}

// The host's order is left, right, middle, whereas SDL numbers the middle button before the right
// one, so SDL's number cannot be used directly. PumpEvents ignores a button that gives -1.
int MouseButtonIndex(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    default:
        return -1;
    }
}

} // namespace

std::unique_ptr<CSdlDisplay> CSdlDisplay::Create() {
    if (SDL_InitSubSystem(kSubsystems) != 0)
        return nullptr;
    // The constructor is private, which rules out std::make_unique. An object exists only after a
    // successful start, so the destructor's quit has a start to match.
    return std::unique_ptr<CSdlDisplay>(new CSdlDisplay());
}

CSdlDisplay::CSdlDisplay() {
    SDL_DisplayMode desktop{};
    // SDL reports a refresh rate of 0 when it doesn't know it, and 60 stands in. If the query
    // fails, the desktop mode keeps its default value.
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        m_capabilities.desktop =
            HostMode565(desktop.w, desktop.h, desktop.refresh_rate ? desktop.refresh_rate : 60);
    SDL_Rect usable{};
    // SDL gives a position and a size, the work area holds edges: usable bounds of 0, 28, 1920,
    // 1052 become 0, 28, 1920, 1080. The fallback reads the desktop mode, so that must be filled
    // in first.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        m_capabilities.workArea = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    else
        m_capabilities.workArea = {0, 0, m_capabilities.desktop.width, m_capabilities.desktop.height};

    // The responder captures this object, so it must not stay registered after the object is gone.
    HostMessageBoxResponder previous =
        HostSetMessageBoxResponder([this](HWND, const std::string& text, const std::string& caption,
                                          UINT type) { return ShowMessageBox(text, caption, type); });
    // A responder installed before (a test's) keeps answering.
    if (previous)
        HostSetMessageBoxResponder(std::move(previous));
    else
        m_ownsResponder = true;
}

// The responder goes first because it points at this object. The texture belongs to the renderer
// and the renderer to the window, so they are destroyed in that order, before SDL itself is shut
// down.
CSdlDisplay::~CSdlDisplay() {
    if (m_ownsResponder)
        HostSetMessageBoxResponder({});
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_window)
        SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(kSubsystems);
}

// Hiding keeps the window, renderer and texture, so showing it again continues with the same ones.
// A width or height of zero or less falls back to the default size.
void CSdlDisplay::ShowWindow(bool shown, int clientWidth, int clientHeight) {
    if (!shown) {
        if (m_window)
            SDL_HideWindow(m_window);
        return;
    }
    int w = clientWidth > 0 ? clientWidth : kDefaultWidth;
    int h = clientHeight > 0 ? clientHeight : kDefaultHeight;
    if (!m_window) {
        m_window = SDL_CreateWindow(HostWindows1252ToUtf8(m_title).c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
        if (!m_window)
            return;
        // If no renderer with vertical sync can be had, the software one is tried. If both fail,
        // the window stays without a renderer and Present, Draw and ReadPixels return early.
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!m_renderer)
            m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        Draw();
        return;
    }
    // In full screen the window covers the display, so the client size is not applied.
    if (!m_fullScreen)
        SDL_SetWindowSize(m_window, w, h);
    SDL_ShowWindow(m_window);
}

void CSdlDisplay::SetTitle(const std::string& title) {
    // Kept even without a window, because ShowWindow creates the window with this title. The text
    // is in Windows-1252, while SDL expects UTF-8.
    m_title = title;
    if (m_window)
        SDL_SetWindowTitle(m_window, HostWindows1252ToUtf8(title).c_str());
}

void CSdlDisplay::Present(const CPresentedFrame& frame) {
    Uint32 format = TextureFormat(frame);
    if (!m_window || !m_renderer || format == SDL_PIXELFORMAT_UNKNOWN || frame.width <= 0 ||
        frame.height <= 0)
        return;
    if (frame.fullScreen != m_fullScreen) {
        if (frame.fullScreen) {
            // The window covers its display before it asks for the full screen: without a window
            // manager to carry the request out, the window would keep its size while SDL draws for
            // the display's.
            SDL_Rect bounds{};
            // The display index is negative on failure; display 0 is used then.
            if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(m_window)), &bounds) == 0) {
                SDL_SetWindowPosition(m_window, bounds.x, bounds.y);
                SDL_SetWindowSize(m_window, bounds.w, bounds.h);
            }
        }
        // This mode keeps the desktop's resolution instead of switching it, so Draw has to scale
        // the frame.
        SDL_SetWindowFullscreen(m_window, frame.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        m_fullScreen = frame.fullScreen;
    }
    if (!m_fullScreen) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        if (w != frame.width || h != frame.height)
            SDL_SetWindowSize(m_window, frame.width, frame.height);
    }
    // The texture is reused while format and size stay the same. If creation fails, the null
    // texture makes the next Present try again.
    if (!m_texture || format != m_textureFormat || frame.width != m_textureWidth ||
        frame.height != m_textureHeight) {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        m_texture =
            SDL_CreateTexture(m_renderer, format, SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        m_textureFormat = format;
        m_textureWidth = frame.width;
        m_textureHeight = frame.height;
        if (!m_texture)
            return;
    }
    SDL_UpdateTexture(m_texture, nullptr, frame.pixels, frame.pitchBytes);
    Draw();
    SDL_RenderPresent(m_renderer);
}

// The frame scaled to the window, keeping its shape, on black.
void CSdlDisplay::Draw() {
    if (!m_renderer)
        return;
    // Clearing covers the whole target, which also paints the bars beside the image black. Callers
    // present the result themselves.
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    if (!m_texture)
        return;
    int outW = 0;
    int outH = 0;
    SDL_GetRendererOutputSize(m_renderer, &outW, &outH);
    if (outW <= 0 || outH <= 0)
        return;
    // The smaller ratio makes the whole frame fit: 640x480 on 1920x1080 gives min(3, 2.25), so
    // 1440x1080 with bars 240 wide at the left and right.
    double scale =
        std::min(static_cast<double>(outW) / m_textureWidth, static_cast<double>(outH) / m_textureHeight);
    int w = std::max(1, static_cast<int>(m_textureWidth * scale));
    int h = std::max(1, static_cast<int>(m_textureHeight * scale));
    SDL_Rect dest{(outW - w) / 2, (outH - h) / 2, w, h};
    SDL_RenderCopy(m_renderer, m_texture, nullptr, &dest);
}

bool CSdlDisplay::ReadPixels(std::vector<std::uint32_t>& pixels, int& width, int& height) {
    if (!m_renderer || !m_texture)
        return false;
    // Drawing again is needed because the back buffer's content is undefined after a present, and
    // the read must come before the next one.
    Draw();
    if (SDL_GetRendererOutputSize(m_renderer, &width, &height) != 0 || width <= 0 || height <= 0)
        return false;
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    SDL_Rect all{0, 0, width, height};
    bool ok = SDL_RenderReadPixels(m_renderer, &all, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4) == 0;
    SDL_RenderPresent(m_renderer);
    // The top byte of this format carries no colour, so it is cleared to let callers compare with
    // plain 0xRRGGBB values.
    for (std::uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return ok;
}

void CSdlDisplay::PumpEvents(CDisplayEvents& events) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // The keyboard device reports changes, not the typematic repeat.
            if (!e.key.repeat)
                if (BYTE dik = HostDikFromSdlScancode(e.key.keysym.scancode))
                    events.Key(dik, e.type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEMOTION:
            events.MouseMotion(e.motion.xrel, e.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (int button = MouseButtonIndex(e.button.button); button >= 0)
                events.MouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports the opposite sign, and negating it gives both settings the
            // same direction.
            int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (notches)
                events.MouseWheel(notches * kWheelNotch);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                events.Focus(true);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                events.Focus(false);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                events.CloseRequest();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                Draw();
                if (m_renderer)
                    SDL_RenderPresent(m_renderer);
                events.Exposed();
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                events.Minimised(true);
                break;
            case SDL_WINDOWEVENT_RESTORED:
                events.Minimised(false);
                break;
            default:
                break;
            }
            break;
        // SDL can also post this after its last window is asked to close, so one close may request
        // twice.
        case SDL_QUIT:
            events.CloseRequest();
            break;
        default:
            break;
        }
    }
}

bool CSdlDisplay::WaitEvents() {
    // With a null argument SDL leaves the event in the queue, where PumpEvents then finds it.
    return SDL_WaitEvent(nullptr) == 1;
}

void CSdlDisplay::SetCursorVisible(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void CSdlDisplay::SetMouseCaptured(bool captured) {
    // Relative mode keeps reporting motion when the cursor would be stopped by a screen edge,
    // which suits the relative deltas PumpEvents passes on.
    SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
}

int CSdlDisplay::ShowMessageBox(const std::string& text, const std::string& caption, UINT type) {
    struct CButton {
        int id;
        const char* label;
    };
    std::vector<CButton> buttons;
    // The low four bits of the type choose the buttons and the next four the icon: MB_YESNO |
    // MB_ICONWARNING is 0x34, giving Yes and No with the warning icon.
    switch (type & 0xF) {
    case MB_OKCANCEL:
        buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_YESNO:
        buttons = {{IDYES, "Yes"}, {IDNO, "No"}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
        break;
    default:
        buttons = {{IDOK, "OK"}};
        break;
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        Uint32 flags = 0;
        if (i == 0)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape picks Cancel, or the only button there is. Yes/No and Abort/Retry/Ignore have no
        // such button.
        if (buttons[i].id == IDCANCEL || buttons.size() == 1)
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({flags, buttons[i].id, buttons[i].label});
    }
    Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
    switch (type & 0xF0) {
    case MB_ICONERROR:
        kind = SDL_MESSAGEBOX_ERROR;
        break;
    case MB_ICONWARNING:
        kind = SDL_MESSAGEBOX_WARNING;
        break;
    default:
        break;
    }
    // The box below holds bare pointers into these strings, so they need names that live until the
    // dialog returns.
    std::string utf8Text = HostWindows1252ToUtf8(text);
    std::string utf8Caption = HostWindows1252ToUtf8(caption);
    SDL_MessageBoxData box{kind | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                           m_window,
                           utf8Caption.c_str(),
                           utf8Text.c_str(),
                           static_cast<int>(data.size()),
                           data.data(),
                           nullptr};
    int chosen = -1;
    // A failed dialog, or one closed without a choice, gets the host's default answer. Otherwise
    // the result is already a Windows ID, since the buttons were given those IDs.
    if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen < 0)
        return HostDefaultMessageBoxAnswer(type);
    return chosen;
}
