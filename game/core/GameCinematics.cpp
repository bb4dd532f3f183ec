// Cinematic requests: where a cinematic's files lie and which disc it needs, the room made for it
// (levels released, 640x480 mode), the player's start and the game's return when it ends.
#include "game/core/GameCinematics.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "engine/platform/DebugLog.h"
#include "game/core/Game.h"
#include "game/core/GameServices.h"
#include "scene/effects/Fader.h"
#include "scene/video/VideoPlayer.h"

namespace {

GameVideoPlayerFactory& VideoPlayerFactory() {
    static GameVideoPlayerFactory factory;
    return factory;
}

constexpr int kLowResWidth = 640;
constexpr int kLowResHeight = 480;
constexpr int kDvdWidth = 800;
constexpr int kDvdHeight = 600;
constexpr int kFramesUnpresentedAfterVideo = 2;
constexpr int kFadeGuardFramesAfterVideo = 4;
constexpr const char* kVideoFolder = "Fmv\\";
constexpr const char* kMenuMusic = "Music";

// One cinematic the game knows: its subtitle files (null: none) and the disc it lies on by the drive
// scan (0: none asked for); the subtitled ones and the logo lie in the language folder.
struct CinematicRow {
    const char* file;
    const char* subtitles;
    const char* timing;
    int discScanning;
    int discFixed;
};

constexpr CinematicRow kCinematics[] = {
    {"C1S1.WMV", nullptr, nullptr, 1, 1},
    {"CINE02.WMV", "CINE02.TXT", "CINE02.SYN", 1, 1},
    {"CINE03.WMV", "CINE03.TXT", "CINE03.SYN", 1, 1},
    {"CINE04.WMV", "CINE04.TXT", "CINE04.SYN", 1, 1},
    {"C1S14.WMV", nullptr, nullptr, 1, 1},
    {"C1S15.WMV", nullptr, nullptr, 1, 1},
    {"C2A.WMV", nullptr, nullptr, 1, 0},
    {"C2S1.WMV", nullptr, nullptr, 1, 1},
    {"C2S5.WMV", nullptr, nullptr, 1, 1},
    {"C2S9.WMV", nullptr, nullptr, 1, 1},
    {"C2S10A.WMV", nullptr, nullptr, 1, 1},
    {"C2S10B.WMV", nullptr, nullptr, 1, 1},
    {"C2S16.WMV", nullptr, nullptr, 1, 1},
    {"C2S20.WMV", nullptr, nullptr, 1, 1},
    {"C2S21.WMV", nullptr, nullptr, 1, 1},
    {"C2S42D.WMV", nullptr, nullptr, 1, 1},
    {"C2S42A.WMV", nullptr, nullptr, 1, 1},
    {"C2S42C.WMV", nullptr, nullptr, 1, 1},
    {"C2S42B.WMV", nullptr, nullptr, 1, 1},
    {"CINE07.WMV", "CINE07.TXT", "CINE07.SYN", 1, 2},
    {"CINE08A.WMV", "CINE08A.TXT", "CINE08A.SYN", 1, 2},
    {"CINE08B.WMV", "CINE8B.TXT", "CINE8B.SYN", 1, 2},
    {"C3S9.WMV", nullptr, nullptr, 2, 1},
    {"C2B.WMV", nullptr, nullptr, 2, 1},
    {"CINE09.WMV", "CINE09.TXT", "CINE09.SYN", 1, 2},
    {"C3S15A.WMV", nullptr, nullptr, 2, 1},
    {"C3S15B.WMV", nullptr, nullptr, 2, 1},
    {"CINE10.WMV", "CINE10.TXT", "CINE10.SYN", 1, 2},
    {"CINE11.WMV", "CINE11.TXT", "CINE11.SYN", 1, 2},
    {"CINE12.WMV", "CINE12.TXT", "CINE12.SYN", 1, 2},
    {"CINE13.WMV", "CINE13.TXT", "CINE13.SYN", 1, 2},
    {"CINE14.WMV", "CINE14.TXT", "CINE14.SYN", 1, 2},
    {"LOGO.WMV", nullptr, nullptr, 1, 2},
};
constexpr const char* kLogoFile = "LOGO.WMV";

std::string UpperCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

const CinematicRow* FindCinematic(const std::string& fileName) {
    for (const CinematicRow& row : kCinematics) {
        if (fileName == row.file)
            return &row;
    }
    return nullptr;
}

// The 640x480 mode a cinematic holds in the DVD layout is left: back to 800x600 when no one else
// holds it.
void LeaveVideoLowResMode(CGame& game) {
    if (!game.dvdEdition || game.lowResDepth <= 0)
        return;
    --game.lowResDepth;
    if (game.lowResDepth == 0) {
        game.screenWidth = kDvdWidth;
        game.screenHeight = kDvdHeight;
        game.stretching = false;
        game.stretchTarget = nullptr;
        game.stretchSource = nullptr;
        game.fontManager.SetScreenSize(kDvdWidth, kDvdHeight);
    }
}

// Undoes a start that failed: the game is as before the request, the menu's music playing again
// when the start had paused it.
void AbandonVideoStart(CGame& game, bool musicPaused) {
    game.videoPlayer.reset();
    game.videoPlaying = false;
    if (musicPaused) {
        game.menuMusicPaused = false;
        if (game.menu)
            game.menu->ResumeSound(kMenuMusic);
    }
    LeaveVideoLowResMode(game);
}

} // namespace

