/*
 * Holds one DirectInput device through its version 2 interface. Driver empties the holder before
 * it creates anything and stores the new pointer last, so a failure at any step leaves the holder
 * empty.
 */
#include "engine/input/DirectInputDevice.h"

#include "engine/display/DirectXError.h"
#include "engine/input/DirectInput.h"

constinit CDirectInputDevice KeyboardDevice;
constinit CDirectInputDevice MouseDevice;

namespace {

constexpr const char* kDriverContext = "CDirectInputDevice::Driver";

} // namespace

CDirectInputDevice::~CDirectInputDevice() {
    Release();
}

void CDirectInputDevice::Driver(const DIDEVICEINSTANCEA& device) {
    Release();
    CDirectInput::DriverBegin();
    IDirectInputA* directInput = CDirectInput::GetInterface();
    IDirectInputDeviceA* created = nullptr;
    HRESULT hr = directInput->CreateDevice(device.guidInstance, &created, nullptr);
    if (FAILED(hr))
        ThrowDirectInputError(kDriverContext, hr);
    IDirectInputDevice2A* device2 = nullptr;
    hr = created->QueryInterface(IID_IDirectInputDevice2A, reinterpret_cast<void**>(&device2));
    // The queried interface carries its own reference, so the first one is dropped before hr is
    // checked; otherwise a failed query would leak it.
    created->Release();
    if (FAILED(hr))
        ThrowDirectInputError(kDriverContext, hr);
    m_device = device2;
}

void CDirectInputDevice::Release() {
    if (!m_device)
        return;
    m_device->Unacquire();
    m_device->Release();
    m_device = nullptr;
}
