// The clickable zone: a quadrilateral over the panorama, given by four corners in the cube's space.
// Each frame it casts the mouse ray through the panorama camera and tells the scene's script when the
// pointer enters, clicks or leaves the zone. A click on a zone whose scene has no script, or whose
// script answers true, asks the game to move to the zone's target decor, scene and view. Zones draw
// nothing.
#pragma once

#include <array>
#include <string>

#include "engine/math/Vector3.h"
#include "scene/base/Item.h"

class CWarpItem;

// The type data of a zone entry of a level file.
struct ZoneItemRecord {
    std::string itemName;
    // In cube space; the triangles are (0, 1, 2) and (2, 3, 0).
    std::array<CVector3, 4> corners{};
    std::string targetDecor;
    std::string targetScene;
    // Empty: keep the view.
    std::string targetView;
};

class CZoneItem : public CItem {
public:
    static constexpr const char* kTypeName = "CZoneItem";
    static constexpr int kRecordSize = 112;
    // GetInputButton's index of the left mouse button.
    static constexpr int kLeftButton = 6;
    // The cursor shown over a zone without a script, when the game has it.
    static constexpr int kLinkCursor = 9;
    // Reciprocal depths of the mouse ray's far point: 10000 (fine) or 1000 along the camera's axis.
    static constexpr float kFineRayDepth = 0.0001f;
    static constexpr float kCoarseRayDepth = 0.001f;

    CZoneItem() = default;

    // Forgets the corners.
    void Destroy() override;
    // Follows the pointer and the left button.
    void Update(int timeMs) override;
    // Enabled, with a panorama, and the ray through the screen point meets the zone.
    bool HitTest(int x, int y) override;
    void AfterDraw() override {}
    // Base Create(name, 0, 0, 0, 0); keeps the pointers, which stay the scene entry's.
    virtual bool Create(const char* name, const CVector3* corners, const char* decor, const char* scene,
                        const char* view);
    using CItem::Create;

    // False for null, nothing kept.
    bool SetWarp(CWarpItem* warp);
    // Whether the zones react to the mouse; the game and the interface bar switch it.
    static void SetActive(bool on);
    static bool IsActive();
    // The point of the mouse ray through the screen point, in cube space, far along the ray.
    static void MouseRay(const float point[2], CVector3* out, bool fine);

    // The type functions.
    static bool Register();
    // Makes the record and reads it; false when a text is too long.
    static bool LoadRecord(int fileHandle, ZoneItemRecord** out);
    // A zone over the scene's panorama, notifying the scene's script; null, with a log line, when the
    // scene has no panorama item.
    static CZoneItem* Creater(const ZoneItemRecord* rec, CScene* scene);
    static void FreeRecord(ZoneItemRecord* rec);

    const CVector3* GetCorners() const { return m_corners; }
    CWarpItem* GetWarp() const { return m_warp; }
    bool IsHovered() const { return m_hovered; }
    const char* GetTargetDecor() const { return m_targetDecor; }
    const char* GetTargetScene() const { return m_targetScene; }
    const char* GetTargetView() const { return m_targetView; }

private:
    // Whether the mouse ray through (x, y) meets either triangle, from either side.
    bool RayHits(int x, int y) const;
    void Notify(bool over, bool click);
    void RequestLink();

    // Four corners inside the type record, not a copy.
    const CVector3* m_corners = nullptr;
    CWarpItem* m_warp = nullptr;
    // Inside the type record.
    const char* m_targetDecor = nullptr;
    const char* m_targetScene = nullptr;
    const char* m_targetView = nullptr;
    bool m_hovered = false;

    static bool s_active;
};
