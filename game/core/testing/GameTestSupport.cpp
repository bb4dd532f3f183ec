#include "game/core/testing/GameTestSupport.h"

#include <cstdio>
#include <cstdlib>

#include "game/core/Game.h"
#include "host/FilePath.h"
#include "host/Keyboard.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "tools/files/DialogFileWriter.h"
#include "tools/files/InstallListWriter.h"
#include "tools/files/StringFileWriter.h"

namespace {

void SetOrUnset(const char* name, bool had, const std::string& value) {
    if (had)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

CGameEnvironmentScope::CGameEnvironmentScope() {
    if (const char* windir = std::getenv("BELVARENNE_WINDIR")) {
        m_hadWindir = true;
        m_previousWindir = windir;
    }
    if (const char* drives = std::getenv("BELVARENNE_DRIVES")) {
        m_hadDrives = true;
        m_previousDrives = drives;
    }
    ::setenv("BELVARENNE_WINDIR", m_windows.Path().c_str(), 1);
    ::unsetenv("BELVARENNE_DRIVES");
    HostSetDrives("");
    HostSetKeyboardLayout(0x040c);
}

CGameEnvironmentScope::~CGameEnvironmentScope() {
    SetOrUnset("BELVARENNE_WINDIR", m_hadWindir, m_previousWindir);
    SetOrUnset("BELVARENNE_DRIVES", m_hadDrives, m_previousDrives);
    HostSetDrives(m_hadDrives ? m_previousDrives : "");
    HostSetKeyboardLayout(0);
    // The sound device a game brought up goes with the test.
    GetSoundLibrary().Shutdown();
    Adpcm_ResetForTest();
}

void CGameEnvironmentScope::WriteIni(const std::string& text) const {
    m_windows.Write("Q4_Game.ini", text);
}

const char* CGameInstall::MainScript() {
    return "GlobalStarted = 1\n";
}

CGameInstall::CGameInstall(const CGameEnvironmentScope& environment) {
    CStringFileWriter strings;
    strings.Add(1, "Texte");
    strings.Add(5, "Partie de test");
    strings.Add(930, "Inserez le disque 1");
    strings.Add(931, "Inserez le disque 2");
    m_root.Write("Q4.bin", strings.Build());
    CDialogFileWriter dialogs;
    dialogs.Add(1, "Voix.apc", "Bonjour");
    m_root.Write("Dialog.bin", dialogs.Build());
    m_root.Write("Global.scp", MainScript());
    m_root.Write("dvd0", "");
    m_root.Write("dvd1", "");

    m_listed = {"Q4.bin", "Dialog.bin", "Global.scp"};
    WriteList();
    environment.WriteIni("[INSTALL]\r\nPATH=" + m_root.Path() + "\r\nLANGUAGE=Francais\r\n");
}

void CGameInstall::WriteList() const {
    CInstallListWriter list;
    for (const std::string& name : m_listed)
        list.AddFile(name, CInstallListWriter::kLoose);
    m_root.Write("Install.ins", list.Build());
}

void CGameInstall::AddListed(const std::string& name, const std::string& bytes) {
    m_root.Write(name, bytes);
    m_listed.push_back(name);
    WriteList();
}

void CGameInstall::Remove(const std::string& name) const {
    std::remove((m_root / name).c_str());
}

bool OpenGameFiles(CGame& game, const CGameInstall& install) {
    game.fileManager.LoadInstallList((install / "Install.ins").c_str());
    game.fileManager.SetCdRequestCallback(&CGame::OnDiscChangeCallback, &game);
    game.fileManager.SetCdPath(game.cdRoot);
    game.fileManager.SetRootPath(install.Root().c_str());
    return game.stringManager.Create("Data\\Database\\Q4.bin");
}

std::vector<std::string>& CFakeMessageBox::Texts() {
    static std::vector<std::string> texts;
    return texts;
}

bool CFakeMessageBox::Create(const char*, const char* newText, bool, bool, int) {
    text = newText ? newText : "";
    Texts().push_back(text);
    state = kStateOpen;
    return true;
}

bool CFakeMessageBox::SetText(const char* newText) {
    text = newText ? newText : "";
    Texts().push_back(text);
    return true;
}

bool CFakeCursor::CreateSprite(const char*, const char* newFile, int, const CDirectDrawWindow*, int, int,
                               bool) {
    file = newFile ? newFile : "";
    return !file.empty();
}

CFakeUiScope::CFakeUiScope() {
    CFakeMessageBox::Texts().clear();
    SetGameMessageBoxFactory(
        []() -> std::unique_ptr<IGameMessageBox> { return std::make_unique<CFakeMessageBox>(); });
    SetGameCursorFactory([]() -> std::unique_ptr<IGameCursor> { return std::make_unique<CFakeCursor>(); });
}

CFakeUiScope::~CFakeUiScope() {
    SetGameMessageBoxFactory(nullptr);
    SetGameCursorFactory(nullptr);
}
