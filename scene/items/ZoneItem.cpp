/*
 * Builds clickable zones from level records and turns the mouse into hover, click and link
 * requests. Register hands the item registry LoadRecord, Creater and FreeRecord; the item keeps
 * pointers into its record, so the record must outlive it. Each Update sends the cursor position
 * through RayHits, which asks MouseRay for a far point in cube space and tests two triangles.
 * m_hovered carries the last result to the next frame, and s_active switches all zones together.
 */
#include "scene/items/ZoneItem.h"

#include <memory>

#include "engine/math/Camera.h"
#include "engine/math/Matrix3.h"
#include "engine/math/Quaternion.h"
#include "engine/math/RayTriangle.h"
#include "engine/math/SceneNode.h"
#include "engine/platform/DebugLog.h"
#include "scene/base/LevelFileReader.h"
#include "scene/base/SceneServices.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Scene.h"

bool CZoneItem::s_active = true;

void CZoneItem::Destroy() {
    m_corners = nullptr;
}

bool CZoneItem::Create(const char* name, const CVector3* corners, const char* decor, const char* scene,
                       const char* view) {
    if (!CItem::Create(name, 0, 0, 0, 0))
        return false;
    m_corners = corners;
    m_targetDecor = decor;
    m_targetScene = scene;
    m_targetView = view;
    return true;
}

bool CZoneItem::SetWarp(CWarpItem* warp) {
    if (!warp)
        return false;
    m_warp = warp;
    return true;
}

void CZoneItem::SetActive(bool on) {
    s_active = on;
}

bool CZoneItem::IsActive() {
    return s_active;
}

void CZoneItem::MouseRay(const float point[2], CVector3* out, bool fine) {
    const CCamera& camera = GetPanoramaCamera();
    const CVector3 screen(point[0], point[1], fine ? kFineRayDepth : kCoarseRayDepth);
    CVector3 p;
    camera.Unproject(&p, &screen);

    CQuaternion q;
    GetPanoramaCamera().m_node.GetOrientation(q, SceneRoot());
    CMatrix3 matrix;
    matrix.FromQuaternion(q);
    // Each output is p dotted with three consecutive entries of m; pairing p with every third
    // entry would turn it the opposite way.
    const float* m = matrix.m;
    // The inverse of the turn the cube mesh applies to bring cube space into view space.
    out->x = p.x * m[0] + p.y * m[1] + p.z * m[2];
    out->y = p.x * m[3] + p.y * m[4] + p.z * m[5];
    out->z = p.x * m[6] + p.y * m[7] + p.z * m[8];
}

bool CZoneItem::RayHits(int x, int y) const {
    if (!m_corners)
        return false;
    const float point[2] = {static_cast<float>(x), static_cast<float>(y)};
    CVector3 end;
    MouseRay(point, &end, true);
    const CVector3 eye(0.0f, 0.0f, 0.0f);
    // Either side counts, so the order in which a level winds the corners doesn't decide whether
    // the zone reacts.
    constexpr int kBothSides = RayTriangleFront | RayTriangleBack;
    if (IntersectRayTriangle(eye, end, m_corners[0], m_corners[1], m_corners[2], kBothSides).code != 0)
        return true;
    return IntersectRayTriangle(eye, end, m_corners[2], m_corners[3], m_corners[0], kBothSides).code != 0;
}

void CZoneItem::Notify(bool over, bool click) {
    // The script's answer is dropped here; Update calls the script itself for a click, because the
    // answer decides the link.
    SceneScripts().ZoneClicNotify(m_scriptId, m_name.c_str(), over, click);
}

void CZoneItem::RequestLink() {
    SceneGame().SetPendingLink(m_targetDecor ? m_targetDecor : "", m_targetScene ? m_targetScene : "",
                               m_targetView ? m_targetView : "");
}

