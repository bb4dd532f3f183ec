/*
 * Runs the cube panorama from level entry to drawn frame. Create sets the camera up for the first
 * cube and calls LoadCube, which decodes into spare faces and swaps them with the live ones only
 * when all six have been read. Update turns a target node by the mouse, or sets it to a view's
 * pose, and lets the camera's node follow it; Draw then renders the live faces through that
 * camera. The faces, nodes and settings sit in one lazily built object shared by all items, and
 * its firstCube flag decides whether a load allocates the faces or must match the existing ones.
 */
#include "scene/items/WarpItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/display/DirectDrawSurface.h"
#include "engine/image/Convert.h"
#include "engine/image/PixelFormat.h"
#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "engine/platform/DebugLog.h"
#include "media/imagefile/CubeImageFile.h"
#include "scene/base/LevelFileReader.h"
#include "scene/base/SceneServices.h"
#include "scene/level/Scene.h"
#include "scene/warp/CubeMesh.h"
#include "scene/warp/CubeView.h"
#include "scene/warp/WarpRenderer.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Longest cube file name the game passes on.
constexpr std::size_t kMaxCubeNameLength = 259;
// Projection of the panorama camera.
constexpr float kNearDistance = 1.5f;
constexpr float kFarDistance = 100000.0f;
// Beyond this many pixels past the dead zone the view turns fast: no filtering.
constexpr float kFastTurnOffset = 60.0f;
// The share of the remaining turn the displayed view makes per turning update.
constexpr float kConvergence = 0.5f;

struct PanoramaObjects {
    PanoramaSettings settings;
    CSceneNode targetNode;
    CCamera camera;
    std::array<CMipmapImage, CWarpItem::kFaceCount> faces;
    std::array<CMipmapImage, CWarpItem::kFaceCount> cleanFaces;
    // The faces a load decodes into, by slot, shaped as the live ones; a load that succeeds swaps
    // them with the live faces, whose blocks the next load then reuses.
    std::array<CMipmapImage, CWarpItem::kFaceCount> spareFaces;
};

// Gives access to the holder itself, so that ResetPanorama can drop the object without first
// building one.
std::unique_ptr<PanoramaObjects>& ObjectsSlot() {
    static std::unique_ptr<PanoramaObjects> objects;
    return objects;
}

// References taken from the object end when ResetPanorama replaces it, so they should not be kept
// across a reset.
PanoramaObjects& Objects() {
    std::unique_ptr<PanoramaObjects>& objects = ObjectsSlot();
    if (!objects)
        objects = std::make_unique<PanoramaObjects>();
    return *objects;
}

void LogLine(const char* operation, const char* text, const char* name) {
    char line[512];
    // The precision caps the name at 259 characters, which keeps an overlong name from filling the
    // line; snprintf cuts whatever still does not fit.
    std::snprintf(line, sizeof line, "Erreur ( CWarpItem \\ %s ) : %s ( %.259s ) !", operation, text,
                  name ? name : "");
    DebugLogWrite(line);
}

// The vector v turned by q, normalised.
CVector3 TurnedUnit(const CQuaternion& q, const CVector3& v) {
    CVector3 out;
    CQuaternion::Rotate(out, q, v);
    const float length = std::sqrt(out.LengthSquared());
    // A zero vector is returned as it is, which avoids a division by zero.
    if (length > 0.0f)
        out.Scale(out, 1.0f / length);
    return out;
}

// Rounding can push the cosine of a unit vector just past 1, for which acos would give NaN.
float ClampedAcosDegrees(float c) {
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / kPi;
}

// Rows decoded at a time: a band of 24-bit rows stays in the cache until it is converted.
constexpr std::uint32_t kBandRows = 16;

// The 24-bit band buffer, kept between loads.
std::uint8_t* BandBuffer(std::size_t bytes) {
    // It only grows, so a returned pointer holds until a call on the same thread asks for more
    // bytes.
    thread_local std::vector<std::uint8_t> buffer;
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return buffer.data();
}

// Where the decoder's bands go: each band converted into its rows of the face.
struct BandTarget {
    COwnedImage band;
    CMipmapImage* face = nullptr;
    // False when the face's format has no converter from 24 bits: the face then is not taken.
    bool converted = true;

