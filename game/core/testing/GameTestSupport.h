// Shared by the game object's tests: a whole install in a temporary folder (install list, string
// table, dialogue index, main script, disc markers) with the game's ini file naming it, and fakes of
// the user interface's objects.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/core/GameUi.h"
#include "host/testing/HostTestSupport.h"

// The Windows directory (BELVARENNE_WINDIR), the drive table and the keyboard layout of one test;
// all come back as they were afterwards, and the sound device a game brought up is shut down.
class CGameEnvironmentScope {
public:
    CGameEnvironmentScope();
    ~CGameEnvironmentScope();
    CGameEnvironmentScope(const CGameEnvironmentScope&) = delete;
    CGameEnvironmentScope& operator=(const CGameEnvironmentScope&) = delete;

    const std::string& WindowsDirectory() const { return m_windows.Path(); }
    // Writes the ini file whole.
    void WriteIni(const std::string& text) const;
    std::string IniPath() const { return m_windows / "Q4_Game.ini"; }

private:
    CTempDir m_windows;
    std::string m_previousWindir;
    bool m_hadWindir = false;
    std::string m_previousDrives;
    bool m_hadDrives = false;
};

// An install folder the game can start from. Strings 930 and 931 are the disc prompts; string 5 is
// a save title.
class CGameInstall {
public:
    // Writes the files and an ini file naming the folder (section INSTALL, PATH and LANGUAGE).
    explicit CGameInstall(const CGameEnvironmentScope& environment);

    const std::string& Root() const { return m_root.Path(); }
    std::string operator/(const std::string& name) const { return m_root / name; }
    void Write(const std::string& name, const std::string& bytes) const { m_root.Write(name, bytes); }
    void Remove(const std::string& name) const;
    // A loose file that the install list names.
    void AddListed(const std::string& name, const std::string& bytes);
    // The main script's source.
    static const char* MainScript();

private:
    void WriteList() const;

    CTempDir m_root;
    std::vector<std::string> m_listed;
};

class CGame;

// Wires the game's file manager to the install and opens its string table, as Create's first steps
// do; false when the string table does not open.
bool OpenGameFiles(CGame& game, const CGameInstall& install);

// A message box that records what it was given.
class CFakeMessageBox : public IGameMessageBox {
public:
    void Update(int) override {}
    void Draw(CDirectDrawSurface*, bool) override {}
    bool Create(const char* name, const char* text, bool showOk, bool showCancel, int scriptId) override;
    bool SetText(const char* text) override;
    int GetState() const override { return state; }
    void NotifyScript() override {}
    void Close() override { state = kStateClosed; }

    std::string text;
    int state = kStateClosed;
    static std::vector<std::string>& Texts();
};

// A cursor slot that loads nothing but remembers the file.
class CFakeCursor : public IGameCursor {
public:
    bool CreateSprite(const char* name, const char* file, int delay, const CDirectDrawWindow* window, int x,
                      int y, bool keepOffsets) override;
    int GetFrameCount() const override { return 1; }
    void SetFrame(int) override {}
    std::string file;
};

// Installs the fakes' factories while it lives.
class CFakeUiScope {
public:
    CFakeUiScope();
    ~CFakeUiScope();
    CFakeUiScope(const CFakeUiScope&) = delete;
    CFakeUiScope& operator=(const CFakeUiScope&) = delete;
};
