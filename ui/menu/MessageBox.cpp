#include "ui/menu/MessageBox.h"

#include "game/core/Game.h"
#include "scene/base/SceneServices.h"

namespace {

constexpr int kFont = 1;
constexpr std::uint32_t kOpaqueBlack = 0xff000000;
constexpr int kCentred = 2;
constexpr int kButtonDelay = 15;
constexpr int kLeftButton = 6;
// The two layouts: the text area and the buttons' distance from the picture's bottom edge.
constexpr int kDvdTextWidth = 323;
constexpr int kDvdTextHeight = 113;
constexpr int kDvdButtonRise = 42;
constexpr int kCdTextWidth = 243;
constexpr int kCdTextHeight = 82;
constexpr int kCdButtonRise = 35;
constexpr int kTextLeft = 6;
constexpr int kTextTop = 3;
constexpr int kOkLeft = 55;
constexpr int kCancelRight = 90;

// Frame 1 under the mouse (when the sprite has it), frame 0 elsewhere; true for a new press on it.
bool UpdateButton(CSpriteItem& button, bool shown, int x, int y, bool pressed) {
    if (shown && button.HitTest(x, y)) {
        if (button.GetFrameCount() > 1)
            button.SetFrame(1);
        return pressed;
    }
    button.SetFrame(0);
    return false;
}

} // namespace

CMessageBox::~CMessageBox() {
    Close();
}

bool CMessageBox::Create(const char* name, const char* text, bool showOk, bool showCancel, int scriptId) {
    if (!Init(name, "", 0.0f))
        return false;
    m_showOk = showOk;
    m_showCancel = showCancel;
    m_boxScriptId = scriptId;

    CDirectDrawWindow* window = const_cast<CDirectDrawWindow*>(SceneGame().GetWindow());
    if (!m_background.CreateAt("BackGround", kBackgroundFile, window, 0, 0))
        return false;
    m_boxWidth = m_background.GetWidth();
    m_boxHeight = m_background.GetHeight();
    m_boxX = m_screenWidth / 2 - m_boxWidth / 2;
    m_boxY = m_screenHeight / 2 - m_boxHeight / 2;
    m_background.SetPosition(m_boxX, m_boxY);

    CGame* game = GetGame();
    const bool dvd = game ? game->dvdEdition : m_screenWidth > kDefaultScreenWidth;
    const int rise = dvd ? kDvdButtonRise : kCdButtonRise;
    m_textBox[0] = m_boxX + kTextLeft;
    m_textBox[1] = m_boxY + kTextTop;
    m_textBox[2] = dvd ? kDvdTextWidth : kCdTextWidth;
    m_textBox[3] = dvd ? kDvdTextHeight : kCdTextHeight;
    const std::uint32_t black = kOpaqueBlack;
    if (!m_txt.Create("Txt", text, kFont, &black, window, m_textBox[0], m_textBox[1], kCentred, kCentred,
                      m_textBox[2], m_textBox[3]))
        return false;
    if (!m_ok.Create("Ok", kOkFile, kButtonDelay, window, m_boxX + kOkLeft, m_boxY + m_boxHeight - rise,
                     false))
        return false;
    if (!m_cancel.Create("Cancel", kCancelFile, kButtonDelay, window, m_boxX + m_boxWidth - kCancelRight,
                         m_boxY + m_boxHeight - rise, false))
        return false;
    // An Ok without a Cancel beside it is the box's only answer: it stands in the box's middle, not
    // where the pair puts it.
    if (showOk && !showCancel)
        m_ok.SetPosition(m_boxX + m_boxWidth / 2 - m_ok.GetWidth() / 2, m_ok.GetY());
    m_state = kStateOpen;
    return true;
}

bool CMessageBox::SetText(const char* text) {
    // The new message takes the area the box was made with: it stays inside the picture whatever the
    // picture's size and the layout.
    m_txt.Destroy();
    const std::uint32_t black = kOpaqueBlack;
    return m_txt.Create("Txt", text, kFont, &black, const_cast<CDirectDrawWindow*>(SceneGame().GetWindow()),
                        m_textBox[0], m_textBox[1], kCentred, kCentred, m_textBox[2], m_textBox[3]);
}

void CMessageBox::NotifyScript() {
    if (m_boxScriptId == -1)
        return;
    SceneScripts().ActionNotify(m_boxScriptId, "MessageBox", m_state == kStateOk ? "IDOK" : "IDCANCEL", 0, 0);
}

void CMessageBox::Update(int timeMs) {
    (void)timeMs;
    m_state = kStateOpen;
    int x = 0;
    int y = 0;
    bool now = false;
    bool before = false;
    if (!SceneGame().GetMousePosition(x, y) || !SceneGame().GetInputButton(kLeftButton, now, before))
        return;
    const bool pressed = now && !before;
    if (UpdateButton(m_cancel, m_showCancel, x, y, pressed))
        m_state = kStateCancel;
    if (UpdateButton(m_ok, m_showOk, x, y, pressed))
        m_state = kStateOk;
}

void CMessageBox::Draw(CDirectDrawSurface* surface, bool locked) {
    m_background.Draw(surface, locked);
    m_txt.Draw(surface, locked);
    if (m_showCancel)
        m_cancel.Draw(surface, locked);
    if (m_showOk)
        m_ok.Draw(surface, locked);
}
