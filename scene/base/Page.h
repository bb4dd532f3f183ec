// The base of every full-screen layer the game updates and draws once a frame: scenes, the fader,
// the menu, the interface bar, the message box and the puzzle pages.
#pragma once

#include <cstdint>
#include <string>

class CDirectDrawSurface;
class CScriptManager;
class CSoundManager;

class CPage {
public:
    static constexpr std::int16_t kDefaultScreenWidth = 640;
    static constexpr std::int16_t kDefaultScreenHeight = 480;

    CPage() = default;
    virtual ~CPage();
    CPage(const CPage&) = delete;
    CPage& operator=(const CPage&) = delete;

    // The game clock in milliseconds, handed to every page each frame.
    virtual void Update(int timeMs) = 0;
    // Draws into the back buffer; `locked` tells whether the caller holds it locked.
    virtual void Draw(CDirectDrawSurface* surface, bool locked) = 0;
    // The remaining slots carry what a page without animations does; pages with some override them.
    virtual void AfterDraw() {}
    virtual bool PlayAnimSprite(const char* item, const char* sequence, int frame);
    virtual int StopAnimSprite(const char* item);
    virtual bool PauseAnimSprite(const char* item, bool pause);

    // Stores the name, the script file (kept when null) and the volume, and takes the screen size
    // from the game. True.
    bool Init(const char* name, const char* scriptFile, float volume);
    // The page is done; its owner in the game reads the flag at the end of the frame.
    void SetFinished() { m_finished = true; }
    bool IsFinished() const { return m_finished; }

    const std::string& GetName() const { return m_name; }
    const std::string& GetScriptFile() const { return m_scriptFile; }
    int GetScriptId() const { return m_scriptId; }
    CScriptManager* GetScriptManager() const { return m_scriptManager; }
    float GetVolume() const { return m_volume; }
    CSoundManager* GetSoundManager() const { return m_soundManager; }
    std::int16_t GetScreenWidth() const { return m_screenWidth; }
    std::int16_t GetScreenHeight() const { return m_screenHeight; }

protected:
    // Copies the game's screen size; kept when the game gives none.
    void TakeScreenSize();

    // The manager holding the page's script; null without one.
    CScriptManager* m_scriptManager = nullptr;
    // -1: no script.
    int m_scriptId = -1;
    std::string m_scriptFile;
    bool m_finished = false;
    std::string m_name;
    // A scene keeps its ambience volume here, 1.0 being full volume.
    float m_volume = 100.0f;
    // The manager whose sounds belong to the page; not owned.
    CSoundManager* m_soundManager = nullptr;
    std::int16_t m_screenWidth = kDefaultScreenWidth;
    std::int16_t m_screenHeight = kDefaultScreenHeight;
};
