/*
 * Defers deletions and runs item loops that survive changes to their list. Remove and Clear take
 * items out of the vector, advance the generation and pass the items to CReleaseList; the loops
 * compare the generation with the copy taken at their start. The pending objects are shared by the
 * whole program without a lock, so the calls belong on one thread.
 */
#include "scene/base/ReleaseList.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "scene/base/Item.h"

namespace {

// The pointer has lost its type, so `destroy` carries the cast back to the type given to Release;
// deleting through void* would be undefined.
struct Released {
    void* object;
    void (*destroy)(void*);
};

std::vector<Released>& Pending() {
    static std::vector<Released> pending;
    return pending;
}

} // namespace

void CReleaseList::Push(void* object, void (*destroy)(void*)) {
    try {
        Pending().push_back(Released{object, destroy});
    } catch (const std::bad_alloc&) {
        // Without room to keep it the object is leaked rather than freed while a call may still run
        // in it.
    }
}

void CReleaseList::Empty() {
    // A destructor may release more (a menu's pages, their items): those are taken in the next round.
    while (!Pending().empty()) {
        std::vector<Released> batch;
        // Emptying the shared vector first lets a destructor push to it without disturbing the
        // loop below, whose iterators a growing vector would invalidate.
        batch.swap(Pending());
        for (const Released& entry : batch)
            entry.destroy(entry.object);
    }
}

std::size_t CReleaseList::GetCount() {
    return Pending().size();
}

CItemList::~CItemList() {
    std::vector<CItem*> items;
    items.swap(m_items);
    for (CItem* item : items)
        delete item;
}

bool CItemList::Add(const char* name, CItem* item) {
    // `name` serves only this check and is not stored. Find compares each item's own GetName, so
    // the item should already carry that name.
    if (!item || !name || Find(name))
        return false;
    m_items.push_back(item);
    return true;
}

CItem* CItemList::Find(const char* name) const {
    if (!name)
        return nullptr;
    for (CItem* item : m_items)
        if (item->GetName() == name)
            return item;
    return nullptr;
}

bool CItemList::Remove(const CItem* item) {
    auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return false;
    CItem* removed = *found;
    m_items.erase(found);
    // The loops notice a removal by this number; the size alone could look unchanged after a
    // Remove and an Add.
    ++m_generation;
    CReleaseList::Release(std::unique_ptr<CItem>(removed));
    return true;
}

void CItemList::Clear() {
    if (m_items.empty())
        return;
    std::vector<CItem*> items;
    items.swap(m_items);
    ++m_generation;
    for (CItem* item : items)
        CReleaseList::Release(std::unique_ptr<CItem>(item));
}

bool CItemList::Update(int timeMs) {
    const std::uint32_t generation = m_generation;
    // Add leaves the generation alone, so an item added during the loop is still updated in the
    // same pass. Indexing stays valid when that Add reallocates the vector.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        m_items[i]->Update(timeMs);
        if (m_generation != generation)
            return false;
    }
    return true;
}

void CItemList::Draw(CDirectDrawSurface* surface, bool locked) {
    const std::uint32_t generation = m_generation;
    // The generation is tested before each item, so a change during one Draw ends the loop without
    // a word to the caller.
    for (std::size_t i = 0; i < m_items.size() && m_generation == generation; ++i)
        m_items[i]->Draw(surface, locked);
}

void CItemList::AfterDraw() {
    const std::uint32_t generation = m_generation;
    for (std::size_t i = 0; i < m_items.size() && m_generation == generation; ++i)
        m_items[i]->AfterDraw();
}