    // Called by the decoder for each band, with the BandTarget as context. A missing converter
    // does not stop the decoding: it is recorded in the flag and the function still returns true.
    static bool Convert(void* context, std::uint32_t firstRow, std::uint32_t rowCount) {
        auto* target = static_cast<BandTarget*>(context);
        CMipmapImage& face = *target->face;
        if (firstRow >= face.height)
            return false;
        COwnedImage rows;
        // A view onto the face's own memory, cut at its last row: in a face 100 rows high, a band
        // of 16 starting at row 96 gives 4 rows.
        rows.Set(face.width, std::min(rowCount, face.height - firstRow), face.format, face.pitch, 0, 1);
        rows.pixels = face.Row(firstRow);
        target->band.height = rowCount;
        // The conversion stands before the && so that it runs for every band, while one failed
        // band keeps the flag false for the rest of the face.
        target->converted = ConvertPixels(rows, target->band, nullptr, false, 0) && target->converted;
        return true;
    }
};

} // namespace

PanoramaSettings& CWarpItem::Settings() {
    return Objects().settings;
}

CSceneNode& GetTargetNode() {
    return Objects().targetNode;
}

CCamera& GetPanoramaCamera() {
    return Objects().camera;
}

std::array<CMipmapImage, CWarpItem::kFaceCount>& GetFaceImages() {
    return Objects().faces;
}

std::array<CMipmapImage, CWarpItem::kFaceCount>& GetCleanFaceImages() {
    return Objects().cleanFaces;
}

void CWarpItem::ResetPanorama() {
    // Frees the faces, nodes, camera and settings together; the next call builds them again with
    // their defaults, firstCube set included.
    ObjectsSlot().reset();
    Objects();
    ResetCubeMesh();
    RebuildCubeView();
}

CWarpItem::CWarpItem() {
    m_kind = kKindPanorama;
    std::string value;
    // An option that is present but empty counts as absent, which leaves the filtering to Update.
    // Otherwise only the first character decides.
    if (SceneGame().GetMemoVar(kBlurOption, value) && !value.empty()) {
        m_blurOptionPresent = true;
        m_blurOptionValue = value[0] == '1';
        Settings().blurOn = m_blurOptionValue;
    } else {
        m_blurOptionPresent = false;
        Settings().blurOn = true;
    }
}

CWarpItem::~CWarpItem() = default;

bool CWarpItem::HitTest(int x, int y) {
    (void)x;
    (void)y;
    return false;
}

bool CWarpItem::Create(const char* name, const char* cubeFile, int x, int y, int w, int h,
                       const CPixelFormat* format) {
    if (!CItem::Create(name, x, y, w, h))
        return false;
    PanoramaSettings& settings = Settings();
    // The flag is cleared only after LoadCube succeeds, so if the first cube fails, the next
    // Create does this set-up again with its own size.
    if (settings.firstCube) {
        CCamera& camera = GetPanoramaCamera();
        // For 640 by 480 and the default factors the centre is (320, 240).
        const float centre[2] = {static_cast<float>(w) * settings.centreFactorX,
                                 static_cast<float>(h) * settings.centreFactorY};
        camera.SetCenter(centre);
        const int clip[4] = {0, h - 1, w - 1, 0};
        camera.SetClipRect(clip);
        // The factor is 1/180: 76 degrees become about 1.326 radians.
        camera.SetFieldOfView(m_fieldOfView * kPi * 0.0055555557f, w, h, w, h);
        camera.SetNearPlane(kNearDistance);
        camera.SetFarPlane(kFarDistance);
    }
    GetCubeMesh().SetRenderer(&GetWarpRenderer());
    Destroy();
    if (!LoadCube(cubeFile, format))
        return false;
    // Must come after LoadCube, which reads the flag to decide whether to allocate the live and
    // clean faces.
    settings.firstCube = false;
    return true;
}

bool CWarpItem::OpenCube(std::unique_ptr<CCubeImageFile>& decoder) {
    decoder = std::make_unique<CCubeImageFile>();
    return decoder->CheckVersion(CImageFile::kVersion);
}

