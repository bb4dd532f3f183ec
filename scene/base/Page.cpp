/*
 * Gives the answers of a page without animations and sets up a page's basic data: Init stores what
 * the caller passes, then asks the installed game for the screen size.
 */
#include "scene/base/Page.h"

#include "scene/base/SceneServices.h"

CPage::~CPage() = default;

bool CPage::PlayAnimSprite(const char* item, const char* sequence, int frame) {
    (void)item;
    (void)sequence;
    (void)frame;
    return false;
}

int CPage::StopAnimSprite(const char* item) {
    (void)item;
    return 0;
}

bool CPage::PauseAnimSprite(const char* item, bool pause) {
    (void)item;
    (void)pause;
    return false;
}

bool CPage::Init(const char* name, const char* scriptFile, float volume) {
    m_name = name ? name : "";
    if (scriptFile)
        m_scriptFile = scriptFile;
    m_volume = volume;
    TakeScreenSize();
    return true;
}

void CPage::TakeScreenSize() {
    int width = m_screenWidth;
    int height = m_screenHeight;
    // The default game service gives false here, so a page set up without a game keeps its 640 x
    // 480.
    if (!SceneGame().GetScreenSize(width, height))
        return;
    m_screenWidth = static_cast<std::int16_t>(width);
    m_screenHeight = static_cast<std::int16_t>(height);
}
