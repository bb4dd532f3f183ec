/*
 * Keeps the front end's pages, loads one at a time and passes the frame on to it. Builders are
 * entered by key in a table outside the menu object; building the menu creates the sound manager,
 * then a page for each row of the page table, and then shows the main page. Switching empties the
 * page being left and has the new one load its background and items. The item setters share one
 * lookup by page and item name, so they work only while the page holds its items.
 */
#include "ui/menu/Menu.h"

#include <cstring>
#include <map>
#include <new>
#include <string>

#include "engine/platform/DebugLog.h"
#include "media/sound/SoundManager.h"
#include "scene/base/SceneServices.h"
#include "ui/items/ImageItem.h"
#include "ui/items/LinkItem.h"
#include "ui/items/SliderItem.h"
#include "ui/items/TxtItem.h"

// A row left out would still compile, as null pointers, and Build would then fail on the null key.
const MenuPageRow kMenuPages[kMenuPageCount] = {
    {"MainPage", "Data\\Interface\\Menu\\MainPage.jpg", "Data\\Interface\\Menu\\MainPage.scp"},
    {"OptionPage", "Data\\Interface\\Menu\\OptionPage.jpg", "Data\\Interface\\Menu\\OptionPage.scp"},
    {"BasePage", "Data\\Interface\\Menu\\BasePage.jpg", "Data\\Interface\\Menu\\BasePage.scp"},
    {"SavePage", "Data\\Interface\\Menu\\SavePage.jpg", "Data\\Interface\\Menu\\SavePage.scp"},
    {"CardPage", "Data\\Interface\\Menu\\CardPage.jpg", "Data\\Interface\\Menu\\CardPage.scp"},
    {"PuzzlePage", "Data\\Interface\\Menu\\MainPage.jpg", "Data\\Interface\\Menu\\PuzzlePage.scp"},
    {"MapPage", "Data\\Interface\\Map\\Map.jpg", "Data\\Interface\\Map\\MapPage.scp"},
    {"FmvPage", "Data\\Interface\\Menu\\CardPage.jpg", "Data\\Interface\\Menu\\FmvPage.scp"},
    {"ChroniquePage", "Data\\Interface\\Menu\\ChroniquePage.jpg", "Data\\Interface\\Menu\\ChroniquePage.scp"},
    {"ImagePage", "Data\\Interface\\Menu\\CardPage.jpg", "Data\\Interface\\Menu\\ImagePage.scp"},
};

namespace {

constexpr const char* kPageNotLoaded = "Erreur ( CMenu \\ ActivatePage ) : Erreur chargement page ";
// Picture file names fit a buffer of this many bytes with their terminator.
constexpr std::size_t kFileNameBuffer = 260;
constexpr const char* kSmallSuffix = "_S.jpg";

std::map<std::string, MenuPageBuilder>& Builders() {
    // Made on first use, so a builder can be entered even while other files' globals are still
    // being constructed.
    static std::map<std::string, MenuPageBuilder> builders;
    return builders;
}

} // namespace

void SetMenuPageBuilder(const char* key, MenuPageBuilder builder) {
    if (!key)
        return;
    if (builder)
        Builders()[key] = builder;
    else
        Builders().erase(key);
}

MenuPageBuilder GetMenuPageBuilder(const char* key) {
    if (!key)
        return nullptr;
    auto found = Builders().find(key);
    return found == Builders().end() ? nullptr : found->second;
}

void ClearMenuPageBuilders() {
    Builders().clear();
}

CMenu::CMenu() = default;

// The game is told to forget the sound manager while the object still exists, and the inherited
// raw pointer is cleared before it goes. m_currentPage points into m_pages without owning
// anything, so it is cleared ahead of the pages.
CMenu::~CMenu() {
    if (m_sounds) {
        m_sounds->Reset();
        if (m_soundsRegistered)
            SceneGame().UnregisterSoundManager(m_sounds.get());
        m_soundManager = nullptr;
        m_sounds.reset();
    }
    m_currentPage = nullptr;
    m_pages.clear();
}

bool CMenu::Create(const char* name, const char* scriptFile, const char* musicFile, float volume) {
    m_sounds.reset(new (std::nothrow) CSoundManager);
    if (!m_sounds)
        return false;
    m_soundManager = m_sounds.get();
    // The result is kept so that the destructor unregisters only a manager that was registered; a
    // failure further down leaves the clean-up to it.
    m_soundsRegistered = SceneGame().RegisterSoundManager(m_sounds.get());
    if (!m_sounds->Create())
        return false;
    if (!Init(name, scriptFile, volume))
        return false;
    if (musicFile && *musicFile) {
        if (!m_sounds->AddStream(kMusic, musicFile, 3, false))
            return false;
        m_sounds->PlayFade(kMusic, 1000, 0, 100, -1);
    }
    return true;
}

bool CMenu::AddPage(const char* key, CMenuPage* page) {
    if (!key || !page || m_pages.count(key) != 0)
        return false;
    m_pages.emplace(key, std::unique_ptr<CMenuPage>(page));
    return true;
}

CMenuPage* CMenu::FindPage(const char* key) const {
    if (!key)
        return nullptr;
    auto found = m_pages.find(key);
    return found == m_pages.end() ? nullptr : found->second.get();
}