bool CWarpItem::DecodeCube(const char* cubeFile, const CPixelFormat& format, int& width, int& height,
                           std::array<bool, kFaceCount>& converted) {
    std::unique_ptr<CCubeImageFile> decoder;
    if (!OpenCube(decoder))
        return false;
    if (!decoder->OpenRead(cubeFile)) {
        LogLine("LoadCube", "Impossible d'ouvrir le cube", cubeFile);
        return false;
    }
    width = decoder->width;
    height = decoder->height;
    // Tested before any allocation, as the sizes come straight from the file.
    if (width < 1 || height < 1 || width > kMaxFaceSize || height > kMaxFaceSize) {
        LogLine("LoadCube", "Taille de face non supportee", cubeFile);
        return false;
    }
    // The spare faces take the live faces' format once there are live faces, as the faces keep the
    // format of the first cube. Made anew they are zeroed: the decode writes the faces' rows, not the
    // 32 pixels past them.
    const auto& faces = GetFaceImages();
    const CPixelFormat& faceFormat = faces[0].pixels ? faces[0].format : format;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    auto& spare = Objects().spareFaces;
    for (CMipmapImage& face : spare) {
        // A spare face is reused only when size, pitch and format all match. The pitch is 32
        // pixels more than the width, so a face 256 wide has a pitch of 288.
        if (face.pixels && face.width == w && face.height == h && face.pitch == width + 32 &&
            face.format.Equals(faceFormat))
            continue;
        if (!face.Create(w, h, faceFormat, width + 32, 1)) {
            LogLine("LoadCube", "Erreur allocation face", cubeFile);
            return false;
        }
    }
    BandTarget target;
    target.band.Set(w, kBandRows, CPixelFormat().FromId(PixelFormatId::R8G8B8), width, 0, 1);
    // Three bytes a pixel for 16 rows: 49152 bytes at the largest width of 1024.
    target.band.pixels = BandBuffer(static_cast<std::size_t>(width) * 3 * kBandRows);
    decoder->SetRgbOrder(true);
    decoder->SetFlip(false);
    // No padding and the same row count as above: the decoder has to fill the band exactly as it
    // was laid out, with a pitch equal to the width.
    decoder->rowPadding = 0;
    decoder->bandRows = kBandRows;
    decoder->bandSink = &BandTarget::Convert;
    decoder->bandContext = &target;
    for (int i = 0; i < kFaceCount; ++i) {
        // Each band of the face is converted into the spare face while it is in the cache.
        const auto slot = static_cast<std::size_t>(CubeFileFaceSlot(i));
        target.face = &spare[slot];
        // Set again for each face, because Convert only ever turns it false.
        target.converted = true;
        // A failure here may leave some spare faces overwritten, which does no harm to the
        // picture: the live faces have not been touched yet.
        if (!decoder->ReadFace(target.band.pixels)) {
            LogLine("LoadCube", "Erreur lecture face", cubeFile);
            return false;
        }
        converted[slot] = target.converted;
    }
    return true;
}

bool CWarpItem::LoadCube(const char* cubeFile, const CPixelFormat* format) {
    const char* name = cubeFile ? cubeFile : "";
    // A name of 259 characters passes, one of 260 is refused.
    if (std::strlen(name) > kMaxCubeNameLength) {
        LogLine("LoadCube", "Nom de cube trop long", name);
        return false;
    }
    if (!format) {
        LogLine("LoadCube", "Format d'affichage inconnu", name);
        return false;
    }
    int width = 0;
    int height = 0;
    std::array<bool, kFaceCount> converted = {};
    // Comes before anything is done to the live faces, and yields the size they are created with
    // or compared to.
    if (!DecodeCube(name, *format, width, height, converted))
        return false;

    PanoramaSettings& settings = Settings();
    auto& faces = GetFaceImages();
    auto& clean = GetCleanFaceImages();
    auto& spare = Objects().spareFaces;
    if (settings.firstCube) {
        for (int s = 0; s < kFaceCount; ++s) {
            const std::size_t slot = static_cast<std::size_t>(s);
            if (!faces[slot].Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                    *format, width + 32, 1) ||
                !clean[slot].Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                    *format, width + 32, 1)) {
                // All twelve go, not just the one that failed, so that no partial set stays behind
                // and Draw finds null pixels.
                for (std::size_t k = 0; k < faces.size(); ++k) {
                    faces[k].Destroy();
                    clean[k].Destroy();
                }
                LogLine("LoadCube", "Erreur allocation face", name);
                return false;
            }
        }
        // Done for the first cube only; later cubes must have the same face size, which the next
        // branch enforces.
        GetCubeMesh().SetFaceSize(width);
    } else if (faces[0].width != static_cast<std::uint32_t>(width) ||
               faces[0].height != static_cast<std::uint32_t>(height)) {
        LogLine("LoadCube", "Taille de face differente du premier cube", name);
        return false;
    }
    for (std::size_t slot = 0; slot < kFaceCount; ++slot) {
        // A face of a format with no converter keeps its pixels, as a conversion into it would.
        if (converted[slot] && spare[slot].format.Equals(faces[slot].format))
            faces[slot].Swap(spare[slot]);
        // Copied after the swap, so that the clean face receives the new cube's pixels.
        ConvertImage(clean[slot], faces[slot]);
    }
    return true;
}

