// Creation and destruction of the game: everything Create builds in its fixed order and Destroy takes
// down again, the main window's (re)opening, the screen clear, the cursor slots and the quit request.
#include <sys/stat.h>

#include <new>
#include <string>

#include "engine/display/DirectXRegistry.h"
#include "engine/platform/Application.h"
#include "engine/platform/DebugLog.h"
#include "game/core/Game.h"
#include "game/core/GameCinematics.h"
#include "host/Cursor.h"
#include "host/DebugOutput.h"
#include "host/FilePath.h"
#include "host/MessageBox.h"
#include "host/Messages.h"
#include "media/sound/GameSound.h"
#include "media/sound/SoundManager.h"
#include "scene/base/ReleaseList.h"
#include "scene/effects/ColorFilter.h"
#include "scene/effects/Fader.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Level.h"
#include "scene/video/VideoPlayer.h"

namespace {

// Windows-1252 texts, as every game text.
constexpr const char* kErrorFileManager = "Erreur ( CGame \\ Create ) : Erreur cr\xE9"
                                          "ation file manager !";
constexpr const char* kErrorStrings = "Erreur ( CGame \\ Create ) : Erreur creation gestionnaire de string !";
constexpr const char* kErrorSecondGame = "Erreur ( CGame \\ Create ) : Erreur l'objet game ne peut \xEA"
                                         "tre instancier qu'une fois !";
constexpr const char* kErrorFaderAllocation = "Erreur ( CGame \\ Create ) : Erreur allocation fader !";
constexpr const char* kErrorWindow = "Erreur ( CGame \\ Create ) : Erreur creation fenetre !";
constexpr const char* kErrorPixelFormat = "Erreur ( CGame \\ Create ) : Erreur pixel format invalide. !";
constexpr const char* kErrorFaderCreation = "Erreur ( CGame \\ Create ) : Erreur cr\xE9"
                                            "ation fader impossible. !";
constexpr const char* kErrorFonts = "Erreur ( CGame \\ Create ) : Erreur creation gestionnaire de font. !";
constexpr const char* kErrorSound =
    "Erreur ( CGame \\ Create ) : Erreur initialisation SoundManager ( static ) !";
constexpr const char* kErrorSaveAllocation = "Erreur ( CGame \\ Create ) : Erreur allocation sauvegarde !";
constexpr const char* kErrorSaveCreation = "Erreur ( CGame \\ Create ) : Erreur creation sauvegarde !";
constexpr const char* kErrorDialogs =
    "Erreur ( CGame \\ Create ) : Erreur creation gestionnaire de dialogue !";
constexpr const char* kErrorInterface = "Erreur ( CGame \\ Create ) : Erreur allocation interface !";
constexpr const char* kErrorScripts = "Erreur ( CGame \\ Create ) : Erreur creation script manager. !";

constexpr const char* kInstallListName = "\\Install.ins";
constexpr const char* kDevelopmentInstallList = "Data\\FileListe\\Install.ins";
constexpr const char* kStringFile = "Data\\Database\\Q4.bin";
constexpr const char* kDialogFile = "Data\\Base Zq\\Dialog.bin";
constexpr const char* kMainScript = "Data\\Script\\Global.scp";
constexpr const char* kInterfaceScript = "Data\\Interface\\Inventaire\\Interface.scp";
constexpr const char* kFontFace = "Times New Roman";
constexpr int kFontSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};
constexpr int kBarHeightDvd = 130;
constexpr int kBarHeightCd = 100;
constexpr const char* kDisplayDriver = "display";
constexpr const char* kTitleFullScreen = "Belvarenne 2 ( developpement )...";
constexpr const char* kTitleWindowed = "Vendral - Tarn R&D";
constexpr std::uint32_t kOpenFlagsFullScreen = 5;
constexpr int kIconResource = 101;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;