void SetGameVideoPlayerFactory(GameVideoPlayerFactory factory) {
    VideoPlayerFactory() = std::move(factory);
}

std::unique_ptr<CVideoPlayer> MakeGameVideoPlayer() {
    try {
        if (VideoPlayerFactory())
            return VideoPlayerFactory()();
        return std::make_unique<CVideoPlayer>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void EndCinematicForExit(CGame& game) {
    if (game.videoPlayer) {
        game.videoPlayer->Stop();
        game.videoPlayer.reset();
    }
    game.videoPlaying = false;
    game.videoPending = false;
}

bool CGame::StartVideo(const char* name, int x, int y, int width, int height, const char* subtitles,
                       const char* timing) {
    if (videoPlaying)
        return false;
    const std::string videoName = name ? name : "";
    if (hasCurrentLevel && !menu && !puzzle) {
        // Room is made at the next frame: the view is saved and the levels released first.
        pendingVideoName = videoName;
        pendingVideoX = x;
        pendingVideoY = y;
        pendingVideoWidth = width;
        pendingVideoHeight = height;
        pendingVideoSubtitles = subtitles ? subtitles : "";
        pendingVideoTiming = timing ? timing : "";
        videoPending = true;
        return true;
    }

    if (interfaceBar)
        interfaceBar->StopDialog();
    videoPlaying = true;

    if (dvdEdition) {
        ++lowResDepth;
        if (lowResDepth == 1) {
            stretching = true;
            stretchTarget = window.GetPrimarySurface();
            stretchSource = window.GetBackSurface();
            // Text is laid out for 640x480; the screen stays 800x600 for everything else.
            fontManager.SetScreenSize(kLowResWidth, kLowResHeight);
            width = kLowResWidth;
            height = kLowResHeight;
        }
    }

    // Where the file lies: "Fmv\" on the data disc, the file part after the last separator.
    std::string path;
    std::string folder;
    std::string fileName;
    if (developmentMode) {
        path = videoName;
    } else {
        path = cdRoot;
        if (path.empty() || path.back() != '\\')
            path += '\\';
        const std::size_t separator = videoName.find_last_of("\\/");
        if (separator != std::string::npos && separator >= 1) {
            folder = path + kVideoFolder;
            fileName = videoName.substr(separator + 1);
            path = folder + fileName;
        }
    }
    DebugLogWrite(("Video : " + fileName).c_str());

    if (x == -1)
        x = 0;
    if (width == -1)
        width = screenWidth;
    if (height == -1)
        height = screenHeight;

    videoPlayer = MakeGameVideoPlayer();
    if (!videoPlayer) {
        AbandonVideoStart(*this, false);
        return false;
    }

    path = UpperCase(path);
    fileName = UpperCase(fileName);
    std::string subtitleFile = subtitles ? subtitles : "";
    std::string timingFile = timing ? timing : "";
    if (const CinematicRow* row = FindCinematic(fileName)) {
        if (row->subtitles) {
            if (scanDrives) {
                path = folder + language + "\\" + row->file;
                subtitleFile = folder + language + "\\" + row->subtitles;
                timingFile = folder + language + "\\" + row->timing;
            } else {
                subtitleFile = folder + row->subtitles;
                timingFile = folder + row->timing;
            }
        } else {
            if (scanDrives && std::strcmp(row->file, kLogoFile) == 0)
                path = folder + language + "\\" + kLogoFile;
            subtitleFile.clear();
            timingFile.clear();
        }
        const int disc = scanDrives ? row->discScanning : row->discFixed;
        if (disc > 0)
            OnDiscChange(disc - 1, this);
    }

    if (fader)
        fader->Stop();
    if (!videoPlayer->Open("Video", hwnd, path.c_str(), x, y, width, height, true)) {
        AbandonVideoStart(*this, false);
        return false;
    }

    float subtitleState = 0.0f;
    if (GetScriptGlobalNumber("SubtitleState", subtitleState) && subtitleState == 1.0f &&
        !subtitleFile.empty() && !timingFile.empty())
        videoPlayer->CreateSubtitles(subtitleFile.c_str(), timingFile.c_str());

    if (menu) {
        menuMusicPaused = true;
        menu->PauseSound(kMenuMusic);
    } else {
        menuMusicPaused = false;
    }

    videoPlaying = videoPlayer->Play();
    if (!videoPlaying) {
        // A player that does not run is undone as one that does not open: its end message would
        // find nothing to stop.
        AbandonVideoStart(*this, menuMusicPaused);
        return false;
    }
    return true;
}

void CGame::StopVideo() {
    if (!videoPlaying)
        return;
    flipSkipFrames = kFramesUnpresentedAfterVideo;
    if (restoreViewPending) {
        ImportCurrentViewFromScript();
        restoreViewPending = false;
    }
    videoPlaying = false;
    if (videoPlayer) {
        std::unique_ptr<CVideoPlayer> player = std::move(videoPlayer);
        player->Stop();
        player.reset();
        ShowCursor(true);
    }
    if (menu && menuMusicPaused) {
        menuMusicPaused = false;
        menu->ResumeSound(kMenuMusic);
    }
    LeaveVideoLowResMode(*this);
    fadeGuardFrames = kFadeGuardFramesAfterVideo;
}
