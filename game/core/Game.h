// The one game object: it owns every manager of the game, either embedded or made by Create and by the
// scripts' requests, runs one frame per turn of the scheduler, answers the window's callbacks and
// carries out what the scripts ask for. Every part of the program reaches it through GetGame.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "engine/input/InputState.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/platform/GameTimer.h"
#include "engine/platform/Task.h"
#include "game/core/GameUi.h"
#include "game/core/InputState.h"
#include "game/core/SaveManager.h"
#include "game/script/ScriptManager.h"
#include "host/Win32Types.h"
#include "host/Window.h"
#include "media/files/DialogManager.h"
#include "media/files/FileManager.h"
#include "media/files/StringManager.h"
#include "media/text/FontManager.h"

class CApplication;
class CColorFilter;
class CFader;
class CLevel;
class CScene;
class CSoundManager;
class CVideoPlayer;
struct CColor;
struct CImageRect;

// What the constructor fixes before it looks for the data disc. The program's game takes the
// defaults; tests choose.
struct CGameSettings {
    bool fullScreen = true;
    // 800x600, interface bar 130 pixels, markers "%sdvd%d"; else 640x480, bar 100, "%scd%d".
    bool dvdEdition = true;
    // The install root is the current directory, the install list the development one, and no disc
    // is ever tested or asked for.
    bool developmentMode = false;
    // The data discs are looked for on every drive; cinematics lie in a language folder.
    bool scanDrives = true;
    // The drive scan tries the drives that are not CD-ROM drives.
    bool dataOnFixedDrives = false;
};

class CGame {
public:
    // Texts of the game's own messages.
    static constexpr const char* kMessageCaption = "Belvarenne II";
    static constexpr const char* kIniFileName = "Q4_Game.ini";
    // The disc prompt's texts: disc 1, any other disc.
    static constexpr int kStringInsertDisc1 = 930;
    static constexpr int kStringInsertDisc2 = 931;
    // Message that ends a cinematic (WM_USER + 11) and the player's "VIDEO" notifications.
    static constexpr UINT kMessageStopVideo = 0x0400 + 11;
    static constexpr WPARAM kVideoStarted = 1034;
    static constexpr WPARAM kVideoEnded = 1035;
    static constexpr int kSaveSlots = 20;
    static constexpr float kThumbnailScale = 0.25f;

    // Opens the log, reads the ini file, chooses the data-disc drive, registers the four scene item
    // types and seeds the random generator.
    explicit CGame(const CGameSettings& settings = CGameSettings());
    // Destroy, then the embedded members in reverse order; they hold nothing by then.
    virtual ~CGame();
    CGame(const CGame&) = delete;
    CGame& operator=(const CGame&) = delete;

    // Configuration, data discs, accessors.
    CFontManager* GetFontManager() { return &fontManager; }
    CDirectDrawWindow* GetWindow() { return &window; }
    bool RegisterSceneItemTypes();
    // The drive scan: the first candidate drive from C to Z holding the wanted disc's marker; false,
    // with cdRoot at the last candidate's letter, when none does.
    bool FindDataDisc(int disc);
    // Whether the marker of the disc exists on the drive root ("%sdvd%d" or "%scd%d").
    bool HasDiscMarker(const char* root, int disc, bool cdMarker) const;
    // The disc prompt the file manager calls before it opens an archive of another disc.
    static void OnDiscChange(int discIndex, CGame* game);
    static void OnDiscChangeCallback(int discIndex, void* game);
    // The in-game prompt (the window exists): runs frames until the wanted disc is in a drive.
    void RunInGameDiscPrompt(int wantedDisc);

    // Creation and destruction.
    bool Create();
    void Destroy();
    bool CreateWindow();
    void ClearScreen();
    bool AllocCursor(int count);
    void FreeCursors();
    bool SetCursor(int slot, const char* file);
    void ExitGame();
    // The player cancelled the disc request of the last Create: the game ends without an error.
    bool StartCancelled() const { return startCancelled; }
    // The menu: made through the user interface's factory and built; DestroyMenu sets its finished
    // flag and the frame deletes it.
    bool CreateMenu();
    void DestroyMenu();
    // Lets go of the menu: the scripts no longer reach it, and it is deleted once the frame is over.
    void ReleaseMenu();

