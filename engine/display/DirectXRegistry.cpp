/*
 * Holds the process-wide DirectX state, finds out which DirectX version is present and selects the
 * driver the game asks for. The registry is built on first access and deleted with the last
 * counted reference. CheckDisplay ties the parts together: it takes the stored version, probing
 * only once, then looks up the driver by name, selects it and logs the modes that fit the screen
 * size. Releasing follows a fixed order, from the objects that depend on others back to the
 * DirectDraw object.
 */
#include "engine/display/DirectXRegistry.h"

#include <cstdio>

#include "engine/display/DirectDraw.h"
#include "engine/display/DirectDrawWindow.h"
#include "engine/platform/DebugLog.h"
#include "host/ComObject.h"
#include "host/DebugOutput.h"

namespace {

// Constant-initialised, so usable from any static initialiser.
CDirectXRegistry* gRegistry = nullptr;
long gReferences = 0;

// Kept outside the registry, so neither a reset nor the deletion of the registry changes the size
// set by the game.
std::uint32_t gScreenWidth = kDefaultScreenWidth;
std::uint32_t gScreenHeight = kDefaultScreenHeight;

constexpr std::uint32_t kPlatformWin32Nt = 2;
// The steps rise in value, because the probe and CheckDisplay compare versions with a plain
// less-than.
constexpr std::uint32_t kDirectDraw1 = 0x100;
constexpr std::uint32_t kDirectDraw2 = 0x200;
constexpr std::uint32_t kDirectInput = 0x300;
constexpr std::uint32_t kDirectDrawSurface3 = 0x500;
constexpr std::uint32_t kDirectDrawSurface4 = 0x600;
constexpr std::uint32_t kDirectMusic = 0x601;

// Ample: the fixed text takes 13 characters and two signed numbers with a space at most 23, so 36
// and the terminator.
constexpr std::size_t kResolutionLineSize = 256;

// The pixel-format line of a 15- or 16-bit mode; null for any other format.
const char* PixelFormatLine(const CPixelFormat& format) {
    switch (format.GetId()) {
    case PixelFormatId::R5G5B5:
        return "Pixel format rgb555";
    case PixelFormatId::B5G5R5:
        return "Pixel format bgr555";
    case PixelFormatId::R5G6B5:
        return "Pixel format rgb565";
    case PixelFormatId::B5G6R5:
        return "Pixel format bgr565";
    default:
        return nullptr;
    }
}

} // namespace

CDirectXRegistry& DirectXRegistry() {
    if (!gRegistry)
        gRegistry = new CDirectXRegistry;
    return *gRegistry;
}

// Only counts; the registry itself waits until something asks for it.
CDirectXRegistryReference::CDirectXRegistryReference() {
    ++gReferences;
}

CDirectXRegistryReference::~CDirectXRegistryReference() {
    // Nothing to do while other units hold references, or when the registry was never built. With
    // three units the count runs 2, 1, 0 and the third destructor does the work.
    if (--gReferences > 0 || !gRegistry)
        return;
    // Has to come before the delete, since it reads its pointers through the registry.
    DirectXReleaseAll();
    delete gRegistry;
    gRegistry = nullptr;
}

void DirectXReleaseAll() {
    // Builds an empty registry if there is none; its pointers are then null.
    CDirectXRegistry& registry = DirectXRegistry();
    HostReleaseInterface(registry.viewport);
    HostReleaseInterface(registry.device);
    if (CDirectDrawWindow* window = CDirectDrawWindow::GetCurrent())
        window->ReleaseSurfaces();
    HostReleaseInterface(registry.direct3D);
    // Points into the device list and belongs to the interface just released. The selected driver
    // is left as it is.
    registry.selectedDevice = nullptr;
    HostReleaseInterface(registry.directDraw);
}

