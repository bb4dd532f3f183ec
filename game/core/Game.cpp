// The game object: its construction (log, ini file, data-disc drive, item types), the data-disc
// markers and prompts, the run frame's hooks, the accessors and the scoped game of the tests.
#include "game/core/Game.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/platform/Application.h"
#include "engine/platform/DebugLog.h"
#include "game/core/GameSceneServices.h"
#include "game/script/ScriptAdapters.h"
#include "game/script/ScriptObjects.h"
#include "host/CRuntime.h"
#include "host/DebugOutput.h"
#include "host/Drives.h"
#include "host/FilePath.h"
#include "host/MessageBox.h"
#include "host/Process.h"
#include "host/Profile.h"
#include "host/Time.h"
#include "media/files/GameServices.h"
#include "media/sound/GameSound.h"
#include "media/sound/SoundManager.h"
#include "scene/base/ReleaseList.h"
#include "scene/effects/ColorFilter.h"
#include "scene/effects/Fader.h"
#include "scene/items/SpwItem.h"
#include "scene/items/ViewItem.h"
#include "scene/items/WarpItem.h"
#include "scene/items/ZoneItem.h"
#include "scene/level/Level.h"
#include "scene/video/VideoPlayer.h"

namespace {

constexpr const char* kLogFile = "Report.log";
// Windows-1252 text, as every game text.
constexpr const char* kLogOpenFailed = "Erreur ( Vendral \\ OnInitialize ) : Cr\xE9"
                                       "ation log impossible.";
constexpr const char* kSectionInstall = "INSTALL";
constexpr const char* kKeyPath = "PATH";
constexpr const char* kKeyLanguage = "LANGUAGE";
constexpr int kIniBufferSize = 260;
constexpr const char* kDvdMarker = "%sdvd%d";
constexpr const char* kCdMarker = "%scd%d";
// The drive given to the install root when no drive table is set.
constexpr char kFirstDiscLetter = 'D';
constexpr const char* kDrivesVariable = "BELVARENNE_DRIVES";

CGame* gTestGame = nullptr;

constexpr const char* kErrorMenu = "Erreur ( CGame \\ CreateMenu ) : Erreur creation menu !";

void Fail(const char* line) {
    DebugLogWrite(line);
    HostErrorLine(line);
}

int DiscPromptString(int disc) {
    return disc == 1 ? CGame::kStringInsertDisc1 : CGame::kStringInsertDisc2;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

CGame* CGame::gameInstance = nullptr;
bool CGame::discPromptActive = false;

// What the game installs into the lower layers while it lives.
struct CGame::Services {
    explicit Services(CGame& game) : scene(game), scripts(game.scriptManager), sounds(game.scriptManager) {}
    CGameSceneServices scene;
    CSceneScriptsAdapter scripts;
    CSoundScriptAdapter sounds;
};

CGame::CGame(const CGameSettings& settings)
    : fullScreen(settings.fullScreen), dvdEdition(settings.dvdEdition),
      developmentMode(settings.developmentMode), scanDrives(settings.scanDrives),
      dataOnFixedDrives(settings.dataOnFixedDrives) {
    if (!dvdEdition) {
        screenWidth = 640;
        screenHeight = 480;
    }
    stretchTargetRect = RECT{0, 0, screenWidth, screenHeight};
    timer.Reset();

    if (!DebugLogOpen(kLogFile, true, true))
        DebugLogWrite(kLogOpenFailed);
    ReadIni();
    DebugLogWrite(("Root : " + rootPath).c_str());
    ChooseDiscDrive();
    DebugLogWrite((std::string("CD : ") + cdRoot).c_str());

    services = std::make_unique<Services>(*this);
    InstallServices();
    RegisterSceneItemTypes();
    HostSrand(static_cast<unsigned int>(std::time(nullptr)));
}

CGame::~CGame() {
    if (gameInstance == this)
        gameInstance = nullptr;
    Destroy();
    UninstallServices();
}

void CGame::ReadIni() {
    char buffer[kIniBufferSize] = {};
    GetWindowsDirectoryA(buffer, sizeof buffer);
    iniPath = std::string(buffer) + "\\" + kIniFileName;

    if (developmentMode) {
        buffer[0] = '\0';
        GetCurrentDirectoryA(sizeof buffer, buffer);
        rootPath = buffer;
    } else {
        buffer[0] = '\0';
        GetPrivateProfileStringA(kSectionInstall, kKeyPath, "", buffer, sizeof buffer, iniPath.c_str());
        rootPath = buffer;
    }
    buffer[0] = '\0';
    GetPrivateProfileStringA(kSectionInstall, kKeyLanguage, "", buffer, sizeof buffer, iniPath.c_str());
    language = buffer;
}

void CGame::ChooseDiscDrive() {
    // Without a drive table the install root is the one data disc: a copy of the disc on the hard
    // disk then just works. It becomes a CD-ROM drive under the first free letter.
    if (!developmentMode && !std::getenv(kDrivesVariable)) {
        std::string root = HostMapPath(rootPath);
        auto drives = HostDrives();
        bool entered = false;
        for (const auto& [letter, folder] : drives)
            entered = entered || folder == root;
        if (IsDirectory(root) && !entered) {
            for (char letter = kFirstDiscLetter; letter <= 'Z'; ++letter) {
                bool taken = false;
                for (const auto& [l, folder] : drives)
                    taken = taken || l == letter;
                if (!taken) {
                    HostAddDrive(letter, root);
                    break;
                }
            }
        }
    }

    if (dvdEdition) {
        if (scanDrives) {
            if (FindDataDisc(0))
                currentDisc = 0;
        } else if (HasDiscMarker(cdRoot, 0, true)) {
            currentDisc = 0;
        }
        return;
    }
    cdRoot[0] = 'C';
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        char root[4] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) == DRIVE_CDROM) {
            cdRoot[0] = letter;
            break;
        }
    }
}

