// The cube panorama item: shows a scene's panorama, the inside of a cube whose six faces come from
// one six-face cube file. Each frame it turns the view while the mouse is near the screen's edges
// (or moves it smoothly to a named view), picks the mouse cursor by screen region, switches bilinear
// filtering, and draws the cube through the cube mesh and the warp renderer.
//
// Most of the panorama's state is program-wide, because one scene is shown at a time and the view
// carries over from scene to scene: the target node, the panorama camera, the live and clean face
// images, the settings, the cube mesh, the warp renderer and the cube view. Each is built on first
// use; ResetPanorama puts them all back to their state at start-up (tests).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/image/MipmapImage.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "scene/base/Item.h"

class CCamera;
class CCubeImageFile;
class CSceneNode;
struct CPixelFormat;

// The type data of a panorama entry of a level file.
struct WarpItemRecord {
    std::string itemName;
    // Looked up through the game's file manager.
    std::string cubeFile;
};

// The class-wide settings of the panorama, one set for the program.
struct PanoramaSettings {
    // Projection centre as fractions of the item's size; read at the first cube only.
    float centreFactorX = 0.5f;
    float centreFactorY = 0.5f;
    float turnSpeed = 1.0f;
    // Left, top, right, bottom, all inclusive: where the mouse turns the view, and the dead zone
    // inside it where it does not.
    std::int32_t cameraScreen[4] = {0, 0, 639, 479};
    std::int32_t deadZone[4] = {150, 100, 490, 380};
    // Duration of a smooth move to a view, in milliseconds.
    std::int32_t smoothTime = 1000;
    bool cameraLocked = false;
    // Bilinear filtering of the faces; the cube mesh reads it.
    bool blurOn = false;
    // Cleared when the first cube has loaded: the face images, the mesh's coordinates and the
    // camera are set up once per run.
    bool firstCube = true;
};

// Where a smooth move heads for: a view's pose relative to the root.
struct PanoramaView {
    CQuaternion orientation{0.0f, 0.0f, 0.0f, 1.0f};
    CVector3 translation;
    // Radians.
    float fieldOfView = 0.0f;
};

class CWarpItem : public CItem {
public:
    static constexpr const char* kTypeName = "CWarpItem";
    static constexpr int kRecordSize = 32;
    static constexpr int kFaceCount = 6;
    // Degrees; used at the first cube.
    static constexpr float kFieldOfViewDegrees = 76.0f;
    // The processor-specific routines hold texel coordinates in 16-bit words with 6 fraction bits:
    // faces larger than this would wrap.
    static constexpr int kMaxFaceSize = 1024;
    // The ini option that fixes bilinear filtering on ("1") or off (any other value).
    static constexpr const char* kBlurOption = "BLUR";
    // Script events.
    static constexpr const char* kSmoothViewAction = "SmoothView";
    static constexpr const char* kSetCursorAction = "SetCursor";
    // Bits of the flags word the faces are drawn with.
    static constexpr std::uint32_t kFaceFlags = 0x8020000A;
    static constexpr std::uint32_t kFaceFlagsBilinear = 0x8022000A;

    // Mouse regions, in the order of the cursor ids.
    enum Region : int {
        kUpLeft,
        kUp,
        kUpRight,
        kRight,
        kDownRight,
        kDown,
        kDownLeft,
        kLeft,
        kCentre,
        kRegionCount
    };

    // Reads the "BLUR" option.
    CWarpItem();
    ~CWarpItem() override;

    void Destroy() override {}
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Update(int timeMs) override;
    bool HitTest(int x, int y) override;
    void AfterDraw() override {}
    // Base Create, the one-time camera set-up at the first cube, then LoadCube. `format` is the
    // display's pixel format, into which the faces are converted.
    virtual bool Create(const char* name, const char* cubeFile, int x, int y, int w, int h,
                        const CPixelFormat* format);
    using CItem::Create;