// The step's line goes to the log, and to the error output so that a failed start is seen.
bool Fail(const char* line) {
    DebugLogWrite(line);
    HostErrorLine(line);
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// The file manager's failure alone does not say what to mend: the ini key, the folder it names, or
// the install list in it.
void CGame::ReportInstallListFailure(const std::string& installList) const {
    std::string line;
    if (developmentMode)
        line = "Erreur ( CGame \\ Create ) : Liste d'installation " + installList + " illisible !";
    else if (rootPath.empty())
        line = "Erreur ( CGame \\ Create ) : Cl\xE9 PATH de la section INSTALL absente ou vide dans " +
               iniPath + " !";
    else if (!IsFolder(HostMapPath(rootPath)))
        line = "Erreur ( CGame \\ Create ) : Le dossier " + rootPath + " (cl\xE9 PATH de " + iniPath +
               ") n'existe pas !";
    else
        line = "Erreur ( CGame \\ Create ) : Liste d'installation " + installList +
               " illisible (cl\xE9 PATH de " + iniPath + ") !";
    Fail(line.c_str());
}

bool CGame::Create() {
    startCancelled = false;
    destroyed = false;
    std::string installList = developmentMode ? kDevelopmentInstallList : rootPath + kInstallListName;
    if (!fileManager.LoadInstallList(installList.c_str())) {
        ReportInstallListFailure(installList);
        return Fail(kErrorFileManager);
    }

    fileManager.SetCdRequestCallback(&CGame::OnDiscChangeCallback, this);
    fileManager.SetCdPath(cdRoot);
    fileManager.SetRootPath(rootPath.c_str());

    if (!stringManager.Create(kStringFile))
        return Fail(kErrorStrings);

    if (!developmentMode) {
        while (!FindStartDisc()) {
            int answer = MessageBoxA(nullptr, stringManager.GetString(kStringInsertDisc1), kMessageCaption,
                                     MB_RETRYCANCEL | MB_ICONEXCLAMATION);
            if (answer != IDRETRY) {
                startCancelled = true;
                ExitGame();
                return false;
            }
        }
        // The scan may have found the disc in another drive than the one handed over above.
        fileManager.SetCdPath(cdRoot);
        fileManager.SetCurrentCd(currentDisc);
    }

    if (gameInstance)
        return Fail(kErrorSecondGame);
    gameInstance = this;

    try {
        fader = std::make_unique<CFader>();
    } catch (const std::bad_alloc&) {
        return Fail(kErrorFaderAllocation);
    }

    SetCursorPos(screenWidth / 2, screenHeight / 2);

    if (!CreateWindow())
        return Fail(kErrorWindow);

    std::uint32_t bits = CDirectDrawWindow::BackBuffer.format.bitsPerPixel;
    if (bits != 15 && bits != 16)
        return Fail(kErrorPixelFormat);
    // A 16-bit surface whose green takes five bits is the 15-bit mode.
    bool fifteenBits = bits == 15 || CDirectDrawWindow::BackBuffer.format.greenMask == 0x03E0;
    int mode = fifteenBits ? CFader::kFormat555 : CFader::kFormat565;

    if (!fader->Create(mode, screenWidth, screenHeight))
        return Fail(kErrorFaderCreation);

    gameTask.m_tickCallback = CCallback<CTask>(&CGame::OnIdle);
    gameTask.Start();

    KeyUpListener = CCallback<CInputEvent>(&CGame::OnKey);

    if (!fontManager.Create(kFontFace, static_cast<std::uint8_t>(std::size(kFontSizes)), kFontSizes, 0))
        return Fail(kErrorFonts);

    if (!InitGameSound(hwnd))
        return Fail(kErrorSound);

    try {
        saveManager = std::make_unique<CSaveManager>();
    } catch (const std::bad_alloc&) {
        return Fail(kErrorSaveAllocation);
    }
    if (!saveManager->Create(kSaveSlots, kThumbnailScale))
        return Fail(kErrorSaveCreation);

    if (!dialogManager.Create(kDialogFile))
        return Fail(kErrorDialogs);

    // Without a user interface there is no bar, and the game goes on without it.
    interfaceBar = MakeGameInterfaceBar();

    std::string mainScript = GetArgCount() > 1 ? GetArg(1) : std::string(kMainScript);
    if (!scriptManager.Init(mainScript.c_str()))
        return Fail(kErrorScripts);

    if (menu)
        menu->PauseSound("Music");

    if (interfaceBar && !interfaceBar->Create(dvdEdition ? kBarHeightDvd : kBarHeightCd, kInterfaceScript))
        return Fail(kErrorInterface);

    fader->Stop();
    created = true;
    return true;
}

void CGame::Destroy() {
    created = false;
    // A second Destroy (the destructor's, at the program's end) finds nothing to free and touches
    // nothing: the other static objects may be gone by then.
    if (destroyed)
        return;
    destroyed = true;
    // A cinematic's player and its decoder threads stop before anything they draw into goes.
    EndCinematicForExit(*this);
    CWarpItem::ReleaseFaces();
    // What the last frame let go of goes first, then the puzzle and the menu with what they drop.
    CReleaseList::Empty();
    puzzle.reset();
    ReleaseMenu();
    CReleaseList::Empty();
    if (saveManager) {
        saveManager->FreeBuffers();
        saveManager.reset();
    }
    fader.reset();
    DestroyMask();
    DestroyColorFilter();
    levelToDestroy.clear();
    DestroyPendingLevels();
    FreeCursors();
    if (cardDatabase)
        cardDatabase->Clear();
    stringManager.Destroy();
    scriptManager.DestroyAll();
    fontManager.Clear();
    fileManager.Reset();
    DestroyMessageBox();
    interfaceBar.reset();

    // Nothing stays in the embedded managers, so the order in which the program's static objects are
    // destroyed cannot matter: the dialogue index and the frame task go too, and the game stops
    // listening to the keyboard.
    dialogManager.Destroy();
    cardDatabase.reset();
    gameTask.Stop();
    gameTask.m_tickCallback = CCallback<CTask>();
    KeyUpListener = CCallback<CInputEvent>();
}

bool CGame::CreateWindow() {
    active = false;
    // In the 640x480 mode of the DVD layout the picture is drawn at 640x480 and stretched onto the
    // whole screen, so a window reopened meanwhile (Alt+Enter during a puzzle) keeps the screen's full
    // size: the scene draws 800x600 frames into its back buffer again once the mode is left.
    const int width =
        stretching ? static_cast<int>(stretchTargetRect.right - stretchTargetRect.left) : screenWidth;
    const int height =
        stretching ? static_cast<int>(stretchTargetRect.bottom - stretchTargetRect.top) : screenHeight;
    SetCheckDisplayScreenSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    if (!CheckDisplay(kDisplayDriver)) {
        // The game cannot start without a display: a failed start, not a normal end.
        ExitProgram(kExitFailure);
    }

    CPixelFormat format;
    format.FromId(PixelFormatId::R5G5B5);
    CPixelFormat depth;
    depth.Clear();
    try {
        window.Open(width, height, format, fullScreen ? kOpenFlagsFullScreen : 0, depth,
                    fullScreen ? kTitleFullScreen : kTitleWindowed);
    } catch (const std::exception& error) {
        DebugLogWrite(error.what());
        return false;
    }

    hwnd = window.GetHandle();
    hinstance = GetAppInstance();
    SetWindowTextA(hwnd, kTitleFullScreen);

    if (!previousWndProc) {
        previousWndProc = reinterpret_cast<WNDPROC>(GetWindowLongA(hwnd, GWL_WNDPROC));
        SetWindowLongA(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CGame::WndProc));
        SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | WS_SYSMENU);
        if (!fullScreen)
            SetClassLongA(hwnd, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_ARROW)));
        if (!icon) {
            icon = LoadIconA(hinstance, MAKEINTRESOURCEA(kIconResource));
            SetClassLongA(hwnd, GCL_HICON, reinterpret_cast<LONG_PTR>(icon));
            SetClassLongA(hwnd, GCL_HICONSM, reinterpret_cast<LONG_PTR>(icon));
        }
    }
    if (fullScreen)
        ::ShowCursor(FALSE);

    ClearScreen();
    ClearScreen();
    active = true;
    return true;
}

void CGame::ClearScreen() {
    window.Clear(CColor(kOpaqueBlack), false);
    window.Flip();
}

bool CGame::AllocCursor(int count) {
    FreeCursors();
    if (count < 0)
        return false;
    try {
        std::vector<std::unique_ptr<IGameCursor>> slots;
        slots.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<IGameCursor> cursor = MakeGameCursor();
            if (!cursor)
                return false;
            slots.push_back(std::move(cursor));
        }
        cursors = std::move(slots);
    } catch (const std::bad_alloc&) {
        return false;
    }
    cursorCount = count;
    return true;
}

void CGame::FreeCursors() {
    cursors.clear();
    cursorCount = 0;
}

bool CGame::SetCursor(int slot, const char* file) {
    if (slot < 0 || slot >= cursorCount || !cursors[static_cast<std::size_t>(slot)])
        return false;
    return cursors[static_cast<std::size_t>(slot)]->CreateSprite("Cursor", file, -1, &window, 0, 0, false);
}

void CGame::ExitGame() {
    PostQuitMessage(0);
}
