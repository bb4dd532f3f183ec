/*
 * Builds a complete game in temporary folders and drives its frames by hand, while fake pages,
 * boxes and players write what is asked of them into one shared list of text lines. The fakes take
 * their results from static switches and callbacks, which outlive a single test, so Start resets
 * them before each game. Files given to Add and AddOnDisc are remembered, and Install rebuilds the
 * install list and archive from them. A test then calls Frame and looks at the recorded lines, the
 * back buffer or the presented frame.
 */
#include "game/core/testing/FrameTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "engine/display/DirectDrawWindow.h"
#include "engine/input/InputDispatch.h"
#include "engine/math/Quaternion.h"
#include "host/FilePath.h"
#include "scene/effects/Fader.h"
#include "scene/items/SpwItem.h"
#include "scene/items/WarpItem.h"
#include "scene/items/ZoneItem.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/level/LevelWriter.h"

namespace {

// Building a std::string from a null pointer is undefined, so null gets a visible text of its own
// in the recorded lines.
std::string Text(const char* text) {
    return text ? text : "(null)";
}

void Record(const std::string& line) {
    FrameCalls().push_back(line);
}

// Fills the top-left width x height of the surface with one 16-bit value.
void Fill(CDirectDrawSurface* surface, std::uint16_t value, std::uint32_t width = 0xFFFF,
          std::uint32_t height = 0xFFFF) {
    if (!surface || !surface->GetSurface())
        return;
    surface->LockFlags(ImageLockWrite, 0);
    // Only 16-bit surfaces are filled; a surface of another depth is locked and unlocked
    // unchanged. The default limits of 0xFFFF are cut down to the surface's own size by the min
    // calls.
    if (surface->pixels && surface->format.BytesPerPixel() == 2) {
        for (std::uint32_t y = 0; y < std::min(height, surface->height); ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(surface->Row(y));
            for (std::uint32_t x = 0; x < std::min(width, surface->width); ++x)
                row[x] = value;
        }
    }
    // Drops all flag bits outside ImageUnlockKeep before unlocking, as Pixel also does after its
    // read.
    surface->flags &= ImageUnlockKeep;
    surface->Unlock();
}

// Face i of the cube is one grey whose red is 40 i + 20, so that the face in view shows.
std::string GreyCube(int n) {
    CCubeFileWriter writer;
    writer.width = static_cast<std::uint16_t>(n);
    writer.height = static_cast<std::uint16_t>(n);
    for (int i = 0; i < CCubeFileWriter::kFaceCount; ++i) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * n * 3, 0);
        // Only the first byte of each pixel is set, so green and blue stay 0. Face 2 gets red 100
        // and face 5 gets 220, still within a byte. JPEG is lossy, so a value read back may differ
        // slightly.
        for (std::size_t p = 0; p < rgb.size(); p += 3)
            rgb[p] = static_cast<std::uint8_t>(40 * i + 20);
        writer.SetFace(i, EncodeJpeg(rgb.data(), n, n, 3));
    }
    return writer.Build();
}

} // namespace

std::vector<std::string>& FrameCalls() {
    // Created at first use, so it is ready whichever fake records first. Callers get the list
    // itself, and Start empties it through this reference.
    static std::vector<std::string> calls;
    return calls;
}

std::vector<std::string> FrameCallsStartingWith(const std::string& prefix) {
    std::vector<std::string> lines;
    // Searching backwards from position 0 can match only at the start of the line; an empty prefix
    // matches every line.
    for (const std::string& line : FrameCalls())
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// ---- Puzzle ----------------------------------------------------------------------------------------

int CFramePuzzle::alive = 0;

CFramePuzzle::CFramePuzzle(const char* name, std::uint16_t colour, int finishAt)
    : m_colour(colour), m_finishAt(finishAt) {
    Init(name, nullptr, 100.0f);
    ++alive;
}

CFramePuzzle::~CFramePuzzle() {
    --alive;
    Record(GetName() + " Delete");
}

void CFramePuzzle::Update(int timeMs) {
    ++updates;
    Record(GetName() + " Update " + std::to_string(timeMs));
    // The count has already gone up, so a finishAt of 1 finishes at the first update. Later
    // updates set the flag again, and zero or a negative value never sets it.
    if (m_finishAt > 0 && updates >= m_finishAt)
        SetFinished();
}

void CFramePuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    Record(GetName() + " Draw " + std::to_string(locked));
    // A puzzle draws in the 640x480 mode.
    Fill(surface, m_colour, 640, 480);
}

