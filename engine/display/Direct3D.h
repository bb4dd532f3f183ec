// Direct3D on the selected DirectDraw driver: its interface and device list. Nothing in the system
// selects or opens a device. A static class over the DirectX registry.
#pragma once

#include <list>

#include "engine/display/DirectXRegistry.h"
#include "host/DirectDraw.h"

class CDirect3D {
public:
    CDirect3D() = delete;

    // Queries IDirect3D3 from the DirectDraw interface and lists the devices. Throws
    // Vendral::CDirectDrawException.
    static void Initialize();
    // The selected device: always null in this system.
    static const Direct3DDeviceRecord* GetDevice();
    static IDirect3D3* GetInterface();
    static const std::list<Direct3DDeviceRecord>& GetDevices();
    // Texture formats of the window's device (none without a device).
    static const std::list<CPixelFormat>& GetTextureFormats();
};
