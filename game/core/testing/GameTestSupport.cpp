#include "game/core/testing/GameTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "game/core/Game.h"
#include "host/FilePath.h"
#include "host/Keyboard.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "tools/files/DialogFileWriter.h"
#include "tools/files/InstallListWriter.h"
#include "tools/files/StringFileWriter.h"

namespace {

// A variable that was unset must not come back as an empty one, since getenv tells the two apart;
// `value` is ignored when `had` is false.
void SetOrUnset(const char* name, bool had, const std::string& value) {
    if (had)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

CGameEnvironmentScope::CGameEnvironmentScope() {
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned.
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
    // The host's drive table is set separately from the variable, here and in the destructor, so
    // that the two agree.
    HostSetDrives("");
    HostSetKeyboardLayout(0x040c);
}

// The body runs before m_windows is destroyed, so BELVARENNE_WINDIR has been put back by the time
// the temporary directory's owner goes.
CGameEnvironmentScope::~CGameEnvironmentScope() {
    SetOrUnset("BELVARENNE_WINDIR", m_hadWindir, m_previousWindir);
    SetOrUnset("BELVARENNE_DRIVES", m_hadDrives, m_previousDrives);
    HostSetDrives(m_hadDrives ? m_previousDrives : "");
    HostSetKeyboardLayout(0);
    // The sound device a game brought up goes with the test.
    GetSoundLibrary().Shutdown();
    Adpcm_ResetForTest();
}

// It is const because only the folder's contents change, which lets CGameInstall and CopyDemo take
// the environment by const reference.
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
    // The index names Voix.apc, but no such file is written here; a test that needs the sound has
    // to add it.
    CDialogFileWriter dialogs;
    dialogs.Add(1, "Voix.apc", "Bonjour");
    m_root.Write("Dialog.bin", dialogs.Build());
    m_root.Write("Global.scp", MainScript());
    // The disc markers are on disk but not in m_listed, so the install list does not mention them.
    m_root.Write("dvd0", "");
    m_root.Write("dvd1", "");

    m_listed = {"Q4.bin", "Dialog.bin", "Global.scp"};
    WriteList();
    // A second install built on the same environment replaces this ini, so the game is pointed at
    // the latest one.
    environment.WriteIni("[INSTALL]\r\nPATH=" + m_root.Path() + "\r\nLANGUAGE=Francais\r\n");
}

// The list is rebuilt whole from m_listed each time, which keeps that vector the one record of
// what Install.ins names.
void CGameInstall::WriteList() const {
    CInstallListWriter list;
    for (const std::string& name : m_listed)
        list.AddFile(name, CInstallListWriter::kLoose);
    m_root.Write("Install.ins", list.Build());
}

// Names are not checked for duplicates: adding "Q4.bin" again would replace the file but list it
// twice. Use Write to change the bytes of a file already listed.
void CGameInstall::AddListed(const std::string& name, const std::string& bytes) {
    m_root.Write(name, bytes);
    m_listed.push_back(name);
    WriteList();
}

// Only the file goes; m_listed and Install.ins still name it, which gives a test a listed file
// that is absent. Removing a file that does not exist does nothing.
void CGameInstall::Remove(const std::string& name) const {
    std::remove((m_root / name).c_str());
}

// The string table comes last because it is opened once the list, disc callback and paths are in
// place, and its result is the one returned. cdRoot is read as it stands now, so a test that
// changes it must do so before this call.
bool OpenGameFiles(CGame& game, const CGameInstall& install) {
    game.fileManager.LoadInstallList((install / "Install.ins").c_str());
    game.fileManager.SetCdRequestCallback(&CGame::OnDiscChangeCallback, &game);
    game.fileManager.SetCdPath(game.cdRoot);
    game.fileManager.SetRootPath(install.Root().c_str());
    // CGameInstall writes Q4.bin straight into its root, so this open relies on the file manager
    // to match the Data\Database path to that loose file.
    return game.stringManager.Create("Data\\Database\\Q4.bin");
}

// One list is shared by all the fake boxes, so the texts can still be read after the game has
// destroyed a box.
std::vector<std::string>& CFakeMessageBox::Texts() {
    static std::vector<std::string> texts;
    return texts;
}

// The box stays open until Close is called or the test writes `state` itself; no button press is
// imitated. A null text is recorded as an empty one.
bool CFakeMessageBox::Create(const char*, const char* newText, bool, bool, int) {
    text = newText ? newText : "";
    Texts().push_back(text);
    state = kStateOpen;
    return true;
}

// The state is left alone, and the new text follows the earlier ones: Create with "A" and then
// SetText with "B" leaves "A", "B" in Texts().
bool CFakeMessageBox::SetText(const char* newText) {
    text = newText ? newText : "";
    Texts().push_back(text);
    return true;
}

// A null or empty file name is the one way to make this fail.
bool CFakeCursor::CreateSprite(const char*, const char* newFile, int, const CDirectDrawWindow*, int, int,
                               bool) {
    file = newFile ? newFile : "";
    return !file.empty();
}

// Texts are cleared on entry rather than on exit, so each scope starts with an empty list and its
// texts remain readable after it ends.
CFakeUiScope::CFakeUiScope() {
    CFakeMessageBox::Texts().clear();
    SetGameMessageBoxFactory(
        []() -> std::unique_ptr<IGameMessageBox> { return std::make_unique<CFakeMessageBox>(); });
    SetGameCursorFactory([]() -> std::unique_ptr<IGameCursor> { return std::make_unique<CFakeCursor>(); });
}

// The factories are reset to null, not to what was installed before, so these scopes must not be
// nested.
CFakeUiScope::~CFakeUiScope() {
    SetGameMessageBoxFactory(nullptr);
    SetGameCursorFactory(nullptr);
}

namespace {

// A null pointer gets its own word, so a recorded line tells it from an empty string.
std::string Text(const char* text) {
    return text ? text : "<null>";
}

// %g keeps six significant digits and drops trailing zeros: 1.0f gives "1", and 0.1f gives "0.1"
// despite its rounding error as a double.
std::string Number(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

std::string Flag(bool value) {
    return value ? "1" : "0";
}

// Padded to eight digits, so 0xFF00 is recorded as "0000FF00".
std::string Colour(std::uint32_t colour) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", colour);
    return buffer;
}

} // namespace

CFakeMenu::CFakeMenu() {
    m_name = "MainMenu";
}

bool CFakeMenu::Record(const std::string& call) {
    calls.push_back(call);
    return result;
}

// The call is recorded before the page is checked. With the default pages, ActivatePage("Other")
// still adds "ActivatePage Other" and then returns false.
bool CFakeMenu::RecordOnPage(const char* page, const std::string& call) {
    calls.push_back(call);
    return HasPage(page) && result;
}

bool CFakeMenu::ActivatePage(const char* page) {
    return RecordOnPage(page, "ActivatePage " + Text(page));
}

// Names are compared by content and case, and a null page is never found. The query itself is not
// recorded.
bool CFakeMenu::HasPage(const char* page) const {
    for (const std::string& name : pages)
        if (page && name == page)
            return true;
    return false;
}

void CFakeMenu::SetPageScript(const char* page, const char* scriptFile) {
    RecordOnPage(page, "SetPageScript " + Text(page) + " " + Text(scriptFile));
}

// The answer is fixed: SetPageScript records its call but does not change what is returned here.
int CFakeMenu::GetPageScript(const char* page) const {
    return HasPage(page) ? 20 : -1;
}

void CFakeMenu::PauseSound(const char* sound) {
    Record("PauseSound " + Text(sound));
}

void CFakeMenu::ResumeSound(const char* sound) {
    Record("ResumeSound " + Text(sound));
}

bool CFakeMenu::SetItemText(const char* page, const char* item, const char* text) {
    return RecordOnPage(page, "SetItemText " + Text(page) + " " + Text(item) + " " + Text(text));
}

bool CFakeMenu::SetLinkText(const char* page, const char* item, const char* text) {
    return RecordOnPage(page, "SetLinkText " + Text(page) + " " + Text(item) + " " + Text(text));
}

bool CFakeMenu::SetLinkTextLevel(const char* page, const char* item, float level) {
    return RecordOnPage(page, "SetLinkTextLevel " + Text(page) + " " + Text(item) + " " + Number(level));
}

// `level` is written even when the result is false. It comes from sliderLevel, which
// SetSliderLevel does not update, so a test sets that field directly.
bool CFakeMenu::GetSliderLevel(const char* page, const char* item, float& level) const {
    (void)item;
    level = sliderLevel;
    return HasPage(page) && result;
}

bool CFakeMenu::SetSliderLevel(const char* page, const char* item, float level) {
    return RecordOnPage(page, "SetSliderLevel " + Text(page) + " " + Text(item) + " " + Number(level));
}

bool CFakeMenu::EnableItem(const char* page, const char* item, bool enable) {
    return RecordOnPage(page, "EnableItem " + Text(page) + " " + Text(item) + " " + Flag(enable));
}

bool CFakeMenu::ShowItem(const char* page, const char* item, bool show) {
    return RecordOnPage(page, "ShowItem " + Text(page) + " " + Text(item) + " " + Flag(show));
}

bool CFakeMenu::ChangeImageItem(const char* page, const char* item, const char* file, bool small) {
    return RecordOnPage(page, "ChangeImageItem " + Text(page) + " " + Text(item) + " " + Text(file) + " " +
                                  Flag(small));
}

bool CFakeInterfaceBar::Record(const std::string& call) {
    calls.push_back(call);
    return result;
}

void CFakeInterfaceBar::SetState(bool open) {
    Record("SetState " + Flag(open));
}

bool CFakeInterfaceBar::Lock(bool open, bool lock) {
    return Record("Lock " + Flag(open) + " " + Flag(lock));
}

bool CFakeInterfaceBar::SetParentScript(int scriptId) {
    return Record("SetParentScript " + std::to_string(scriptId));
}

// No item is kept, so SupItem and SetStateItem give `result` even for a name that was never added.
bool CFakeInterfaceBar::AddItem(const char* name, int tooltipStringId, const char* spriteFile, int state,
                                int cursorNumber, const char* previewFile) {
    return Record("AddItem " + Text(name) + " " + std::to_string(tooltipStringId) + " " + Text(spriteFile) +
                  " " + std::to_string(state) + " " + std::to_string(cursorNumber) + " " + Text(previewFile));
}

bool CFakeInterfaceBar::SupItem(const char* name) {
    return Record("SupItem " + Text(name));
}

bool CFakeInterfaceBar::SetStateItem(const char* name, int state) {
    return Record("SetStateItem " + Text(name) + " " + std::to_string(state));
}

void CFakeInterfaceBar::SetBourseState(bool state) {
    Record("SetBourseState " + Flag(state));
}

// Unlike SetBourseState, this also stores the value, so GetBourse gives it back.
void CFakeInterfaceBar::SetBourse(bool enable) {
    bourse = enable;
    Record("SetBourse " + Flag(enable));
}

// The manager is kept as a pointer, not owned, and left out of the line, where an address would
// differ between runs. PlayDialog(7, 2, 0xFF00, sounds) records "PlayDialog 7 2 0000FF00".
bool CFakeInterfaceBar::PlayDialog(int dialogId, int position, std::uint32_t colour, CSoundManager* sounds) {
    dialogSounds = sounds;
    return Record("PlayDialog " + std::to_string(dialogId) + " " + std::to_string(position) + " " +
                  Colour(colour));
}

bool CFakeInterfaceBar::PlayQuestionDialog(int questionId, const int answerIds[4],
                                           std::uint32_t questionColour, std::uint32_t answerColour,
                                           std::uint32_t hoverColour, CSoundManager* sounds) {
    dialogSounds = sounds;
    std::string call = "PlayQuestionDialog " + std::to_string(questionId);
    // Exactly four ids are read whatever the question uses, so the caller must pass an array of at
    // least four.
    for (int i = 0; i < 4; ++i)
        call += " " + std::to_string(answerIds[i]);
    return Record(call + " " + Colour(questionColour) + " " + Colour(answerColour) + " " +
                  Colour(hoverColour));
}

bool CFakeCardDatabase::Record(const std::string& call) {
    calls.push_back(call);
    return result;
}

bool CFakeCardDatabase::Create(const char* scriptFile) {
    return Record("Create " + Text(scriptFile));
}

bool CFakeCardDatabase::AddChapter(std::int32_t chapterId, std::int32_t titleId) {
    return Record("AddChapter " + std::to_string(chapterId) + " " + std::to_string(titleId));
}

bool CFakeCardDatabase::AddSubChapter(std::int32_t chapterId, std::int32_t subChapterId,
                                      std::int32_t titleId) {
    return Record("AddSubChapter " + std::to_string(chapterId) + " " + std::to_string(subChapterId) + " " +
                  std::to_string(titleId));
}

// The record is written out but not added to `cards`; a test fills that map itself for GetCard to
// find anything. A null record fails whatever `result` says.
bool CFakeCardDatabase::AddCard(std::int32_t cardId, const GameCardRecord* record) {
    if (!record) {
        calls.push_back("AddCard " + std::to_string(cardId) + " <null>");
        return false;
    }
    return Record("AddCard " + std::to_string(cardId) + " " + std::to_string(record->chapterId) + " " +
                  std::to_string(record->subChapterId) + " " + std::to_string(record->titleId) + " " +
                  std::to_string(record->textIdA) + " " + record->file + " " +
                  std::to_string(record->textIdB) + " " + std::to_string(record->textIdC));
}

// `result` plays no part here. With chapterIds {10, 20}, index 1 gives 20 and index 2 gives -1.
std::int32_t CFakeCardDatabase::SetCurChapter(std::uint32_t index) {
    calls.push_back("SetCurChapter " + std::to_string(index));
    return index < chapterIds.size() ? chapterIds[index] : -1;
}

// Out of range, `text` is left untouched; each valid index gets the same subChapterList. The call
// is not recorded.
bool CFakeCardDatabase::GetSubChapterList(std::uint32_t index, std::string& text) {
    if (index >= chapterIds.size())
        return false;
    text = subChapterList;
    return true;
}

bool CFakeCardDatabase::SetCurSubChapter(std::int32_t chapterId, std::int32_t subChapterId) {
    return Record("SetCurSubChapter " + std::to_string(chapterId) + " " + std::to_string(subChapterId));
}

// It succeeds whatever the ids or `result`, and gives the one cardList.
bool CFakeCardDatabase::GetCardList(std::int32_t chapterId, std::int32_t subChapterId, std::string& text) {
    calls.push_back("GetCardList " + std::to_string(chapterId) + " " + std::to_string(subChapterId));
    text = cardList;
    return true;
}

// The pointer leads into `cards`: it survives adding other cards but not erasing this one.
const GameCardRecord* CFakeCardDatabase::GetCard(std::int32_t cardId) const {
    auto found = cards.find(cardId);
    return found == cards.end() ? nullptr : &found->second;
}

bool CFakeCardDatabase::SetCard(std::int32_t cardId) {
    return Record("SetCard " + std::to_string(cardId));
}

std::string CopyDemo(const std::string& demoDir, const std::string& into,
                     const CGameEnvironmentScope& environment) {
    namespace fs = std::filesystem;
    std::string root = into + "/demo";
    // Files already present make the copy throw, so use a fresh `into` for each call; that folder
    // must itself exist.
    fs::copy(demoDir, root, fs::copy_options::recursive);
    fs::remove(fs::path(root) / "Q4_Game.ini");
    fs::remove(fs::path(root) / "Report.log");
    // Removing and then creating leaves an empty Save folder whether or not the demo had one.
    fs::remove_all(fs::path(root) / "Save");
    fs::create_directory(fs::path(root) / "Save");
    environment.WriteIni("[INSTALL]\r\nPATH=" + root + "\r\nLANGUAGE=English\r\n");
    return root;
}
