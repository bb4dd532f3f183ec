// The cinematic player: one video file played full-screen through the multimedia streams. The video
// is decoded straight into the display's back buffer, which the game's frame loop presents; the
// sound goes to the default renderer. The picture is kept centred with black bars above and below,
// subtitles show in the lower bar, and the player tells its window that the video started (1034),
// or ended or failed (1035), with the registered message "VIDEO".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/DirectDraw.h"
#include "host/MultiMediaStream.h"
#include "host/Win32Types.h"
#include "scene/base/Item.h"
#include "scene/base/SceneTextItem.h"
#include "scene/video/SubtitleTrack.h"

class CVideoPlayer : public CItem {
public:
    // The registered message and its wParam values; lParam is 0.
    static constexpr const char* kMessageName = "VIDEO";
    static constexpr WPARAM kStarted = 1034;
    static constexpr WPARAM kEnded = 1035;

    CVideoPlayer();
    ~CVideoPlayer() override;

    // Releases every interface Open obtained (the DirectDraw ones, then the stream ones) and the
    // subtitles. The item's position and size stay.
    void Destroy() override;
    // One frame: the bars, the next picture when one is due, the end of the video once it is
    // confirmed, the subtitle of the moment. `surface` is the back buffer.
    void Draw(CDirectDrawSurface* surface, bool locked) override;

    // The area (x, y, width, height) in screen pixels; y = -1 centres the picture vertically. The
    // file is a Windows-1252 path. `subtitlesAndBars` turns on the black bars and the subtitles.
    virtual bool Open(const char* name, HWND window, const char* file, int x, int y, int width, int height,
                      bool subtitlesAndBars);
    virtual UINT GetMessage() const { return m_message; }
    // Runs the stream and posts 1034; on failure posts 1035 and returns false.
    virtual bool Play();
    // Stops the stream; on failure posts 1035 and returns false.
    virtual bool Stop();
    // The low 32 bits of the stream time in 100-ns units; 0 without a stream.
    virtual DWORD GetTime();
    // Stops, moves to `time` (100-ns units) and runs again; false only without a stream.
    virtual bool Seek(DWORD time);

    // The subtitle track and its text item in the lower bar; false when the sizes are unknown, no
    // text item can be made, or the files do not load.
    bool CreateSubtitles(const char* textFile, const char* timingFile);
    void DestroySubtitles();

    // State for tests and the game.
    bool IsOpened() const { return m_opened; }
    bool HasEnded() const { return m_ended; }
    int GetBarHeight() const { return m_barHeight; }
    const RECT& GetSampleRect() const { return m_sampleRect; }
    const RECT& GetPresentationDestination() const { return m_presentDestination; }
    const RECT& GetPresentationSource() const { return m_presentSource; }
    int GetVideoWidth() const { return m_videoWidth; }
    int GetVideoHeight() const { return m_videoHeight; }

private:
    void Post(WPARAM what);
    // Each step of Open: why it failed, or empty.
    std::string OpenDisplay();
    std::string OpenStream();
    std::string OpenSample();
    // Copies the back buffer's picture onto the screen where the game presents it; with
    // `keepBackBufferEqual`, copies the screen back when that leaves the back buffer as it was.
    void PresentLastPicture(bool keepBackBufferEqual);

    // Where the last picture is copied to the screen at the end.
    RECT m_presentDestination{};
    RECT m_presentSource{};
    IDirectDraw* m_directDraw = nullptr;
    IDirectDraw7* m_directDraw7 = nullptr;
    IDirectDrawSurface* m_primary = nullptr;
    IDirectDrawSurface* m_backBuffer = nullptr;
    IAMMultiMediaStream* m_stream = nullptr;
    IDirectDrawStreamSample* m_sample = nullptr;
    IMediaStream* m_videoStream = nullptr;
    IDirectDrawMediaStream* m_directDrawStream = nullptr;
    // The display window's surfaces; not held.
    IDirectDrawSurface4* m_primary4 = nullptr;
    IDirectDrawSurface4* m_backBuffer4 = nullptr;
    std::unique_ptr<CSubtitleTrack> m_subtitles;
    std::unique_ptr<ISceneTextItem> m_subtitleItem;
    // -1 asks Open to centre the picture; after Open, the height of each black bar.
    int m_barHeight = -1;
    RECT m_sampleRect{};
    std::string m_fileName;
    HWND m_window = nullptr;
    bool m_ended = false;
    UINT m_message = 0;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    bool m_opened = false;
    bool m_subtitlesAndBars = false;
    // Without a sample the end is reported once, not on every frame.
    bool m_failureReported = false;
    // A picture of the stream reached the back buffer.
    bool m_pictureShown = false;
};
