// The item-type registry: one process-wide ordered map from the type name written in a level file
// to the functions that load, create and free items of that type. The game fills it at start-up,
// before any level is loaded; CItem::RegisterType, LoadRecord and FreeRecord are its front.
#pragma once

#include <map>
#include <string>

#include "scene/base/Item.h"

struct CItemType {
    ItemLoadFunction load = nullptr;
    ItemCreateFunction create = nullptr;
    ItemFreeFunction free = nullptr;
    // Kept with the entry; nothing reads it back.
    int recordSize = 0;
};

// Names compare by their bytes, case-sensitively. Built on first use.
std::map<std::string, CItemType>& ItemTypeRegistry();
// Empties the registry (tests).
void ResetItemTypeRegistry();

// What reading one item entry gave.
enum class ItemRecordStatus {
    // The entry is filled and its type record made.
    Loaded,
    // The entry is dropped (nothing registered, an unknown type, or its loader failed); the file
    // stands where the next entry starts, and the level reads on.
    Dropped,
    // The entry's data size is negative or runs past the end of the file, or a text is too long:
    // the file is damaged and the level fails.
    Damaged,
};

// CItem::LoadRecord with the damaged case told apart, for the level loader.
ItemRecordStatus ReadItemRecord(int fileHandle, CItemRecord* entry);
