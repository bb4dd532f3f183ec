// The SDL2 display: one window that shows the primary surface through a streaming texture (scaled
// and letterboxed to a desktop-sized window in full-screen), SDL's events turned into the host's
// (keys through our own scancode table), and SDL's dialog answering MessageBoxA.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/DisplayBackend.h"
#include "host/MessageBox.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class CSdlDisplay final : public CDisplayBackend {
public:
    // Null when SDL's video cannot start (no display).
    static std::unique_ptr<CSdlDisplay> Create();
    ~CSdlDisplay() override;
    CSdlDisplay(const CSdlDisplay&) = delete;
    CSdlDisplay& operator=(const CSdlDisplay&) = delete;

    const CDisplayCapabilities& Capabilities() const override { return m_capabilities; }
    void ShowWindow(bool shown, int clientWidth, int clientHeight) override;
    void SetTitle(const std::string& title) override;
    void Present(const CPresentedFrame& frame) override;
    void PumpEvents(CDisplayEvents& events) override;
    bool WaitEvents() override;
    void SetCursorVisible(bool visible) override;
    void SetMouseCaptured(bool captured) override;

    // Draws the last frame again and reads what the window shows, as 0xRRGGBB pixels (tests).
    bool ReadPixels(std::vector<std::uint32_t>& pixels, int& width, int& height);
    SDL_Window* Window() const { return m_window; }
    bool FullScreen() const { return m_fullScreen; }

private:
    CSdlDisplay();
    void Draw();
    int ShowMessageBox(const std::string& text, const std::string& caption, UINT type);

    CDisplayCapabilities m_capabilities;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    std::uint32_t m_textureFormat = 0;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    bool m_fullScreen = false;
    std::string m_title;
    bool m_ownsResponder = false;
};
