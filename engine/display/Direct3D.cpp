/*
 * Takes IDirect3D3 from the DirectDraw object in the DirectX registry and refills the registry's
 * device list through an enumeration callback. The getters read that same registry, so what they
 * return changes with the next initialisation. CDirectDraw::Driver runs Initialize once its
 * DirectDraw object exists.
 */
#include "engine/display/Direct3D.h"

#include "engine/display/DirectXError.h"

namespace {

constexpr const char* kInitializeContext = "CDirect3D::Initialize";

// Stops at an incomplete record or at the null device.
HRESULT AddDevice(GUID* guid, LPSTR description, LPSTR name, D3DDEVICEDESC* hardware,
                  D3DDEVICEDESC* emulation, void*) {
    if (!guid || !hardware || !emulation || *guid == IID_IDirect3DNullDevice)
        return D3DENUMRET_CANCEL;
    DirectXRegistry().devices.push_back(
        {*guid, description ? description : "", name ? name : "", *hardware, *emulation});
    return D3DENUMRET_OK;
}

} // namespace

void CDirect3D::Initialize() {
    CDirectXRegistry& registry = DirectXRegistry();
    if (!registry.directDraw)
        ThrowDirectDrawError(kInitializeContext, DDERR_NOTINITIALIZED);
    // The previous interface is released before the pointer is overwritten, so calling this again
    // does not leak a reference.
    if (registry.direct3D) {
        registry.direct3D->Release();
        registry.direct3D = nullptr;
    }
    HRESULT hr =
        registry.directDraw->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&registry.direct3D));
    if (FAILED(hr)) {
        registry.direct3D = nullptr;
        ThrowDirectDrawError(kInitializeContext, hr);
    }
    // The selection is dropped before the list is emptied, because clearing destroys the records
    // that such a pointer could refer to.
    registry.selectedDevice = nullptr;
    registry.devices.clear();
    registry.direct3D->EnumDevices(&AddDevice, nullptr);
}

const Direct3DDeviceRecord* CDirect3D::GetDevice() {
    return DirectXRegistry().selectedDevice;
}

IDirect3D3* CDirect3D::GetInterface() {
    return DirectXRegistry().direct3D;
}

const std::list<Direct3DDeviceRecord>& CDirect3D::GetDevices() {
    return DirectXRegistry().devices;
}

const std::list<CPixelFormat>& CDirect3D::GetTextureFormats() {
    return DirectXRegistry().textureFormats;
}
