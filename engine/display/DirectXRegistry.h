// The process-wide DirectX state that belongs to no window: the DirectDraw drivers and the selected
// one, its display modes, Direct3D and its devices, the DirectX version; and the display check the
// game runs before it opens its window.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "engine/image/PixelFormat.h"
#include "host/DirectDraw.h"

// One DirectDraw driver as the enumeration reported it.
struct DriverRecord {
    // Absent for the primary display driver.
    std::optional<GUID> guid;
    std::string description;
    std::string name;
    DDCAPS hardwareCaps;
    DDCAPS emulationCaps;
};

// One display mode of the selected driver (one row per refresh rate the driver lists).
struct DisplayModeRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    CPixelFormat format;
};

struct Direct3DDeviceRecord {
    GUID guid;
    std::string description;
    std::string name;
    D3DDEVICEDESC hardware;
    D3DDEVICEDESC emulation;
};

// The registry's contents. Reached through DirectXRegistry(); only this layer writes it.
struct CDirectXRegistry {
    std::list<DriverRecord> drivers;
    std::list<DisplayModeRecord> modes;
    std::list<Direct3DDeviceRecord> devices;
    std::list<CPixelFormat> textureFormats;
    IDirectDraw4* directDraw = nullptr;
    const DriverRecord* selectedDriver = nullptr;
    IDirect3D3* direct3D = nullptr;
    // Nothing in the system selects a device, creates one or gives it a viewport.
    const Direct3DDeviceRecord* selectedDevice = nullptr;
    IDirect3DDevice3* device = nullptr;
    IDirect3DViewport3* viewport = nullptr;
    bool driversEnumerated = false;
    // The version probe runs on first use.
    std::optional<std::uint32_t> version;
};

// The registry, built on first use.
CDirectXRegistry& DirectXRegistry();

// A counted reference to the registry: every unit that includes this header holds one, so the
// registry outlives the static objects of every such unit whatever the order of their construction.
// The last reference to go releases every DirectX object and frees the lists.
class CDirectXRegistryReference {
public:
    CDirectXRegistryReference();
    ~CDirectXRegistryReference();
    CDirectXRegistryReference(const CDirectXRegistryReference&) = delete;
    CDirectXRegistryReference& operator=(const CDirectXRegistryReference&) = delete;
};
static const CDirectXRegistryReference gDirectXRegistryReference;

// Releases, in this order, the Direct3D viewport and device, the current window's surfaces, the
// IDirect3D3 (forgetting the selected device) and the IDirectDraw4; each pointer becomes null.
void DirectXReleaseAll();

// The version probe: 0 to 0x700 (0x700 is DirectX 7). The platform is that of a Windows NT class
// system. The DirectX calls are linked in: no library is looked up by name.
void GetDirectXVersion(std::uint32_t& version, std::uint32_t& platform);
// The probe's result, probed once.
std::uint32_t GetStoredDirectXVersion();

// DirectX 7 or later must be present and the driver named `driverName` is selected; each display
// mode of the game's screen size in a 15- or 16-bit format is logged. False when DirectX is too
// old or no driver has that name.
bool CheckDisplay(const std::string& driverName);
// The game's screen size, which CheckDisplay looks for among the modes (800 x 600 until set).
void SetCheckDisplayScreenSize(std::uint32_t width, std::uint32_t height);

constexpr std::uint32_t kDirectX7 = 0x700;
constexpr std::uint32_t kDefaultScreenWidth = 800;
constexpr std::uint32_t kDefaultScreenHeight = 600;

// For tests: releases everything, forgets the drivers, modes and devices, and takes `version` as the
// probe's result (without one, the next use probes again).
void DirectXRegistryReset(std::optional<std::uint32_t> version = std::nullopt);
