// The menu: the game's full-screen front end, ten named pages of which one is shown, and the menu
// music. The pages' scripts do the menu's logic; the menu keeps the pages, switches between them and
// forwards the frame to the page shown.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "game/core/GameUi.h"
#include "ui/menu/MenuPage.h"

class CSoundManager;

// The builders of the menu's pages by page key. Build gives each page the builder entered under its
// key (a page without one loads its background only and reports failure). Entering a key again
// replaces its builder; null removes it. The program enters the builders at start-up (after
// RegisterUserInterface); tests enter their own.
void SetMenuPageBuilder(const char* key, MenuPageBuilder builder);
MenuPageBuilder GetMenuPageBuilder(const char* key);
void ClearMenuPageBuilders();

// One row of the page table.
struct MenuPageRow {
    const char* key;
    const char* background;
    const char* script;
};
// The ten pages in the order in which Build creates them.
constexpr int kMenuPageCount = 10;
extern const MenuPageRow kMenuPages[kMenuPageCount];

class CMenu : public IGameMenu {
public:
    static constexpr const char* kName = "MainMenu";
    static constexpr const char* kMusicFile = "Data\\Interface\\Menu\\Menu_Music.apc";
    static constexpr const char* kMusic = "Music";

    CMenu();
    // Resets, unregisters and deletes the sound manager, then deletes every page.
    ~CMenu() override;

    // The sound manager, registered with the game; the page base; the music faded in, looping.
    bool Create(const char* name, const char* scriptFile, const char* musicFile, float volume);
    // Takes the page under its key; false, taking nothing, for a null page or a key held already.
    bool AddPage(const char* key, CMenuPage* page);
    // Exact, case-sensitive; null when none.
    CMenuPage* FindPage(const char* key) const;
    CMenuPage* GetCurrentPage() const { return m_currentPage; }
    const std::map<std::string, std::unique_ptr<CMenuPage>>& GetPages() const { return m_pages; }

    // IGameMenu.
    bool Build() override;
    // The screen fade; then the current page's items go and the page is loaded. False for an
    // unknown key (the current page stays) and when the page does not load (logged).
    bool ActivatePage(const char* page) override;
    bool HasPage(const char* page) const override;
    void SetPageScript(const char* page, const char* scriptFile) override;
    int GetPageScript(const char* page) const override;
    void PauseSound(const char* sound) override;
    void ResumeSound(const char* sound) override;
    bool SetItemText(const char* page, const char* item, const char* text) override;
    bool SetLinkText(const char* page, const char* item, const char* text) override;
    bool SetLinkTextLevel(const char* page, const char* item, float level) override;
    bool GetSliderLevel(const char* page, const char* item, float& level) const override;
    bool SetSliderLevel(const char* page, const char* item, float level) override;
    bool EnableItem(const char* page, const char* item, bool enable) override;
    bool ShowItem(const char* page, const char* item, bool show) override;
    bool ChangeImageItem(const char* page, const char* item, const char* file, bool small) override;

    // CPage.
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void AfterDraw() override;

private:
    std::map<std::string, std::unique_ptr<CMenuPage>> m_pages;
    CMenuPage* m_currentPage = nullptr;
    std::unique_ptr<CSoundManager> m_sounds;
    bool m_soundsRegistered = false;

    CItem* FindPageItem(const char* page, const char* item) const;
};