    // The frame loop.
    static void OnIdle(CTask& task);
    void Update(bool present);
    // The 640x480 top-left part of the back buffer scaled onto the primary surface.
    void StretchBlit();
    // The queued puzzle start of the frame loop.
    void StartRequestedPuzzle();
    bool LoadLevel(const char* file);
    bool SetStateLevel(const char* name);
    bool SetCurDecor(const char* name);
    bool SetCurScene(const char* name);
    bool SetCameraView(const char* view, bool smooth);
    bool SetCurCamera(const CQuaternion& orientation, const CVector3& position, float fov);
    bool DestroyLevel(const char* name);
    bool DestroyAllLevel();
    void DestroyPendingLevels();
    // Levels whose own code may be running (one replaced by a load, those the disc prompt releases
    // from inside a file open) leave the map at once and are freed at the start of the next frame.
    void RetireAllLevels();
    void FreeRetiredLevels();

    // Input and window callbacks.
    static void OnKey(CInputEvent& event);
    static LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Cinematics.
    bool StartVideo(const char* name, int x, int y, int width, int height, const char* subtitles,
                    const char* timing);
    void StopVideo();

    // Puzzles.
    IGameMenu* GetMenuPtr() { return menu.get(); }
    void StartPuzzle(const char* name);
    void StopPuzzle();
    void StartLansquenet();
    void StartToupie();
    void StartCheval();
    void StartOranger();
    void StartChambre();
    void StartSuccession();
    void StartPapier();
    void StartEau();
    void StartDecriptage();
    void StartGolf();
    void StartGarden();
    void StartClothe();
    void StartScroll();
    void StartPot();
    void StartVisu();
    void EnterLowResMode();
    void LeaveLowResMode();

    // Cursor and current place.
    void ShowCursor(bool show);
    const char* GetCurLevelName() const;
    const char* GetCurLevelFileName() const;
    const char* GetCurDecorName() const;
    const char* GetCurSceneName() const;
    CScene* GetCurScene() const;
    CLevel* GetCurLevel() const;

    // The message box.
    bool MessageBox(int textStringId, bool ok, bool cancel, int scriptId);
    void DestroyMessageBox();
    // Tells the box's script its answer and deletes that box alone: the answer may ask a new question.
    void AnswerMessageBox();

    // Fades, mask and colour filter.
    bool StartFade(int capture, int time, int skip);
    void StartFadeToBlack(int scriptId, int time);
    bool SetTimeFade(int time);
    bool SetStateFade(bool enabled);
    bool CreateMask(const char* file);
    void DestroyMask();
    bool CreateColorFilter(std::uint32_t colour);
    // Fills the rectangle, bounds included, with the colour (0xAARRGGBB): each edge is first clamped
    // to the current screen (0 .. width - 1, 0 .. height - 1); a locked surface is unlocked for the
    // fill and locked again after it.
    void FillRect(const CImageRect& rect, const CColor* colour, CDirectDrawSurface* surface, bool locked);
    void DestroyColorFilter();

    // Sound managers and the category volumes (0 to 100).
    bool RegisterSoundManager(CSoundManager* manager);
    bool UnregisterSoundManager(CSoundManager* manager);
    void SetVolumeSfx(float volume);
    void SetVolumeVoice(float volume);
    void SetVolumeAmbient(float volume);

    // Values the scripts keep in section "OPTION" of the ini file. Values are at most 259
    // characters.
    bool GetMemoVar(const char* key, std::string& value) const;
    bool SetMemoVar(const char* key, const char* value);

    // The card database; made through its factory on first use, null without one.
    IGameCardDatabase* GetCardDatabase();