bool CMenu::Build() {
    if (!Create(kName, nullptr, kMusicFile, 100.0f))
        return false;
    const CDirectDrawWindow* window = SceneGame().GetWindow();
    for (const MenuPageRow& row : kMenuPages) {
        auto page = std::unique_ptr<CMenuPage>(new (std::nothrow) CMenuPage);
        if (!page)
            return false;
        // The builder is looked up once, here: one entered after Build does not reach the pages
        // already built.
        if (!page->Create(row.key, row.background, window, row.script, this, GetMenuPageBuilder(row.key)))
            return false;
        // Ownership passes in two steps: AddPage takes the pointer, and page lets go of it only
        // after success. On a refusal page still deletes it.
        if (!AddPage(row.key, page.get()))
            return false;
        page.release();
    }
    // The result is not passed on: Build succeeds even when the main page fails to load.
    ActivatePage("MainPage");
    return true;
}

bool CMenu::ActivatePage(const char* page) {
    // Called before the key is looked up, so an unknown key starts the fade too.
    SceneGame().StartFade(0, -1, 0);
    CMenuPage* found = FindPage(page);
    if (!found)
        return false;
    if (m_currentPage)
        m_currentPage->ClearItems();
    // Set before Load, so the builder already finds the new page through GetCurrentPage, and a
    // page that fails to load is the current one all the same.
    m_currentPage = found;
    if (found->Load())
        return true;
    DebugLogWrite((std::string(kPageNotLoaded) + page + " !").c_str());
    return false;
}

bool CMenu::HasPage(const char* page) const {
    return FindPage(page) != nullptr;
}

void CMenu::SetPageScript(const char* page, const char* scriptFile) {
    if (CMenuPage* found = FindPage(page))
        found->SetScript(scriptFile);
}

int CMenu::GetPageScript(const char* page) const {
    CMenuPage* found = FindPage(page);
    return found ? found->GetScript() : -1;
}

void CMenu::PauseSound(const char* sound) {
    if (m_sounds && sound)
        m_sounds->StopSound(sound);
}

void CMenu::ResumeSound(const char* sound) {
    if (!m_sounds || !sound)
        return;
    m_sounds->SetVolume(sound, 100);
    m_sounds->PlaySound(sound, -1);
}

// A page gets its items from its builder in ActivatePage and loses them when another page is
// shown, so calls to the setters below belong after the activation.
CItem* CMenu::FindPageItem(const char* page, const char* item) const {
    CMenuPage* found = FindPage(page);
    return found ? found->FindItem(item) : nullptr;
}

// The cast yields null for an unknown page, an unknown item and an item of another type alike. A
// null text is refused here, though the item itself would store a blank for it.
bool CMenu::SetItemText(const char* page, const char* item, const char* text) {
    auto* txt = dynamic_cast<CTxtItem*>(FindPageItem(page, item));
    return txt && text && txt->SetText(text);
}

bool CMenu::SetLinkText(const char* page, const char* item, const char* text) {
    auto* link = dynamic_cast<CLinkItem*>(FindPageItem(page, item));
    return link && text && link->SetText(text);
}

bool CMenu::SetLinkTextLevel(const char* page, const char* item, float level) {
    auto* link = dynamic_cast<CLinkItem*>(FindPageItem(page, item));
    return link && link->SetScrollLevel(level);
}

bool CMenu::GetSliderLevel(const char* page, const char* item, float& level) const {
    auto* slider = dynamic_cast<CSliderItem*>(FindPageItem(page, item));
    // On failure level keeps the caller's value.
    if (!slider)
        return false;
    level = slider->GetLevel();
    return true;
}

bool CMenu::SetSliderLevel(const char* page, const char* item, float level) {
    auto* slider = dynamic_cast<CSliderItem*>(FindPageItem(page, item));
    return slider && slider->SetLevel(level);
}

bool CMenu::EnableItem(const char* page, const char* item, bool enable) {
    CItem* found = FindPageItem(page, item);
    if (!found)
        return false;
    found->SetEnabled(enable);
    return true;
}

bool CMenu::ShowItem(const char* page, const char* item, bool show) {
    CItem* found = FindPageItem(page, item);
    if (!found)
        return false;
    found->SetVisible(show);
    return true;
}

bool CMenu::ChangeImageItem(const char* page, const char* item, const char* file, bool small) {
    auto* image = dynamic_cast<CImageItem*>(FindPageItem(page, item));
    if (!image || !file)
        return false;
    std::string name = file;
    // The small picture's name is four characters longer than the file's once its extension goes.
    const std::size_t limit = kFileNameBuffer - 1 - (small ? std::strlen(kSmallSuffix) - 4 : 0);
    // With small, the limit is 260 - 1 - (6 - 4) = 257: such a name loses 4 characters, gains 6
    // and ends at 259 plus its terminator. Under 4 characters, size() - 4 would wrap round to a
    // huge number.
    if (name.size() > limit || (small && name.size() < 4))
        return false;
    // Card.jpg becomes Card_S.jpg; the last four characters go whatever they are.
    if (small)
        name = name.substr(0, name.size() - 4) + kSmallSuffix;
    // Read out before Destroy, for the new picture takes the old one's name and box. When Create
    // then fails, the old picture is already gone.
    const std::string itemName = image->GetName();
    const int x = image->GetBoxX();
    const int y = image->GetBoxY();
    const int w = image->GetBoxWidth();
    const int h = image->GetBoxHeight();
    image->Destroy();
    return image->Create(itemName.c_str(), name.c_str(), SceneGame().GetWindow(), x, y, w, h);
}

void CMenu::Update(int timeMs) {
    if (m_sounds)
        m_sounds->Update(timeMs);
    if (m_currentPage)
        m_currentPage->Update(timeMs);
}

void CMenu::Draw(CDirectDrawSurface* surface, bool locked) {
    if (m_currentPage)
        m_currentPage->Draw(surface, locked);
}

void CMenu::AfterDraw() {
    if (m_currentPage)
        m_currentPage->AfterDraw();
}