// Each step needs the one before; the version is the last step that worked. The platform's
// libraries are part of the program, so the steps that looked them up always succeed.
void GetDirectXVersion(std::uint32_t& version, std::uint32_t& platform) {
    // Set before the first step, so each early return still reports a platform.
    platform = kPlatformWin32Nt;
    version = 0;

    IDirectDraw* directDraw = nullptr;
    if (FAILED(DirectDrawCreate(nullptr, &directDraw, nullptr))) {
        OutputDebugStringA("Couldn't create DDraw\r\n");
        return;
    }
    version = kDirectDraw1;

    IDirectDraw2* directDraw2 = nullptr;
    if (FAILED(directDraw->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&directDraw2)))) {
        directDraw->Release();
        OutputDebugStringA("Couldn't QI DDraw2\r\n");
        return;
    }
    // The queried interface holds its own reference, so the first one can go; the failure path
    // above drops it too.
    directDraw->Release();
    version = kDirectDraw2;

    // DirectInputCreateA is linked in.
    version = kDirectInput;

    IDirectDrawSurface* primary = nullptr;
    // DirectDraw wants a cooperative level before it creates a surface; the normal level accepts a
    // null window.
    if (FAILED(directDraw2->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) {
        directDraw2->Release();
        OutputDebugStringA("Couldn't Set coop level\r\n");
        // A failure here or in CreateSurface reports 0, not the 0x300 already reached.
        version = 0;
        return;
    }
    DDSURFACEDESC desc{};
    desc.dwSize = kSurfaceDescSize32;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(directDraw2->CreateSurface(&desc, &primary, nullptr))) {
        directDraw2->Release();
        OutputDebugStringA("Couldn't CreateSurface\r\n");
        version = 0;
        return;
    }

    IDirectDrawSurface3* surface3 = nullptr;
    IDirectDrawSurface4* surface4 = nullptr;
    bool hasSurface3 =
        SUCCEEDED(primary->QueryInterface(IID_IDirectDrawSurface3, reinterpret_cast<void**>(&surface3)));
    if (hasSurface3) {
        version = kDirectDrawSurface3;
        // The newer surface interface is asked for only when the older one exists, so 0x600
        // implies 0x500.
        if (SUCCEEDED(primary->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&surface4))))
            version = kDirectDrawSurface4;
    }
    if (surface4)
        surface4->Release();
    if (surface3)
        surface3->Release();
    primary->Release();
    directDraw2->Release();
    // Stops at 0x300 or 0x500; the steps below count only on top of 0x600.
    if (version < kDirectDrawSurface4)
        return;

    // DirectMusic is part of the platform here.
    version = kDirectMusic;

    void* directDraw7 = nullptr;
    // Creating the object is the whole test, so it is released at once. If it fails, the version
    // stays at 0x601, which CheckDisplay refuses.
    if (SUCCEEDED(DirectDrawCreateEx(nullptr, &directDraw7, IID_IDirectDraw7, nullptr)) && directDraw7) {
        static_cast<IDirectDraw7*>(directDraw7)->Release();
        version = kDirectX7;
    }
}

std::uint32_t GetStoredDirectXVersion() {
    CDirectXRegistry& registry = DirectXRegistry();
    // An empty optional means not yet probed. A probe that ended in 0 is stored as well and is not
    // repeated.
    if (!registry.version) {
        std::uint32_t version = 0;
        std::uint32_t platform = 0;
        GetDirectXVersion(version, platform);
        registry.version = version;
    }
    return *registry.version;
}

bool CheckDisplay(const std::string& driverName) {
    if (GetStoredDirectXVersion() < kDirectX7)
        return false;
    char resolution[kResolutionLineSize];
    std::snprintf(resolution, sizeof(resolution), "Resolution : %d %d", static_cast<int>(gScreenWidth),
                  static_cast<int>(gScreenHeight));

    const DriverRecord* chosen = nullptr;
    for (auto it = CDirectDraw::EnumerateDrivers(); it != CDirectDraw::DriversEnd(); ++it)
        if (it->name == driverName) {
            // The address stays valid because list nodes do not move.
            chosen = &*it;
            break;
        }
    if (!chosen)
        return false;
    // Must precede the loop below, which reads the modes of the selected driver.
    CDirectDraw::Driver(*chosen);

    for (const DisplayModeRecord& mode : CDirectDraw::GetDisplayModes()) {
        if (mode.width != gScreenWidth || mode.height != gScreenHeight)
            continue;
        // A null line filters out the other formats. The two lines are written per mode, so a size
        // listed at two refresh rates is logged twice.
        if (const char* line = PixelFormatLine(mode.format)) {
            DebugLogWrite(resolution);
            DebugLogWrite(line);
        }
    }
    // The modes only feed the log: the check succeeds even when none of them matched.
    return true;
}

void SetCheckDisplayScreenSize(std::uint32_t width, std::uint32_t height) {
    gScreenWidth = width;
    gScreenHeight = height;
}

void DirectXRegistryReset(std::optional<std::uint32_t> version) {
    DirectXReleaseAll();
    CDirectXRegistry& registry = DirectXRegistry();
    // Cleared before the driver list, whose entry it points to.
    registry.selectedDriver = nullptr;
    registry.drivers.clear();
    registry.modes.clear();
    registry.devices.clear();
    registry.textureFormats.clear();
    // Makes the next enumeration fill the emptied list again.
    registry.driversEnumerated = false;
    registry.version = version;
}