    // Members, in order.
    std::set<CSoundManager*> soundManagers;
    bool fullScreen = true;
    bool active = false;
    bool dvdEdition = true;
    bool developmentMode = false;
    bool scanDrives = true;
    bool dataOnFixedDrives = false;
    CGameTimer timer;
    std::int32_t frameMs = 0;
    CInputState input;
    bool levelDestroyPending = false;
    std::string levelToDestroy;
    bool created = false;
    std::int32_t lowResDepth = 0;
    bool zonesReactivatePending = false;
    bool restoreViewPending = false;
    bool puzzleStarted = false;
    std::uint8_t flipSkipFrames = 0;
    std::int32_t defaultFadeMs = 1000;
    bool discRequestPending = false;
    std::uint8_t requestedDisc = 0;
    std::int8_t currentDisc = -1;
    char cdRoot[4] = {'X', ':', '\\', '\0'};
    std::int32_t fadeGuardFrames = 4;
    bool puzzleRequested = false;
    std::string puzzleName;
    std::string savedDecor;
    std::string savedScene;
    float savedFov = 0.0f;
    CQuaternion savedOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    CVector3 savedPosition{0.0f, 0.0f, 0.0f};
    bool videoPending = false;
    std::string pendingVideoName;
    std::int32_t pendingVideoX = 0;
    std::int32_t pendingVideoY = 0;
    std::int32_t pendingVideoWidth = 0;
    std::int32_t pendingVideoHeight = 0;
    std::string pendingVideoSubtitles;
    std::string pendingVideoTiming;
    CDirectDrawWindow window;
    CTask gameTask;
    WNDPROC previousWndProc = nullptr;
    HWND hwnd = nullptr;
    HINSTANCE hinstance = nullptr;
    HICON icon = nullptr;
    std::uint16_t screenWidth = 800;
    std::uint16_t screenHeight = 600;
    bool interfaceCursor = false;
    bool interfaceCursorHighlighted = false;
    std::int32_t interfaceCursorIndex = 0;
    bool menuMusicPaused = false;
    CFontManager fontManager;
    std::vector<std::unique_ptr<IGameCursor>> cursors;
    std::int32_t cursorCount = 0;
    std::int32_t currentCursor = 0;
    std::unique_ptr<CVideoPlayer> videoPlayer;
    bool videoPlaying = false;
    bool skipNextFlip = false;
    std::unique_ptr<CFader> fader;
    std::unique_ptr<CColorFilter> colorFilter;
    std::unique_ptr<IGameMask> mask;
    std::unique_ptr<IGameInterfaceBar> interfaceBar;
    std::unique_ptr<CPage> puzzle;
    std::unique_ptr<IGameMenu> menu;
    std::unique_ptr<IGameMessageBox> messageBox;
    std::map<std::string, std::unique_ptr<CLevel>> levels;
    std::map<std::string, std::unique_ptr<CLevel>>::iterator currentLevel = levels.end();
    bool hasCurrentLevel = false;
    bool levelChangePending = false;
    std::string pendingDecor;
    std::string pendingScene;
    std::string pendingView;
    bool cameraPending = false;
    CQuaternion pendingOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    CVector3 pendingPosition{0.0f, 0.0f, 0.0f};
    float pendingFov = 0.0f;
    std::string rootPath;
    std::string language;
    std::string iniPath;
    std::unique_ptr<CSaveManager> saveManager;
    CScriptManager scriptManager;
    std::unique_ptr<IGameCardDatabase> cardDatabase;
    CDialogManager dialogManager;
    CStringManager stringManager;
    CFileManager fileManager;
    IDirectDrawSurface4* stretchTarget = nullptr;
    IDirectDrawSurface4* stretchSource = nullptr;
    bool stretching = false;
    RECT stretchSourceRect{0, 0, 640, 480};
    RECT stretchTargetRect{0, 0, 800, 600};

    // Levels set aside until the next frame (see RetireAllLevels).
    std::vector<std::unique_ptr<CLevel>> retiredLevels;

    // Set by Create, cleared by the destructor; Create refuses a second game.
    static CGame* gameInstance;
    // The in-game disc prompt runs.
    static bool discPromptActive;

private:
    friend class CScopedTestGame;

    // What the game installs into the lower layers for its life (scene services, script notifier,
    // file manager); defined with the scene services.
    struct Services;
    std::unique_ptr<Services> services;
    // Destroy ran since the last Create: the managers hold nothing.
    bool destroyed = false;
    // The application is inactive and the game timer paused for it.
    bool pausedForDeactivation = false;
    // Alt went up while Enter (or F4) was held: that key's release still ends an Alt chord.
    bool altReleasedDuringEnter = false;
    bool altReleasedDuringF4 = false;
    bool startCancelled = false;

    void InstallServices();
    void UninstallServices();
    // Looks for disc 1, then disc 2, as Create does; true when one is found.
    bool FindStartDisc();
    bool TestDisc(int disc);
    void ReadIni();
    // Writes the line that names what keeps the install list from loading.
    void ReportInstallListFailure(const std::string& installList) const;
    void ChooseDiscDrive();
};

// The game: the installed test game when there is one, else the program's game, built on first use.
CGame* GetGame();
// The game's embedded script manager.
CScriptManager* GetScriptManager();

// The three hooks the run frame calls.
void OnInitialize(CApplication& application);
void OnExit(CApplication& application);
void OnError(std::exception& error);

// A game that GetGame returns while the scope lives; the previous one comes back after it.
class CScopedTestGame {
public:
    explicit CScopedTestGame(const CGameSettings& settings = CGameSettings());
    ~CScopedTestGame();
    CScopedTestGame(const CScopedTestGame&) = delete;
    CScopedTestGame& operator=(const CScopedTestGame&) = delete;

    CGame& operator*() const { return *m_game; }
    CGame* operator->() const { return m_game.get(); }
    CGame* get() const { return m_game.get(); }

private:
    CGame* m_previous;
    std::unique_ptr<CGame> m_game;
};