    // Loads the six faces into the live and the clean face images. All six are decoded first: on
    // any failure, or faces of another size than the first cube's, it logs a line, fails and leaves
    // the face images as they were.
    bool LoadCube(const char* cubeFile, const CPixelFormat* format);
    // Replaces the holder's decoder by a new one; the result of its version check.
    static bool OpenCube(std::unique_ptr<CCubeImageFile>& decoder);
    // Frees the twelve face images once a cube has loaded; the game calls it when it shuts down.
    static void ReleaseFaces();
    void SetCursorIds(int centre, int up, int down, int left, int right, int upLeft, int upRight,
                      int downLeft, int downRight);

    // The type functions.
    static bool Register();
    // Makes the record and reads its two texts; false when a text cannot be read.
    static bool LoadRecord(int fileHandle, WarpItemRecord** out);
    // A panorama over the whole screen in the back buffer's format; null when Create fails.
    static CWarpItem* Creater(const WarpItemRecord* rec, CScene* scene);
    static void FreeRecord(WarpItemRecord* rec);

    // The class-wide setters of the scripts and the interface bar.
    static void SetPosPlayer(float fx, float fy);
    static void SetSpeed(float s);
    static void LockCamera(bool on);
    static void SetCameraScreen(const std::int32_t rect[4]);
    static void SetCameraDeadScreen(const std::int32_t rect[4]);
    // Refused (false, nothing changed) below 1.
    static bool SetTimeSmoothView(int ms);

    // A smooth move to the view, which the scene starts; Update ends it.
    void StartSmoothMove(const PanoramaView& destination);
    void StopSmoothMove() { m_smoothMoving = false; }
    bool IsSmoothMoving() const { return m_smoothMoving; }
    float GetSmoothTime() const { return m_smoothTime; }
    const PanoramaView& GetSmoothDestination() const { return m_smoothDestination; }

    float GetMouseOffsetX() const { return m_mouseOffsetX; }
    float GetMouseOffsetY() const { return m_mouseOffsetY; }
    float GetYawStep() const { return m_yawStep; }
    float GetPitchStep() const { return m_pitchStep; }
    float GetFieldOfView() const { return m_fieldOfView; }
    int GetCursorId(Region region) const { return m_cursorIds[static_cast<std::size_t>(region)]; }
    bool HasBlurOption() const { return m_blurOptionPresent; }
    bool GetBlurOptionValue() const { return m_blurOptionValue; }

    static PanoramaSettings& Settings();
    // Back to start-up: settings, target node, camera, face images, cube mesh and cube view.
    static void ResetPanorama();

private:
    // The cursor for the region: to the scene's script, else the game's cursor.
    void ShowCursor(int id);
    // Decodes the six faces into the spare faces, converted to the faces' format (`format` before
    // the first cube); `converted` is false for a slot whose format has no converter.
    bool DecodeCube(const char* cubeFile, const CPixelFormat& format, int& width, int& height,
                    std::array<bool, kFaceCount>& converted);

    float m_mouseOffsetX = 0.0f;
    float m_mouseOffsetY = 0.0f;
    float m_yawStep = 0.0f;
    float m_pitchStep = 0.0f;
    float m_fieldOfView = kFieldOfViewDegrees;
    PanoramaView m_smoothDestination;
    float m_smoothTime = 0.0f;
    bool m_smoothMoving = false;
    bool m_blurOptionPresent = false;
    bool m_blurOptionValue = false;
    std::array<std::int32_t, kRegionCount> m_cursorIds = {};
};

// The program-wide objects of the panorama, built on first use.
// The orientation and position the view heads for; the mouse turns it and views set it.
CSceneNode& GetTargetNode();
// The panorama's camera; its node holds the orientation displayed, which follows the target node.
CCamera& GetPanoramaCamera();
// The live faces, into which the face animations paint, and their untouched copies. Slot k is the
// cube mesh's face k: 0 front (+z), 1 back, 2 top (-y), 3 bottom, 4 left (-x), 5 right.
std::array<CMipmapImage, CWarpItem::kFaceCount>& GetFaceImages();
std::array<CMipmapImage, CWarpItem::kFaceCount>& GetCleanFaceImages();
// The slot of a cube file's face i.
constexpr int CubeFileFaceSlot(int fileFace) {
    return (fileFace + 2) % CWarpItem::kFaceCount;
}
