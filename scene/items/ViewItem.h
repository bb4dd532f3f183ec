// A named camera view of the panorama: an orientation, a translation and a field of view. It draws
// and does nothing by itself; the scene files its views by name and turns the panorama to one at
// the scripts' request.
#pragma once

#include <string>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "scene/base/Item.h"

// The type data of a view entry of a level file.
struct ViewItemRecord {
    std::string name;
    // Relative to the root node.
    CQuaternion orientation{0.0f, 0.0f, 0.0f, 1.0f};
    CVector3 translation;
    // Radians, as the camera takes it.
    float fieldOfView = 0.0f;
};

class CViewItem : public CItem {
public:
    static constexpr const char* kTypeName = "CViewItem";
    static constexpr int kRecordSize = 48;

    CViewItem();

    void Destroy() override {}
    bool HitTest(int x, int y) override;
    void AfterDraw() override {}
    // Base Create(name, 0, 0, 0, 0), then keeps the record, which stays the scene entry's.
    virtual bool Create(const char* name, const ViewItemRecord* record);
    using CItem::Create;

    // Enters the type into the registry.
    static bool Register();
    // Makes the record and reads it; false only when a text of it is too long.
    static bool LoadRecord(int fileHandle, ViewItemRecord** out);
    static CViewItem* Creater(const ViewItemRecord* rec, CScene* scene);
    static void FreeRecord(ViewItemRecord* rec);

    const ViewItemRecord* GetRecord() const { return m_record; }

private:
    const ViewItemRecord* m_record = nullptr;
};
