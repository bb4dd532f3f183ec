// One item entry of a scene, as read from a level file, and the item made from it while the scene
// is entered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/base/Item.h"

struct CItemRecord {
    CItemRecord() = default;
    // Releases an item and a type record still held.
    ~CItemRecord();
    CItemRecord(const CItemRecord&) = delete;
    CItemRecord& operator=(const CItemRecord&) = delete;

    // Destroys and deletes the item, if any.
    void DestroyItem();
    // Releases the type record through its type's free function, if any.
    void FreeTypeRecord();

    std::string itemName;
    // The type's create function, copied from the registry when the entry is read.
    ItemCreateFunction create = nullptr;
    // Made by the type's loader; owned here and released through the type's free function.
    void* typeRecord = nullptr;
    // The byte size of the type data in the file.
    std::int32_t dataSize = 0;
    std::string typeName;
    // Null until the scene is entered, and again after it is left.
    std::unique_ptr<CItem> item;
};