void CWarpItem::ReleaseFaces() {
    // Stands before the early return because a first load that failed may have filled spare faces
    // while firstCube was still set.
    for (CMipmapImage& face : Objects().spareFaces)
        face.Destroy();
    if (Settings().firstCube)
        return;
    for (std::size_t k = 0; k < kFaceCount; ++k) {
        GetFaceImages()[k].Destroy();
        GetCleanFaceImages()[k].Destroy();
    }
}

void CWarpItem::SetCursorIds(int centre, int up, int down, int left, int right, int upLeft, int upRight,
                             int downLeft, int downRight) {
    // The parameters come in another order than the Region values, which run clockwise from the
    // upper left and end with the centre. The ids 0 to 8 that Creater passes are therefore stored
    // as 5, 1, 6, 4, 8, 2, 7, 3, 0.
    m_cursorIds = {upLeft, up, upRight, right, downRight, down, downLeft, left, centre};
}

bool CWarpItem::Register() {
    return CItem::RegisterType(
        kTypeName,
        [](int fileHandle, void** typeRecord) {
            WarpItemRecord* rec = nullptr;
            bool loaded = LoadRecord(fileHandle, &rec);
            *typeRecord = rec;
            return loaded;
        },
        [](const void* typeRecord, CScene* scene) -> CItem* {
            return Creater(static_cast<const WarpItemRecord*>(typeRecord), scene);
        },
        [](void* typeRecord) { FreeRecord(static_cast<WarpItemRecord*>(typeRecord)); }, kRecordSize);
}

bool CWarpItem::LoadRecord(int fileHandle, WarpItemRecord** out) {
    // The caller gets the record even when a text cannot be read, and has to free it in that case
    // too.
    auto* rec = new WarpItemRecord;
    *out = rec;
    if (!ReadLevelText(fileHandle, rec->itemName))
        return false;
    return ReadLevelText(fileHandle, rec->cubeFile);
}

CWarpItem* CWarpItem::Creater(const WarpItemRecord* rec, CScene* scene) {
    int width = 640;
    int height = 480;
    SceneGame().GetScreenSize(width, height);
    CPixelFormat format;
    // Without a known format a null pointer is passed on, and LoadCube then logs the reason and
    // fails.
    const bool hasFormat = SceneGame().GetBackBufferFormat(format);
    auto item = std::make_unique<CWarpItem>();
    if (!item->Create(rec ? rec->itemName.c_str() : "", rec ? rec->cubeFile.c_str() : "", 0, 0, width, height,
                      hasFormat ? &format : nullptr))
        return nullptr;
    // With -1, ShowCursor sets the game's cursor itself and the end of a smooth move is not
    // announced.
    item->SetScriptId(scene ? scene->GetScriptId() : -1);
    item->SetNotify(true, scene);
    item->SetCursorIds(0, 1, 2, 3, 4, 5, 6, 7, 8);
    // Only a panorama whose Create succeeded reaches the scene. The scene is given a plain
    // pointer, while ownership passes to the caller through release.
    if (scene)
        scene->SetPanoramaItem(item.get());
    return item.release();
}

void CWarpItem::FreeRecord(WarpItemRecord* rec) {
    delete rec;
}

void CWarpItem::SetPosPlayer(float fx, float fy) {
    Settings().centreFactorX = fx;
    Settings().centreFactorY = fy;
}

void CWarpItem::SetSpeed(float s) {
    Settings().turnSpeed = s;
}

void CWarpItem::LockCamera(bool on) {
    Settings().cameraLocked = on;
}

void CWarpItem::SetCameraScreen(const std::int32_t rect[4]) {
    std::copy(rect, rect + 4, Settings().cameraScreen);
}

void CWarpItem::SetCameraDeadScreen(const std::int32_t rect[4]) {
    std::copy(rect, rect + 4, Settings().deadZone);
}

