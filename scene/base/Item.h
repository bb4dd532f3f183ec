// The base of every item a page owns: the scene items (panorama, zone, face animation, view), the
// video player and the user-interface items. An item can send events to its page's script.
//
// The item-type registry maps the type name written in a level file to the functions that load,
// create and free items of that type; RegisterType, LoadRecord and FreeRecord are its front.
#pragma once

#include <cstdint>
#include <string>

class CDirectDrawSurface;
class CItem;
class CPage;
class CScene;
struct CItemRecord;

// The three functions of an item type. Load reads the type data of a level-file entry and makes
// the type record; create makes an item of the record for the scene (null on failure; the caller
// owns it); free releases a record made by load.
using ItemLoadFunction = bool (*)(int fileHandle, void** typeRecord);
using ItemCreateFunction = CItem* (*)(const void* typeRecord, CScene* scene);
using ItemFreeFunction = void (*)(void* typeRecord);

// An item's rectangle, right = x + width and bottom = y + height, both edges inside.
struct ItemRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class CItem {
public:
    // What the scene item classes set as their kind; a scene files its items by it.
    static constexpr int kKindNone = -1;
    static constexpr int kKindPanorama = 0;
    static constexpr int kKindAnimation = 1;
    static constexpr int kKindView = 2;

    CItem() = default;
    virtual ~CItem();
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    virtual bool Create(const char* name, int x, int y, int w, int h);
    // Back to "never updated": last update time -1, elapsed, width and height 0. The position, the
    // rectangle and the name stay.
    virtual void Destroy();
    virtual void Draw(CDirectDrawSurface* surface, bool locked);
    // Keeps the time of this update and the milliseconds since the previous one.
    virtual void Update(int timeMs);
    // Visible, enabled, and inside the rectangle with both edges included.
    virtual bool HitTest(int x, int y);
    virtual void SetPosition(int x, int y);
    virtual void SetSize(int w, int h);
    virtual int GetX() const;
    virtual int GetY() const;
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual void AfterDraw();
    // Derived classes add their type-specific Create next.

    void SetScriptId(int id) { m_scriptId = id; }
    // The owner is kept for the derived classes.
    void SetNotify(bool on, CPage* owner);
    // Sends the event to the item's script: false when notify is off, true without sending when the
    // item has no script, else the script manager's result.
    bool ActionNotify(const char* action, int value1, int value2);

    // Enters a type; false, keeping the first entry, when the name is taken.
    static bool RegisterType(const char* typeName, ItemLoadFunction load, ItemCreateFunction create,
                             ItemFreeFunction free, int recordSize);
    // Reads one item entry of a level file into `entry`. False when nothing is registered, when the
    // type is not registered (its data is skipped) or when the type's loader fails; after a failing
    // loader the file stands at the end of the entry's data.
    static bool LoadRecord(int fileHandle, CItemRecord* entry);
    // Releases a type record through its type's free function; nothing for an unknown type.
    static void FreeRecord(const char* typeName, void* typeRecord);

    const std::string& GetName() const { return m_name; }
    int GetKind() const { return m_kind; }
    const ItemRect& GetRect() const { return m_rect; }
    int GetLastUpdateTime() const { return m_lastUpdateTime; }
    int GetElapsed() const { return m_elapsed; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool on) { m_visible = on; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }
    bool GetNotify() const { return m_notify; }
    int GetScriptId() const { return m_scriptId; }
    CPage* GetOwner() const { return m_owner; }
    std::int16_t GetScreenWidth() const { return m_screenWidth; }
    std::int16_t GetScreenHeight() const { return m_screenHeight; }

protected:
    // Copies the game's screen size; kept when the game gives none.
    void TakeScreenSize();
    // The rectangle from the position and the size.
    void PlaceRect();

    // Game clock at the previous Update; -1: not updated since construction or Destroy.
    int m_lastUpdateTime = -1;
    int m_elapsed = 0;
    int m_width = 0;
    int m_height = 0;
    int m_x = 0;
    int m_y = 0;
    int m_kind = kKindNone;
    std::string m_name;
    ItemRect m_rect;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_notify = false;
    // -1: no script receives the item's events.
    int m_scriptId = -1;
    CPage* m_owner = nullptr;
    std::int16_t m_screenWidth = 640;
    std::int16_t m_screenHeight = 480;
};