// ---- Video player ----------------------------------------------------------------------------------

bool CFrameVideoPlayer::openResult = true;
bool CFrameVideoPlayer::playResult = true;
int CFrameVideoPlayer::alive = 0;

// The window handle is left out of the recorded line because its value says nothing to a test. The
// last number is the subtitle flag as 0 or 1.
bool CFrameVideoPlayer::Open(const char* name, HWND, const char* file, int x, int y, int width, int height,
                             bool subtitlesAndBars) {
    ++alive;
    Record("Video Open " + Text(name) + " " + Text(file) + " " + std::to_string(x) + " " + std::to_string(y) +
           " " + std::to_string(width) + " " + std::to_string(height) + " " +
           std::to_string(subtitlesAndBars));
    return openResult;
}

CFrameVideoPlayer::~CFrameVideoPlayer() {
    Record("Video Delete");
}

bool CFrameVideoPlayer::Play() {
    Record("Video Play");
    return playResult;
}

bool CFrameVideoPlayer::Stop() {
    Record("Video Stop");
    return true;
}

void CFrameVideoPlayer::Update(int timeMs) {
    Record("Video Update " + std::to_string(timeMs));
}

void CFrameVideoPlayer::Draw(CDirectDrawSurface* surface, bool) {
    Record("Video Draw");
    // Sets just the five low bits, which is pure blue in both 5-5-5 and 5-6-5, so a video frame
    // can be told from a puzzle's colour.
    Fill(surface, 0x001F);
}

// ---- Message box -----------------------------------------------------------------------------------

bool CFrameMessageBox::createResult = true;
int CFrameMessageBox::nextState = CFrameMessageBox::kStateOpen;
std::function<void()> CFrameMessageBox::onUpdate;
std::function<void()> CFrameMessageBox::onNotify;
int CFrameMessageBox::alive = 0;

CFrameMessageBox::~CFrameMessageBox() {
    --alive;
    Record("Box Delete");
}

bool CFrameMessageBox::Create(const char* name, const char* text, bool showOk, bool showCancel,
                              int scriptId) {
    ++alive;
    Record("Box Create " + Text(name) + " " + Text(text) + " " + std::to_string(showOk) + " " +
           std::to_string(showCancel) + " " + std::to_string(scriptId));
    // A box whose creation is made to fail stays closed, so GetState agrees with the result
    // returned.
    m_state = createResult ? kStateOpen : kStateClosed;
    return createResult;
}

bool CFrameMessageBox::SetText(const char* text) {
    Record("Box SetText " + Text(text));
    return true;
}

void CFrameMessageBox::Update(int) {
    Record("Box Update");
    // The callback runs before nextState is read, so a state it sets there takes effect in this
    // same update.
    if (onUpdate)
        onUpdate();
    // The chosen state lasts for one update: with nextState at kStateOk, this update answers OK
    // and the next one goes back to open unless the test sets it again.
    m_state = nextState;
    nextState = kStateOpen;
}

void CFrameMessageBox::Draw(CDirectDrawSurface*, bool) {
    Record("Box Draw");
}

void CFrameMessageBox::NotifyScript() {
    // Any state other than kStateOk is recorded as IDCANCEL, even a box that is still open.
    Record(std::string("Box Notify ") + (m_state == kStateOk ? "IDOK" : "IDCANCEL"));
    // Called last, after the answer is recorded, so whatever the callback asks for appears later
    // in the list.
    if (onNotify)
        onNotify();
}

void CFrameMessageBox::Close() {
    Record("Box Close");
    // Holds only until the next Update, which overwrites the state with nextState.
    m_state = kStateClosed;
}

// ---- Menu, bar, cursor -----------------------------------------------------------------------------

void CFrameMenu::Update(int) {
    Record("Menu Update");
}

void CFrameMenu::Draw(CDirectDrawSurface*, bool) {
    Record("Menu Draw");
}

void CFrameMenu::PauseSound(const char* sound) {
    Record("Menu Pause " + Text(sound));
}