void CZoneItem::Update(int timeMs) {
    CItem::Update(timeMs);
    // This runs before the cursor and button checks, so a hovered zone sends its leave even while
    // the cursor is hidden. Clearing m_hovered keeps it to one.
    if (!s_active) {
        if (m_hovered && m_scriptId != -1)
            Notify(false, false);
        m_hovered = false;
    }
    // A hidden cursor freezes the hover state: no leave is sent, and m_hovered keeps its value.
    if (!SceneGame().IsCursorVisible())
        return;
    bool down = false;
    bool downBefore = false;
    if (!SceneGame().GetInputButton(kLeftButton, down, downBefore))
        return;
    if (!s_active)
        return;
    int x = 0;
    int y = 0;
    if (!SceneGame().GetMousePosition(x, y))
        return;

    if (m_warp && RayHits(x, y)) {
        // Only the frame where the button goes down counts as a click; holding it falls through to
        // the enter branch.
        if (down && !downBefore) {
            if (m_scriptId == -1) {
                RequestLink();
            } else {
                if (SceneScripts().ZoneClicNotify(m_scriptId, m_name.c_str(), true, true))
                    RequestLink();
                // The next frame over the zone therefore sends enter again, whatever the script
                // answered.
                m_hovered = false;
            }
        } else if (!m_hovered) {
            if (m_scriptId != -1)
                Notify(true, false);
            m_hovered = true;
        }
        // Index 9 exists only from ten cursors up, hence the strict comparison.
        if (m_scriptId == -1 && SceneGame().GetCursorCount() > kLinkCursor)
            SceneGame().SetCurrentCursor(kLinkCursor);
        return;
    }

    if (m_hovered && m_scriptId != -1)
        Notify(false, false);
    m_hovered = false;
}

bool CZoneItem::HitTest(int x, int y) {
    if (!m_enabled || !m_warp)
        return false;
    return RayHits(x, y);
}

bool CZoneItem::Register() {
    return CItem::RegisterType(
        kTypeName,
        [](int fileHandle, void** typeRecord) {
            ZoneItemRecord* rec = nullptr;
            // LoadRecord sets rec before its first read, so a failed load still hands the caller a
            // record to free.
            bool loaded = LoadRecord(fileHandle, &rec);
            *typeRecord = rec;
            return loaded;
        },
        [](const void* typeRecord, CScene* scene) -> CItem* {
            return Creater(static_cast<const ZoneItemRecord*>(typeRecord), scene);
        },
        [](void* typeRecord) { FreeRecord(static_cast<ZoneItemRecord*>(typeRecord)); }, kRecordSize);
}

bool CZoneItem::LoadRecord(int fileHandle, ZoneItemRecord** out) {
    auto* rec = new ZoneItemRecord;
    *out = rec;
    if (!ReadLevelText(fileHandle, rec->itemName))
        return false;
    for (CVector3& corner : rec->corners) {
        ReadLevelFloat(fileHandle, corner.x);
        ReadLevelFloat(fileHandle, corner.y);
        ReadLevelFloat(fileHandle, corner.z);
    }
    return ReadLevelText(fileHandle, rec->targetDecor) && ReadLevelText(fileHandle, rec->targetScene) &&
           ReadLevelText(fileHandle, rec->targetView);
}

CZoneItem* CZoneItem::Creater(const ZoneItemRecord* rec, CScene* scene) {
    auto item = std::make_unique<CZoneItem>();
    // The unique_ptr frees the new item on both early returns; release gives it to the caller at
    // the end.
    if (!scene || !scene->GetPanoramaItem()) {
        DebugLogWrite("Erreur ( CZoneItem \\ Creater ) : La scene n'a pas de CWarpItem !");
        return nullptr;
    }
    item->SetWarp(scene->GetPanoramaItem());
    if (!rec || !item->Create(rec->itemName.c_str(), rec->corners.data(), rec->targetDecor.c_str(),
                              rec->targetScene.c_str(), rec->targetView.c_str()))
        return nullptr;
    item->SetScriptId(scene->GetScriptId());
    return item.release();
}

void CZoneItem::FreeRecord(ZoneItemRecord* rec) {
    delete rec;
}
