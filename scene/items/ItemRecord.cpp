/*
 * Tears down a level's item entry: first the item, then the type record, clearing each pointer
 * against repeated release.
 */
#include "scene/items/ItemRecord.h"

CItemRecord::~CItemRecord() {
    DestroyItem();
    FreeTypeRecord();
}

void CItemRecord::DestroyItem() {
    if (!item)
        return;
    item->Destroy();
    item.reset();
}

void CItemRecord::FreeTypeRecord() {
    if (!typeRecord)
        return;
    CItem::FreeRecord(typeName.c_str(), typeRecord);
    typeRecord = nullptr;
}