bool CGame::HasDiscMarker(const char* root, int disc, bool cdMarker) const {
    char name[64];
    std::snprintf(name, sizeof name, cdMarker ? kCdMarker : kDvdMarker, root, disc);
    std::string path = HostMapPath(name);
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool CGame::FindDataDisc(int disc) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        char root[4] = {letter, ':', '\\', '\0'};
        bool cdrom = GetDriveTypeA(root) == DRIVE_CDROM;
        if (cdrom == dataOnFixedDrives)
            continue;
        cdRoot[0] = letter;
        if (HasDiscMarker(cdRoot, disc, !dvdEdition))
            return true;
    }
    return false;
}

bool CGame::TestDisc(int disc) {
    if (scanDrives)
        return FindDataDisc(disc);
    return HasDiscMarker(cdRoot, disc, true);
}

bool CGame::FindStartDisc() {
    if (TestDisc(1)) {
        currentDisc = 1;
        return true;
    }
    if (TestDisc(2)) {
        currentDisc = 2;
        return true;
    }
    return false;
}

void CGame::OnDiscChangeCallback(int discIndex, void* game) {
    OnDiscChange(discIndex, static_cast<CGame*>(game));
}

void CGame::OnDiscChange(int discIndex, CGame* game) {
    if (!game || game->developmentMode)
        return;
    const int wanted = discIndex + 1;
    if (game->scanDrives) {
        if (game->FindDataDisc(wanted)) {
            game->currentDisc = static_cast<std::int8_t>(wanted);
            // The disc may sit in another drive than before: the archives are looked for there.
            game->fileManager.SetCdPath(game->cdRoot);
            return;
        }
    } else if (game->currentDisc == wanted) {
        return;
    }

    if (discPromptActive) {
        if (game->requestedDisc != wanted)
            game->requestedDisc = static_cast<std::uint8_t>(wanted);
        if (game->messageBox)
            game->messageBox->SetText(game->stringManager.GetString(DiscPromptString(wanted)));
        return;
    }

    if (game->window.GetHandle()) {
        game->RunInGameDiscPrompt(wanted);
    } else {
        // The start-up prompt: Retry looks again, Cancel gives up and the open fails.
        while (game->currentDisc != wanted) {
            const char* text = game->stringManager.GetString(DiscPromptString(wanted));
            int answer = MessageBoxA(nullptr, text, kMessageCaption, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
            if (answer != IDRETRY)
                return;
            if (game->TestDisc(wanted))
                game->currentDisc = static_cast<std::int8_t>(wanted);
        }
    }
    if (game->currentDisc != wanted)
        return;
    game->fileManager.SetCdPath(game->cdRoot);
    game->fileManager.SetCurrentCd(wanted);
}

bool CGame::RegisterSceneItemTypes() {
    return CWarpItem::Register() && CSpwItem::Register() && CZoneItem::Register() && CViewItem::Register();
}

void CGame::InstallServices() {
    if (!services)
        return;
    SetSceneGame(&services->scene);
    SetSceneInterface(&services->scene);
    SetSceneScripts(&services->scripts);
    SetSoundScriptNotifier(&services->sounds);
    SetGameFileManager(&fileManager);
    SetGameFileSwitches(developmentMode, dvdEdition);
    // The 640x480 mode lays text out for 640x480, also while a cinematic holds it over an
    // 800x600 screen.
    fontManager.SetScreenSizeSource([this] {
        return lowResDepth > 0 ? SIZE{640, 480} : SIZE{screenWidth, screenHeight};
    });
}

void CGame::UninstallServices() {
    if (!services)
        return;
    if (&SceneGame() == &services->scene)
        SetSceneGame(nullptr);
    if (&SceneInterface() == &services->scene)
        SetSceneInterface(nullptr);
    if (&SceneScripts() == &services->scripts)
        SetSceneScripts(nullptr);
    if (GetSoundScriptNotifier() == &services->sounds)
        SetSoundScriptNotifier(nullptr);
    if (GetFileManager() == &fileManager)
        SetGameFileManager(nullptr);
}

bool CGame::CreateMenu() {
    for (CSoundManager* manager : soundManagers)
        manager->RemoveAll();
    StartFade(0, -1, 0);
    if (cursorCount > 0)
        currentCursor = 0;
    // The menu replaced may be the one whose page script asks: it goes once the frame is over.
    ReleaseMenu();
    menu = MakeGameMenu();
    if (!menu) {
        Fail(kErrorMenu);
        return false;
    }
    IGameMenu* built = menu.get();
    EnterScriptObject(ScriptObjectKind::Menu, static_cast<CPage*>(built));
    const bool ok = built->Build();
    // A page script may have replaced the menu while it was being built.
    if (menu.get() != built)
        return ok && menu;
    if (!ok) {
        // A menu without its pages would stand in for the scene with nothing on it.
        ReleaseMenu();
        Fail(kErrorMenu);
        return false;
    }
    if (dvdEdition)
        flipSkipFrames = 2;
    return true;
}

void CGame::ReleaseMenu() {
    if (!menu)
        return;
    // Finished: a page loop running in it stops after the current item.
    menu->SetFinished();
    LeaveScriptObject(static_cast<CPage*>(menu.get()));
    CReleaseList::Release(std::move(menu));
}

void CGame::DestroyMenu() {
    if (menu)
        menu->SetFinished();
}

IGameCardDatabase* CGame::GetCardDatabase() {
    if (!cardDatabase)
        cardDatabase = MakeGameCardDatabase();
    return cardDatabase.get();
}

CGame* GetGame() {
    if (gTestGame)
        return gTestGame;
    static CGame game;
    return &game;
}

CScriptManager* GetScriptManager() {
    return &GetGame()->scriptManager;
}

void OnInitialize(CApplication& application) {
    CoInitialize(nullptr);
    Sleep(1000);
    CGame* game = GetGame();
    // A start that failed ends the program as failed; the player's Cancel at the disc request ends
    // it normally.
    if (!game->Create() && !game->StartCancelled())
        application.FailStart();
}

void OnExit(CApplication&) {
    GetGame()->Destroy();
    Sleep(1000);
    CoUninitialize();
}

void OnError(std::exception& error) {
    DebugLogWrite(error.what());
}

CScopedTestGame::CScopedTestGame(const CGameSettings& settings) : m_previous(gTestGame) {
    m_game = std::make_unique<CGame>(settings);
    gTestGame = m_game.get();
}

CScopedTestGame::~CScopedTestGame() {
    m_game.reset();
    gTestGame = m_previous;
    if (m_previous)
        m_previous->InstallServices();
}
