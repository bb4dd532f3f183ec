/*
 * Turns view entries of a level file into scene items. Register gives the type registry callbacks
 * that read a heap record from the file, build an item over it and delete it again. The item keeps
 * a bare pointer to the record, so the record has to outlive the item.
 */
#include "scene/items/ViewItem.h"

#include <memory>

#include "scene/base/LevelFileReader.h"

CViewItem::CViewItem() {
    m_kind = kKindView;
}

bool CViewItem::HitTest(int x, int y) {
    (void)x;
    (void)y;
    return false;
}

bool CViewItem::Create(const char* name, const ViewItemRecord* record) {
    if (!CItem::Create(name, 0, 0, 0, 0))
        return false;
    m_record = record;
    return true;
}

bool CViewItem::Register() {
    return CItem::RegisterType(
        kTypeName,
        [](int fileHandle, void** typeRecord) {
            ViewItemRecord* rec = nullptr;
            bool loaded = LoadRecord(fileHandle, &rec);
            *typeRecord = rec;
            return loaded;
        },
        [](const void* typeRecord, CScene* scene) -> CItem* {
            return Creater(static_cast<const ViewItemRecord*>(typeRecord), scene);
        },
        [](void* typeRecord) { FreeRecord(static_cast<ViewItemRecord*>(typeRecord)); }, kRecordSize);
}

bool CViewItem::LoadRecord(int fileHandle, ViewItemRecord** out) {
    // Handed out before anything is read, so that after a false return the caller still holds the
    // record and can free it.
    auto* rec = new ViewItemRecord;
    *out = rec;
    if (!ReadLevelText(fileHandle, rec->name))
        return false;
    // The results are not looked at: when the data ends early the fields not read keep their
    // defaults and the load still succeeds.
    ReadLevelFloat(fileHandle, rec->orientation.x);
    ReadLevelFloat(fileHandle, rec->orientation.y);
    ReadLevelFloat(fileHandle, rec->orientation.z);
    ReadLevelFloat(fileHandle, rec->orientation.w);
    ReadLevelFloat(fileHandle, rec->translation.x);
    ReadLevelFloat(fileHandle, rec->translation.y);
    ReadLevelFloat(fileHandle, rec->translation.z);
    ReadLevelFloat(fileHandle, rec->fieldOfView);
    return true;
}

CViewItem* CViewItem::Creater(const ViewItemRecord* rec, CScene* scene) {
    (void)scene;
    auto item = std::make_unique<CViewItem>();
    if (!item->Create(rec ? rec->name.c_str() : "", rec))
        return nullptr;
    return item.release();
}

void CViewItem::FreeRecord(ViewItemRecord* rec) {
    delete rec;
}
