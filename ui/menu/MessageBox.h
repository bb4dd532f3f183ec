// The modal question box: a picture centred on the screen with a message and an "Ok" and/or a
// "Cancel" button. While it exists the game runs only the box; the answer goes to the script that
// asked.
#pragma once

#include "game/core/GameUi.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

class CMessageBox : public IGameMessageBox {
public:
    static constexpr const char* kBackgroundFile = "Data\\Interface\\Msg\\Msg_BK.jpg";
    static constexpr const char* kOkFile = "Data\\Interface\\Msg\\Idok.spr";
    static constexpr const char* kCancelFile = "Data\\Interface\\Msg\\idCancel.spr";

    CMessageBox() = default;
    // Close.
    ~CMessageBox() override;

    bool Create(const char* name, const char* text, bool showOk, bool showCancel, int scriptId) override;
    // The message again, in the box's text area.
    bool SetText(const char* text) override;
    int GetState() const override { return m_state; }
    void NotifyScript() override;
    void Close() override { m_state = kStateClosed; }

    // Open again, then the buttons under the mouse: 4 or 3 in the frame of a new press (Ok wins).
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;

    bool GetShowOk() const { return m_showOk; }
    bool GetShowCancel() const { return m_showCancel; }
    int GetBoxScriptId() const { return m_boxScriptId; }
    int GetBoxX() const { return m_boxX; }
    int GetBoxY() const { return m_boxY; }
    int GetBoxWidth() const { return m_boxWidth; }
    int GetBoxHeight() const { return m_boxHeight; }
    const CTxtItem& GetTextItem() const { return m_txt; }
    const CImageItem& GetBackground() const { return m_background; }
    const CSpriteItem& GetOk() const { return m_ok; }
    const CSpriteItem& GetCancel() const { return m_cancel; }

private:
    int m_state = kStateClosed;
    bool m_showOk = false;
    bool m_showCancel = false;
    CTxtItem m_txt;
    CImageItem m_background;
    CSpriteItem m_ok;
    CSpriteItem m_cancel;
    int m_boxWidth = 1;
    int m_boxHeight = 1;
    int m_boxX = 0;
    int m_boxY = 0;
    int m_boxScriptId = -1;
    // The text area: x, y, width and height.
    int m_textBox[4] = {0, 0, 0, 0};
};
