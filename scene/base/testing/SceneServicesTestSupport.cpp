/*
 * Takes the place of the game, the scripts and the user interface for scene code under test.
 * Constructing the fake registers it in all three roles and destroying it clears them. A service
 * call first adds its line to the shared log and then answers from public fields, so a refused
 * call is logged too. CreateTextItem hands out an item that writes to the same log and updates
 * lastText and lastTextItem through a reference to the fake, so the fake must outlive the item.
 */
#include "scene/base/testing/SceneServicesTestSupport.h"

#include <cstdio>

CFakeSceneServices::CFakeSceneServices() {
    SetSceneGame(this);
    SetSceneScripts(this);
    SetSceneInterface(this);
}

CFakeSceneServices::~CFakeSceneServices() {
    // Clears the roles whoever holds them, so destroying one of two overlapping fakes would leave
    // the other unregistered.
    SetSceneGame(nullptr);
    SetSceneScripts(nullptr);
    SetSceneInterface(nullptr);
}

bool CFakeSceneServices::GetScreenSize(int& width, int& height) {
    calls.push_back("GetScreenSize");
    // On failure width and height keep the caller's values.
    if (!hasScreen)
        return false;
    width = screenWidth;
    height = screenHeight;
    return true;
}

CDirectDrawSurface* CFakeSceneServices::GetBackBuffer() {
    calls.push_back("GetBackBuffer");
    return backBuffer;
}

bool CFakeSceneServices::GetBackBufferFormat(CPixelFormat& format) {
    calls.push_back("GetBackBufferFormat");
    if (!hasBackBuffer)
        return false;
    format = backBufferFormat;
    return true;
}

bool CFakeSceneServices::SetMouseFrozen(bool on) {
    calls.push_back(std::string("SetMouseFrozen ") + (on ? "1" : "0"));
    mouseFrozen = on;
    return true;
}

bool CFakeSceneServices::ActionNotify(int scriptId, const char* item, const char* action, int value1,
                                      int value2) {
    // A null item or action is logged as an empty word, so its two separating spaces end up side
    // by side.
    calls.push_back("ActionNotify " + std::to_string(scriptId) + " " + (item ? item : "") + " " +
                    (action ? action : "") + " " + std::to_string(value1) + " " + std::to_string(value2));
    return actionNotifyResult;
}

bool CFakeSceneServices::RemoveScript(int id) {
    calls.push_back("RemoveScript " + std::to_string(id));
    return removeScriptResult;
}

bool CFakeSceneServices::GetMemoVar(const char* key, std::string& value) {
    std::string name = key ? key : "";
    calls.push_back("GetMemoVar " + name);
    // Cleared first, so a missing key yields an empty value and false; a key stored with an empty
    // value gives the same result.
    value.clear();
    // The search does not stop at a match: with duplicate keys the last one wins. The value is cut
    // to its first 259 characters.
    for (const auto& [k, v] : memoVars) {
        if (k == name)
            value = v.substr(0, 259);
    }
    return !value.empty();
}

bool CFakeSceneServices::GetMousePosition(int& x, int& y) {
    calls.push_back("GetMousePosition");
    if (!hasMouse)
        return false;
    x = mouseX;
    y = mouseY;
    return true;
}

bool CFakeSceneServices::IsCursorVisible() {
    calls.push_back("IsCursorVisible");
    return cursorVisible;
}

int CFakeSceneServices::GetCursorCount() {
    calls.push_back("GetCursorCount");
    return cursorCount;
}

bool CFakeSceneServices::SetCurrentCursor(int id) {
    calls.push_back("SetCurrentCursor " + std::to_string(id));
    currentCursor = id;
    return true;
}

std::vector<std::string> CFakeSceneServices::CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        // Compares at most the prefix's length, so a call shorter than the prefix does not match
        // and an empty prefix matches every call.
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    }
    return found;
}

bool CFakeSceneServices::StartFade(int capture, int duration, int frames) {
    calls.push_back("StartFade " + std::to_string(capture) + " " + std::to_string(duration) + " " +
                    std::to_string(frames));
    return true;
}

bool CFakeSceneServices::SetFramePresented() {
    calls.push_back("SetFramePresented");
    return true;
}

namespace {

// A text item that logs what is asked of it to the fake services.
class CFakeTextItem final : public ISceneTextItem {
public:
    explicit CFakeTextItem(CFakeSceneServices& services) : m_services(services) {}
    ~CFakeTextItem() override {
        m_services.calls.push_back("TextItem Delete");
        // A newer item may already have taken the place of this one; its pointer must then stay.
        if (m_services.lastTextItem == this)
            m_services.lastTextItem = nullptr;
    }

    bool Create(const char* name, const char* text, int font, const std::uint32_t* colour,
                CDirectDrawWindow* window, int x, int y, int horizontalAlign, int verticalAlign, int width,
                int height) override {
        char hex[16];
        // Eight upper-case digits with leading zeros: 0x00ff8000 is logged as 00FF8000, and a null
        // colour as 00000000.
        std::snprintf(hex, sizeof(hex), "%08X", colour ? static_cast<unsigned>(*colour) : 0u);
        m_services.calls.push_back("TextItem Create " + std::string(name ? name : "") + " " +
                                   (text ? text : "") + " " + std::to_string(font) + " " + hex + " " +
                                   std::to_string(x) + " " + std::to_string(y) + " " +
                                   std::to_string(horizontalAlign) + " " + std::to_string(verticalAlign) +
                                   " " + std::to_string(width) + " " + std::to_string(height));
        // Refused only after logging, and before lastText or the base item changes.
        if (!text || !window || !m_services.textItemCreateResult)
            return false;
        m_services.lastText = text;
        // A negative width or height is passed on as given: this fake measures no text.
        return CItem::Create(name, x, y, width, height);
    }

    bool SetText(const char* text) override {
        // The blank is logged as well, so the line for an empty text ends in two spaces.
        m_services.lastText = text && *text ? text : " ";
        m_services.calls.push_back("TextItem SetText " + m_services.lastText);
        return true;
    }

    void Draw(CDirectDrawSurface*, bool locked) override {
        m_services.calls.push_back(std::string("TextItem Draw ") + (locked ? "1" : "0"));
    }

private:
    CFakeSceneServices& m_services;
};

} // namespace

std::unique_ptr<ISceneTextItem> CFakeSceneServices::CreateTextItem() {
    calls.push_back("CreateTextItem");
    if (!hasTextItems)
        return nullptr;
    auto item = std::make_unique<CFakeTextItem>(*this);
    // A plain pointer beside the caller's ownership; the item's destructor resets it, so it does
    // not dangle.
    lastTextItem = item.get();
    return item;
}