void CFrameMenu::ResumeSound(const char* sound) {
    Record("Menu Resume " + Text(sound));
}

void CFrameInterfaceBar::Update(int) {
    Record("Bar Update");
}

void CFrameInterfaceBar::Draw(CDirectDrawSurface*, bool) {
    Record("Bar Draw");
}

void CFrameInterfaceBar::StopDialog() {
    Record("Bar StopDialog");
}

void CFrameInterfaceBar::ToggleState() {
    Record("Bar ToggleState");
}

// The recorded frame number is -1 until SetFrame has been called.
void CFrameCursor::Draw(CDirectDrawSurface*, bool) {
    Record("Cursor Draw " + std::to_string(GetX()) + " " + std::to_string(GetY()) + " " +
           std::to_string(frame));
}

// ---- The game --------------------------------------------------------------------------------------

CGameSettings CFrameTestGame::Settings() {
    return CGameSettings();
}

void CFrameTestGame::SetDiscMarker(int number, bool present) {
    // The edition picks the marker's name: disc 2 is "dvd2" for the DVD edition and "cd2"
    // otherwise. The marker is an empty file, and removing one that is not there does nothing.
    const std::string name = (game->dvdEdition ? "dvd" : "cd") + std::to_string(number);
    if (present)
        disc.Write(name, "");
    else
        std::remove((disc / name).c_str());
}

CFrameTestGame::CFrameTestGame(const CGameSettings& settings) : game(settings) {
    Start();
}

CFrameTestGame::CFrameTestGame(const CGameSettings& settings, std::unique_ptr<CDisplayBackend> backend)
    : display(std::move(backend)), game(settings) {
    Start();
}

// Both constructors end here, once the display, the folders and the game exist. The drive and its
// markers are set before the window opens, and Install comes last, with whatever files are
// remembered by then, none at this point.
void CFrameTestGame::Start() {
    FrameCalls().clear();
    CFramePuzzle::alive = 0;
    CFrameVideoPlayer::openResult = true;
    CFrameVideoPlayer::playResult = true;
    CFrameVideoPlayer::alive = 0;
    CFrameMessageBox::createResult = true;
    CFrameMessageBox::nextState = IGameMessageBox::kStateOpen;
    CFrameMessageBox::onUpdate = nullptr;
    CFrameMessageBox::onNotify = nullptr;
    CFrameMessageBox::alive = 0;

    // The panorama's shared objects start afresh: a test may have left them at 640x480.
    CWarpItem::ResetPanorama();
    CZoneItem::SetActive(true);
    CSpwItem::SetActive(true);
    HostSetDrives("D=" + disc.Path());
    SetDiscMarker(1, true);
    SetDiscMarker(2, true);
    OpenGameWindow(game->window, game->fullScreen ? 1u : 0u, game->screenWidth, game->screenHeight);
    game->fader = std::make_unique<CFader>();
    // The fader takes the same size as the window, so both must follow the same settings.
    game->fader->Create(CFader::kFormat565, game->screenWidth, game->screenHeight);
    game->scriptManager.Init(nullptr);
    // The mouse rests in the middle, where it turns no panorama.
    SetMousePosition(CPoint2D(game->screenWidth / 2, game->screenHeight / 2));
    game->created = true;
    game->active = true;
    CGame::gameInstance = game.get();
    Install();
}

CFrameTestGame::~CFrameTestGame() {
    // The global pointer is cleared only if it still names this game, and before Destroy, so code
    // reached from Destroy no longer finds this game through it.
    if (CGame::gameInstance == game.get())
        CGame::gameInstance = nullptr;
    game->Destroy();
    // Test callbacks often capture locals of the test; left in these statics they would outlive
    // what they refer to.
    CFrameMessageBox::onUpdate = nullptr;
    CFrameMessageBox::onNotify = nullptr;
    HostSetDrives("");
    CWarpItem::ResetPanorama();
}

void CFrameTestGame::Add(const std::string& name, const std::string& bytes, bool install) {
    // A disc of -1 marks a loose file. With install false the game's file manager does not learn
    // of it until a later Install.
    m_files.push_back({name, bytes, -1});
    if (install)
        Install();
}

void CFrameTestGame::AddOnDisc(const std::string& name, const std::string& bytes, int discNumber) {
    m_files.push_back({name, bytes, discNumber});
    Install();
}

