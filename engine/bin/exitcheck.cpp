// exitcheck: ends the program the way the game ends it, with its window open.
//
//   exitcheck windowed|fullscreen
//
// The window and a font live in a static object built before anything of the engine and the host;
// the init hook opens the window and calls ExitProgram(0), which ends the process with the runtime's
// normal exit. Static destructors then release the window, the input devices, the
// DirectX registry and the font after the host state they use: the exit code must be 0.
#include <cstdio>
#include <cstring>
#include <exception>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/DirectXRegistry.h"
#include "engine/platform/Application.h"
#include "host/Gdi.h"
#include "host/Process.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kShowDefault = 10;
constexpr std::uint32_t kFullScreen = kOpenFullScreen | kOpenSharedMouse;

struct CGameLikeObject {
    CDirectDrawWindow window;
    HFONT font = nullptr;
    ~CGameLikeObject() {
        if (font)
            DeleteObject(font);
    }
};

CGameLikeObject& Game() {
    static CGameLikeObject game;
    return game;
}

// Built by this unit's static initialiser, before the engine's and the host's static objects, and so
// destroyed after them: its window is still current when the DirectX registry's last reference goes.
[[maybe_unused]] const bool gBuiltFirst = (Game(), true);

std::uint32_t gOpenFlags = 0;

void OpenAndEnd(CApplication&) {
    SetCheckDisplayScreenSize(kWidth, kHeight);
    if (!CheckDisplay("display")) {
        std::fprintf(stderr, "exitcheck: no display driver\n");
        ExitProgram(kExitFailure);
    }
    CPixelFormat format;
    format.FromId(PixelFormatId::R5G6B5);
    CPixelFormat depth;
    depth.FromId(PixelFormatId::D16);
    Game().window.Open(kWidth, kHeight, format, gOpenFlags, depth, "Belvarenne");
    Game().font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, VARIABLE_PITCH, "Times New Roman");
    ExitProgram(kExitSuccess);
}

void OnError(std::exception& e) {
    std::fprintf(stderr, "exitcheck: %s\n", e.what());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "windowed") != 0 && std::strcmp(argv[1], "fullscreen") != 0)) {
        std::fprintf(stderr, "usage: exitcheck windowed|fullscreen\n");
        return 2;
    }
    gOpenFlags = std::strcmp(argv[1], "fullscreen") == 0 ? kFullScreen : 0;
    HostSetCommandLine(argc, argv);
    RegisterMainHooks(&OpenAndEnd, nullptr, &OnError);
    char noArguments[] = "";
    return WinMain(HostGetInstance(), nullptr, noArguments, kShowDefault);
}
