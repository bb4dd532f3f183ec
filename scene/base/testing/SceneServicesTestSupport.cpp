#include "scene/base/testing/SceneServicesTestSupport.h"

#include <cstdio>

CFakeSceneServices::CFakeSceneServices() {
    SetSceneGame(this);
    SetSceneScripts(this);
    SetSceneInterface(this);
}

CFakeSceneServices::~CFakeSceneServices() {
    SetSceneGame(nullptr);
    SetSceneScripts(nullptr);
    SetSceneInterface(nullptr);
}

bool CFakeSceneServices::GetScreenSize(int& width, int& height) {
    calls.push_back("GetScreenSize");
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
    calls.push_back("ActionNotify " + std::to_string(scriptId) + " " + (item ? item : "") + " " +
                    (action ? action : "") + " " + std::to_string(value1) + " " + std::to_string(value2));
    return actionNotifyResult;
}

bool CFakeSceneServices::RemoveScript(int id) {
    calls.push_back("RemoveScript " + std::to_string(id));
    scripts.erase(id);
    return removeScriptResult;
}

bool CFakeSceneServices::GetMemoVar(const char* key, std::string& value) {
    std::string name = key ? key : "";
    calls.push_back("GetMemoVar " + name);
    value.clear();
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

const CDirectDrawWindow* CFakeSceneServices::GetWindow() {
    calls.push_back("GetWindow");
    return window;
}

bool CFakeSceneServices::GetInputButton(int index, bool& now, bool& before) {
    calls.push_back("GetInputButton " + std::to_string(index));
    if (index < 0 || index > 7)
        return false;
    now = buttonNow[index];
    before = buttonBefore[index];
    return true;
}

bool CFakeSceneServices::SpriteAnimNotify(int scriptId, const char* item, const char* sequence, bool part1End,
                                          bool part2End, bool part3End) {
    calls.push_back("SpriteAnimNotify " + std::to_string(scriptId) + " " + (item ? item : "") + " " +
                    (sequence ? sequence : "") + " " + (part1End ? "1" : "0") + " " + (part2End ? "1" : "0") +
                    " " + (part3End ? "1" : "0"));
    return spriteNotifyResult;
}

bool CFakeSceneServices::SpriteNotify(int scriptId, const char* item, bool over, bool buttonDown) {
    calls.push_back("SpriteNotify " + std::to_string(scriptId) + " " + (item ? item : "") + " " +
                    (over ? "1" : "0") + " " + (buttonDown ? "1" : "0"));
    return spriteNotifyResult;
}

std::vector<std::string> CFakeSceneServices::CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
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
        if (m_services.lastTextItem == this)
            m_services.lastTextItem = nullptr;
    }

    bool Create(const char* name, const char* text, int font, const std::uint32_t* colour,
                CDirectDrawWindow* window, int x, int y, int horizontalAlign, int verticalAlign, int width,
                int height) override {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%08X", colour ? static_cast<unsigned>(*colour) : 0u);
        m_services.calls.push_back("TextItem Create " + std::string(name ? name : "") + " " +
                                   (text ? text : "") + " " + std::to_string(font) + " " + hex + " " +
                                   std::to_string(x) + " " + std::to_string(y) + " " +
                                   std::to_string(horizontalAlign) + " " + std::to_string(verticalAlign) +
                                   " " + std::to_string(width) + " " + std::to_string(height));
        if (!text || !window || !m_services.textItemCreateResult)
            return false;
        m_services.lastText = text;
        return CItem::Create(name, x, y, width, height);
    }

    bool SetText(const char* text) override {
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
    lastTextItem = item.get();
    return item;
}

bool CFakeSceneServices::RegisterSoundManager(CSoundManager* manager) {
    calls.push_back("RegisterSoundManager");
    soundManagers.insert(manager);
    return true;
}

bool CFakeSceneServices::UnregisterSoundManager(CSoundManager* manager) {
    calls.push_back("UnregisterSoundManager");
    return soundManagers.erase(manager) != 0;
}

bool CFakeSceneServices::SetPendingLink(const char* decor, const char* scene, const char* view) {
    linkDecor = decor ? decor : "";
    linkScene = scene ? scene : "";
    linkView = view ? view : "";
    calls.push_back("SetPendingLink " + linkDecor + " " + linkScene + " " + linkView);
    pendingLink = true;
    return true;
}

CScriptManager* CFakeSceneServices::GetScriptManager() {
    calls.push_back("GetScriptManager");
    return hasScriptManager ? reinterpret_cast<CScriptManager*>(&m_scriptManagerToken) : nullptr;
}

int CFakeSceneServices::GetNextId() {
    calls.push_back("GetNextId");
    return scripts.empty() ? 0 : scripts.rbegin()->first + 1;
}

bool CFakeSceneServices::AddScript(CPage* owner, int id, const char* path) {
    calls.push_back("AddScript " + std::to_string(id) + " " + (path ? path : ""));
    if (!addScriptResult || !path || !*path || scripts.count(id))
        return false;
    scripts[id] = owner;
    return true;
}

bool CFakeSceneServices::Update(int id, int elapsedMs) {
    calls.push_back("Update " + std::to_string(id) + " " + std::to_string(elapsedMs));
    return scripts.count(id) != 0 && scriptUpdateResult;
}

bool CFakeSceneServices::ZoneClicNotify(int scriptId, const char* zone, bool over, bool click) {
    calls.push_back("ZoneClicNotify " + std::to_string(scriptId) + " " + (zone ? zone : "") + " " +
                    (over ? "1" : "0") + " " + (click ? "1" : "0"));
    return zoneClicResult;
}

void CFakeSceneServices::ExportCurrentViewToScript(const char* levelFile, const char* level,
                                                   const char* decor, const char* scene, const CQuaternion& q,
                                                   const CVector3& t, float fov) {
    char numbers[160];
    std::snprintf(numbers, sizeof(numbers), "%g %g %g %g %g %g %g %g", q.x, q.y, q.z, q.w, t.x, t.y, t.z,
                  fov);
    calls.push_back("ExportCurrentViewToScript " + std::string(levelFile ? levelFile : "") + " " +
                    (level ? level : "") + " " + (decor ? decor : "") + " " + (scene ? scene : "") + " " +
                    numbers);
}

bool CFakeSceneServices::SetParentScript(int scriptId) {
    calls.push_back("SetParentScript " + std::to_string(scriptId));
    if (!hasInterfaceBar)
        return false;
    parentScript = scriptId;
    return true;
}

bool CFakeSceneServices::SetAmbianceSound(CSoundManager** slot) {
    calls.push_back("SetAmbianceSound");
    if (!hasInterfaceBar)
        return false;
    ambianceSlot = slot;
    return true;
}

bool CFakeSceneServices::ClearAmbianceSound(CSoundManager** slot) {
    calls.push_back("ClearAmbianceSound");
    if (!hasInterfaceBar)
        return false;
    if (ambianceSlot == slot)
        ambianceSlot = nullptr;
    return true;
}
