// The registry, and the registry functions of CItem.
#include "scene/items/ItemTypeRegistry.h"

#include <cstdio>

#include "engine/platform/DebugLog.h"
#include "scene/base/LevelFileReader.h"
#include "scene/items/ItemRecord.h"

// The map is a function-local static, so it exists by the first call, even one made while other
// globals are being initialised.
std::map<std::string, CItemType>& ItemTypeRegistry() {
    static std::map<std::string, CItemType> registry;
    return registry;
}

void ResetItemTypeRegistry() {
    ItemTypeRegistry().clear();
}

bool CItem::RegisterType(const char* typeName, ItemLoadFunction load, ItemCreateFunction create,
                         ItemFreeFunction free, int recordSize) {
    CItemType type;
    type.load = load;
    type.create = create;
    type.free = free;
    type.recordSize = recordSize;
    // emplace leaves an existing entry alone, so the first registration of a name wins and a
    // repeat returns false. A null name is stored as the empty string.
    return ItemTypeRegistry().emplace(typeName ? typeName : "", type).second;
}

ItemRecordStatus ReadItemRecord(int fileHandle, CItemRecord* entry) {
    const std::map<std::string, CItemType>& registry = ItemTypeRegistry();
    // Returns before anything is read, so the file position does not move.
    if (registry.empty() || !entry)
        return ItemRecordStatus::Dropped;
    if (!ReadLevelText(fileHandle, entry->itemName) || !ReadLevelText(fileHandle, entry->typeName))
        return ItemRecordStatus::Damaged;
    ReadLevelInt32(fileHandle, entry->dataSize);

    // The type data must lie inside the file: the loader's failure and an unknown type are both
    // recovered by moving to its end.
    std::int64_t dataStart = LevelFilePosition(fileHandle);
    // The sum is made in 64 bits: a size of 2147483647 gives an end past the file instead of
    // wrapping to a negative number.
    std::int64_t dataEnd = dataStart + entry->dataSize;
    if (entry->dataSize < 0 || dataStart < 0 || dataEnd > LevelFileSize(fileHandle)) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Erreur ( CItem \\ LoadRecord ) : Taille de donnees invalide ( %d ) pour l'item %s !",
                      static_cast<int>(entry->dataSize), entry->itemName.c_str());
        DebugLogWrite(line);
        return ItemRecordStatus::Damaged;
    }

    auto type = registry.find(entry->typeName);
    if (type == registry.end()) {
        LevelFileSeek(fileHandle, dataEnd);
        return ItemRecordStatus::Dropped;
    }
    entry->create = type->second.create;
    // On success the file stays where the loader stopped, not at dataEnd. A record made by a
    // loader that then fails stays in the entry, whose destructor frees it.
    if (type->second.load && type->second.load(fileHandle, &entry->typeRecord))
        return ItemRecordStatus::Loaded;
    LevelFileSeek(fileHandle, dataEnd);
    return ItemRecordStatus::Dropped;
}

bool CItem::LoadRecord(int fileHandle, CItemRecord* entry) {
    return ReadItemRecord(fileHandle, entry) == ItemRecordStatus::Loaded;
}

void CItem::FreeRecord(const char* typeName, void* typeRecord) {
    const std::map<std::string, CItemType>& registry = ItemTypeRegistry();
    auto type = registry.find(typeName ? typeName : "");
    // With an unregistered name or no free function, the record is left untouched and still
    // belongs to the caller.
    if (type != registry.end() && type->second.free)
        type->second.free(typeRecord);
}