// Starts from an empty list and archive each time and goes through all the remembered files, so it
// can be repeated after every addition.
void CFrameTestGame::Install() {
    CInstallListWriter list;
    CBigFileWriter archive;
    int archiveNumber = -1;
    int archiveDisc = -1;
    for (File& file : m_files) {
        if (file.disc < 0) {
            list.AddFile(file.name, CInstallListWriter::kLoose);
            // A loose file already in the folder is left alone, so changes made to it during the
            // test survive another Install; one that was deleted is written again.
            if (!file.written || !std::filesystem::exists(data / file.name)) {
                data.Write(file.name, file.bytes);
                file.written = true;
            }
            continue;
        }
        // The first disc file opens the archive and decides its disc; later disc files join the
        // same archive.
        if (archiveNumber < 0) {
            archiveDisc = file.disc;
            archiveNumber = list.AddBigFile(file.disc);
        }
        list.AddFile(file.name, archiveNumber);
        std::string entry = file.name;
        for (char& c : entry)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        archive.AddFile("data\\" + entry, file.bytes, CBigFileWriter::EPacking::Store);
    }
    // With loose files only, no archive is written.
    if (archiveNumber >= 0)
        disc.Write(std::to_string(archiveNumber) + ".BF", archive.Build());
    (void)archiveDisc;
    CFileManager& files = game->fileManager;
    files.LoadInstallList(data.Write("Install.ins", list.Build()).c_str());
    files.SetCdRequestCallback(&CGame::OnDiscChangeCallback, game.get());
    files.SetRootPath(data.Path().c_str());
    files.SetCdPath(disc.Path().c_str());
}

// Calls the game's idle handler directly, so a test decides exactly when each turn happens.
void CFrameTestGame::Frame() {
    CGame::OnIdle(game->gameTask);
}

void CFrameTestGame::Frames(int count) {
    for (int i = 0; i < count; ++i)
        Frame();
}

void CFrameTestGame::AddManor() {
    Add("Hall.cub", GreyCube(64));
    LevelZoneData door;
    door.name = "door";
    // Four corners as x, y, z triples: a square six units wide, from -3 to 3 in x and y, at z =
    // 10.
    door.corners = {-3, -3, 10, 3, -3, 10, 3, 3, 10, -3, 3, 10};
    door.targetDecor = "house";
    door.targetScene = "library";
    door.targetView = "shelf";
    LevelViewData shelf;
    shelf.name = "shelf";
    CQuaternion turn;
    // A quarter turn about the y axis centres the view on another face of the cube, so arriving at
    // "shelf" shows in the red value on screen.
    turn.FromAxisAngle(CVector3(0, 1, 0), std::numbers::pi_v<float> / 2);
    shelf.orientation = {turn.x, turn.y, turn.z, turn.w};
    shelf.fieldOfView = 1.0f;

    LevelFile file;
    file.name = "manor";
    LevelDecor decor;
    decor.name = "house";
    decor.scenes.push_back({"hall", "", 1.0f, {WarpItem("pano", "C:\\Hall.cub"), ZoneItem(door)}});
    decor.scenes.push_back({"library", "", 1.0f, {WarpItem("pano", "C:\\Hall.cub"), ViewItem(shelf)}});
    file.decors.push_back(decor);
    Add("Manor.lvl", BuildLevel(file));
}

// Needs AddManor first. Each step relies on the one before it, level, then decor, then scene, and
// the chain stops with false at the first that fails.
bool CFrameTestGame::EnterManor() {
    return game->LoadLevel("C:\\Manor.lvl") && game->SetStateLevel("manor") && game->SetCurDecor("house") &&
           game->SetCurScene("hall");
}

std::uint16_t CFrameTestGame::Pixel(int x, int y) {
    CDirectDrawSurface& surface = BackBuffer();
    surface.LockFlags(0, 0);
    // Reads the surface as 16-bit without a bounds check, so x and y must lie inside the back
    // buffer. The value is copied out while the surface is still locked.
    std::uint16_t value = reinterpret_cast<const std::uint16_t*>(surface.Row(y))[x];
    surface.flags &= ImageUnlockKeep;
    surface.Unlock();
    return value;
}