bool CWarpItem::SetTimeSmoothView(int ms) {
    // Update divides by this time, so zero must not get in.
    if (ms < 1)
        return false;
    Settings().smoothTime = ms;
    return true;
}

void CWarpItem::StartSmoothMove(const PanoramaView& destination) {
    // Starting during another move replaces its destination and counts from zero again.
    m_smoothDestination = destination;
    m_smoothTime = 0.0f;
    m_smoothMoving = true;
}

void CWarpItem::ShowCursor(int id) {
    // With a script the id is only reported, unchecked; the range test below guards the direct
    // use.
    if (m_scriptId != -1) {
        ActionNotify(kSetCursorAction, 0, id);
        return;
    }
    if (id >= 0 && id < SceneGame().GetCursorCount())
        SceneGame().SetCurrentCursor(id);
}

void CWarpItem::Update(int timeMs) {
    CItem::Update(timeMs);
    PanoramaSettings& settings = Settings();
    // Filtering is switched on again at every update and off only at the very end by a fast turn,
    // so each early return leaves it on.
    if (!m_blurOptionPresent)
        settings.blurOn = true;

    CSceneNode* root = SceneRoot();
    CSceneNode& target = GetTargetNode();
    CCamera& camera = GetPanoramaCamera();

    if (m_smoothMoving) {
        // The progress is a fraction of the whole time: 250 ms out of 1000 add 0.25.
        m_smoothTime += static_cast<float>(m_elapsed) / static_cast<float>(settings.smoothTime);
        if (m_smoothTime >= 1.0f) {
            m_smoothMoving = false;
            if (m_scriptId != -1)
                ActionNotify(kSmoothViewAction, 0, 1);
        }
        // The target takes the whole pose, and the camera its field of view, at the first step;
        // only the displayed orientation moves gradually.
        target.SetOrientation(root, m_smoothDestination.orientation);
        target.SetPosition(root, m_smoothDestination.translation);
        camera.SetFieldOfView(m_smoothDestination.fieldOfView, -1, -1, 4, 3);
        CQuaternion shown;
        CQuaternion heading;
        camera.m_node.GetOrientation(shown, root);
        target.GetOrientation(heading, root);
        // Clamped: the last step lands on the destination instead of overshooting it.
        CQuaternion::Slerp(shown, shown, heading, std::min(m_smoothTime, 1.0f));
        camera.m_node.SetOrientation(root, shown);
        return;
    }

    // The view stands still here, and the cursor goes back to the centre one so that no turning
    // cursor stays behind.
    if (!SceneGame().IsCursorVisible() || settings.cameraLocked) {
        ShowCursor(m_cursorIds[kCentre]);
        return;
    }

    int x = 0;
    int y = 0;
    if (!SceneGame().GetMousePosition(x, y))
        return;
    const std::int32_t* screen = settings.cameraScreen;
    // Outside the area nothing changes: the cursor, the offsets and the steps keep the values of
    // the last update.
    if (x < screen[0] || x > screen[2] || y < screen[1] || y > screen[3])
        return;

    // The largest angle for this update: a quarter turn per second at speed 1, so about 0.025
    // radians for 16 ms.
    const float a = kPi * 0.5f * static_cast<float>(m_elapsed) * 0.001f * settings.turnSpeed;
    m_mouseOffsetX = 0.0f;
    m_mouseOffsetY = 0.0f;
    const std::int32_t left = settings.deadZone[0];
    const std::int32_t top = settings.deadZone[1];
    const std::int32_t right = settings.deadZone[2];
    const std::int32_t bottom = settings.deadZone[3];
    // The offset counts from the near edge of the dead zone and is signed: with the default zone,
    // x = 100 gives -50 and x = 500 gives 10.
    if (x < left)
        m_mouseOffsetX = static_cast<float>(x - left);
    else if (x > right)
        m_mouseOffsetX = static_cast<float>(x - right);
    if (y < top)
        m_mouseOffsetY = static_cast<float>(y - top);
    else if (y > bottom)
        m_mouseOffsetY = static_cast<float>(y - bottom);

    Region region;
    if (x < left)
        region = y < top ? kUpLeft : (y > bottom ? kDownLeft : kLeft);
    else if (x > right)
        region = y < top ? kUpRight : (y > bottom ? kDownRight : kRight);
    else
        region = y < top ? kUp : (y > bottom ? kDown : kCentre);

    if (region == kCentre) {
        ShowCursor(m_cursorIds[kCentre]);
        if (!m_blurOptionPresent)
            settings.blurOn = true;
        return;
    }
    ShowCursor(m_cursorIds[static_cast<std::size_t>(region)]);

    // The zone's left and top edges are the divisors below; if either is zero, neither axis turns.
    if (a != 0.0f && left != 0 && top != 0) {
        // The speed grows with the distance from the dead zone. With the edge at 150, x = 0 gives
        // an offset of -150 and a step of -a, the full speed. The right side is scaled by the same
        // left margin.
        m_yawStep = a / static_cast<float>(left) * m_mouseOffsetX;
        m_pitchStep = a / static_cast<float>(top) * m_mouseOffsetY;
    } else {
        m_yawStep = 0.0f;
        m_pitchStep = 0.0f;
    }

    CQuaternion turn;
    // Yaw turns about the root's vertical axis and pitch about the target's own side axis. This
    // keeps the horizon level; yaw about the target's own axis would build up roll once the view
    // is tilted.
    target.Rotate(root, turn.FromAxisAngle(CVector3(0.0f, 1.0f, 0.0f), m_yawStep));
    target.Rotate(&target, turn.FromAxisAngle(CVector3(1.0f, 0.0f, 0.0f), -m_pitchStep));

    // Never past straight up or straight down.
    CQuaternion heading;
    target.GetOrientation(heading, root);
    // The angle between the turned up axis and the root's: it passes 90 degrees when the view goes
    // over a pole.
    const float tilt = ClampedAcosDegrees(TurnedUnit(heading, CVector3(0.0f, 1.0f, 0.0f)).y);
    if (tilt > 90.0f) {
        const CVector3 forward = TurnedUnit(heading, CVector3(0.0f, 0.0f, 1.0f));
        // The sign of the forward axis tells which pole was passed. A tilt of 95 gives -5 when
        // forward.y is negative and 5 otherwise, which turns the view back by the excess.
        const float correction = forward.y < 0.0f ? 90.0f - tilt : tilt - 90.0f;
        target.Rotate(&target, turn.FromAxisAngle(CVector3(1.0f, 0.0f, 0.0f), correction * kPi / 180.0f));
        // The vertical turn has been stopped, so its offset must not count as a fast turn below.
        m_mouseOffsetY = 0.0f;
    }

    CQuaternion shown;
    camera.m_node.GetOrientation(shown, root);
    // Read again because the correction may have turned the target since.
    target.GetOrientation(heading, root);
    // A target 8 degrees ahead and standing still would be approached to 4, 2 and 1. This happens
    // only in updates that turn, so the view stops where it is once the mouse enters the dead
    // zone.
    CQuaternion::Slerp(shown, shown, heading, kConvergence);
    camera.m_node.SetOrientation(root, shown);

    // Offsets of 40 and -30 add up to 70 and switch the filtering off; a BLUR option rules this
    // out.
    if (!m_blurOptionPresent && std::fabs(m_mouseOffsetX) + std::fabs(m_mouseOffsetY) > kFastTurnOffset)
        settings.blurOn = false;
}

