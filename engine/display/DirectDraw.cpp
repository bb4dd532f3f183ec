/*
 * Builds the list of usable drivers, then turns a chosen one into the registry's live DirectDraw
 * object with its display modes and Direct3D interface. The enumeration callbacks append to the
 * registry's lists and the getters read them back. Driver keeps only the address of the record it
 * is given, so that record must outlive the selection.
 */
#include "engine/display/DirectDraw.h"

#include <cstring>

#include "engine/display/Direct3D.h"
#include "engine/display/DirectDrawPixelFormat.h"
#include "engine/display/DirectXError.h"

namespace {

constexpr const char* kDriverContext = "CDirectDraw::Driver";
constexpr DWORD kEnumerateAllDevices =
    DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES;
constexpr DWORD kModeEnumeration = DDEDM_REFRESHRATES | DDEDM_STANDARDVGAMODES;

// Lists a driver that can be created; one without IDirectDraw4 cannot describe itself and is left
// out as well.
BOOL AddDriver(GUID* guid, LPSTR description, LPSTR name, void*) {
    // Both interfaces are temporary: they serve to read the capabilities and are released before
    // returning. Each path returns TRUE, which continues the enumeration, so one unusable driver
    // does not hide those after it.
    IDirectDraw* created = nullptr;
    if (FAILED(DirectDrawCreate(guid, &created, nullptr)))
        return TRUE;
    IDirectDraw4* directDraw = nullptr;
    if (FAILED(created->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw)))) {
        created->Release();
        return TRUE;
    }
    DriverRecord record;
    // DirectDraw reports the primary display driver with a null GUID. The record's guid then stays
    // unset, and Driver turns that back into a null pointer for DirectDrawCreate.
    if (guid)
        record.guid = *guid;
    record.description = description ? description : "";
    record.name = name ? name : "";
    std::memset(&record.hardwareCaps, 0, sizeof(DDCAPS));
    std::memset(&record.emulationCaps, 0, sizeof(DDCAPS));
    // DirectDraw checks dwSize to learn which structure version it is given, so both sizes must be
    // set before GetCaps.
    record.hardwareCaps.dwSize = sizeof(DDCAPS);
    record.emulationCaps.dwSize = sizeof(DDCAPS);
    directDraw->GetCaps(&record.hardwareCaps, &record.emulationCaps);
    DirectXRegistry().drivers.push_back(std::move(record));
    directDraw->Release();
    created->Release();
    return TRUE;
}

BOOL AddDriverEx(GUID* guid, LPSTR description, LPSTR name, void* context, HMONITOR) {
    return AddDriver(guid, description, name, context);
}

HRESULT AddMode(DDSURFACEDESC2* desc, void*) {
    if (desc)
        DirectXRegistry().modes.push_back(
            {desc->dwWidth, desc->dwHeight, DDPFToPixelFormat(desc->ddpfPixelFormat)});
    return DDENUMRET_OK;
}

} // namespace

std::list<DriverRecord>::const_iterator CDirectDraw::EnumerateDrivers() {
    CDirectXRegistry& registry = DirectXRegistry();
    if (registry.driversEnumerated)
        return registry.drivers.cbegin();
    registry.drivers.clear();
    registry.selectedDriver = nullptr;
    // Later calls return the existing list, even an empty one. Not rebuilding it keeps iterators
    // and selectedDriver pointing at live records.
    registry.driversEnumerated = true;
    // The extended enumeration also lists secondary and non-display devices.
    DirectDrawEnumerateExA(&AddDriverEx, nullptr, kEnumerateAllDevices);
    return registry.drivers.cbegin();
}

std::list<DriverRecord>::const_iterator CDirectDraw::DriversEnd() {
    return DirectXRegistry().drivers.cend();
}

void CDirectDraw::Driver(const DriverRecord& driver) {
    DirectXReleaseAll();
    CDirectXRegistry& registry = DirectXRegistry();
    registry.selectedDriver = &driver;
    // DirectDrawCreate takes a pointer to a non-const GUID, so it gets a local copy of the
    // record's.
    GUID guid{};
    if (driver.guid)
        guid = *driver.guid;
    IDirectDraw* created = nullptr;
    HRESULT hr = DirectDrawCreate(driver.guid ? &guid : nullptr, &created, nullptr);
    if (FAILED(hr))
        ThrowDirectDrawError(kDriverContext, hr);
    hr = created->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&registry.directDraw));
    // The IDirectDraw4 pointer holds its own reference, so the first interface can go whether or
    // not the query succeeded.
    created->Release();
    if (FAILED(hr)) {
        registry.directDraw = nullptr;
        ThrowDirectDrawError(kDriverContext, hr);
    }
    registry.modes.clear();
    registry.directDraw->EnumDisplayModes(kModeEnumeration, nullptr, nullptr, &AddMode);
    // This comes last because it queries its interface from registry.directDraw and throws when
    // that is null.
    CDirect3D::Initialize();
}

const DriverRecord* CDirectDraw::GetDriver() {
    return DirectXRegistry().selectedDriver;
}

IDirectDraw4* CDirectDraw::GetInterface() {
    return DirectXRegistry().directDraw;
}

const std::list<DisplayModeRecord>& CDirectDraw::GetDisplayModes() {
    return DirectXRegistry().modes;
}
