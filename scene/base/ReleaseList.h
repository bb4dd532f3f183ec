// Objects whose deletion waits until no call into them can still be running. An item that clears
// its own page from inside one of its events, a menu replaced from one of its page scripts, a puzzle
// dropping items in its own callbacks: each hands what it drops to the release list, and the game's
// frame loop empties the list after every frame (and first of all when the game is destroyed).
//
// CItemList is an owned list of a page's items whose loops stop when the list changes under them:
// clearing or removing advances its generation and hands the items to the release list, so the
// item whose event changed the list finishes its own call and no later item of the old list is
// touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CDirectDrawSurface;
class CItem;

class CReleaseList {
public:
    // Takes the object; it is deleted at the next Empty. Null is ignored.
    template <class T>
    static void Release(std::unique_ptr<T> object) {
        if (object) {
            T* raw = object.release();
            Push(raw, [](void* p) { delete static_cast<T*>(p); });
        }
    }
    // Deletes what was released, oldest first; what those deletions release is deleted as well.
    static void Empty();
    // The objects waiting.
    static std::size_t GetCount();

private:
    static void Push(void* object, void (*destroy)(void*));
};

class CItemList {
public:
    CItemList() = default;
    // Deletes the items still held at once: whoever destroys the list runs no call into them.
    ~CItemList();
    CItemList(const CItemList&) = delete;
    CItemList& operator=(const CItemList&) = delete;

    // Appends the item under `name`, taking it. False, leaving the item to the caller, when it is
    // null or an item of that name (exact comparison) is held already.
    bool Add(const char* name, CItem* item);
    // The first item of that name, case-sensitive; null when none.
    CItem* Find(const char* name) const;
    // Hands the item to the release list; false when the list does not hold it.
    bool Remove(const CItem* item);
    // Hands every item to the release list.
    void Clear();

    // Advances whenever an item leaves the list.
    std::uint32_t GetGeneration() const { return m_generation; }
    std::size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    CItem* At(std::size_t index) const { return m_items[index]; }

    // Each item's Update in order. Stops after the call during which the list changed; false then.
    bool Update(int timeMs);
    // Each item's Draw, then each item's AfterDraw, in order; both stop like Update.
    void Draw(CDirectDrawSurface* surface, bool locked);
    void AfterDraw();

private:
    std::vector<CItem*> m_items;
    std::uint32_t m_generation = 0;
};