void CWarpItem::Draw(CDirectDrawSurface* surface, bool locked) {
    if (!m_visible || !surface)
        return;
    CCubeMesh& mesh = GetCubeMesh();
    if (!mesh.GetRenderer())
        mesh.SetRenderer(&GetWarpRenderer());
    CWarpRenderer& renderer = *mesh.GetRenderer();
    const std::int32_t clip[4] = {0, m_height - 1, m_width - 1, 0};
    renderer.SetClip(clip);
    renderer.SetTarget(surface);
    renderer.SetZBuffer(nullptr);
    std::optional<CImageLock> lock;
    // Taken only when the caller has not locked the surface. The lock lives until the function
    // returns, so it still holds during End.
    if (!locked)
        lock.emplace(*surface, true);
    renderer.Begin(0);
    auto& faces = GetFaceImages();
    // Before the first cube the faces hold no pixels: nothing is bound and nothing drawn for them.
    CImage* faceList[kFaceCount];
    // A null entry marks a face without pixels, the state before the first cube has loaded.
    for (std::size_t k = 0; k < faces.size(); ++k)
        faceList[k] = faces[k].pixels ? &faces[k] : nullptr;
    mesh.Render(&GetPanoramaCamera(), faceList, Settings().blurOn);
    renderer.End();
}
