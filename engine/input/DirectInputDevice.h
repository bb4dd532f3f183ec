// The holder of one DirectInput device, and the two the game uses: the keyboard and the mouse.
#pragma once

#include "host/DirectInput.h"

class CDirectInputDevice {
public:
    constexpr CDirectInputDevice() = default;
    // Releases the device.
    ~CDirectInputDevice();
    CDirectInputDevice(const CDirectInputDevice&) = delete;
    CDirectInputDevice& operator=(const CDirectInputDevice&) = delete;

    // Creates the device and takes its IDirectInputDevice2A. Throws Vendral::CDirectInputException.
    void Driver(const DIDEVICEINSTANCEA& device);
    // Unacquires and releases the device; the holder becomes empty.
    void Release();
    // Null when empty.
    IDirectInputDevice2A* Get() const { return m_device; }

private:
    IDirectInputDevice2A* m_device = nullptr;
};

// Constant-initialised: usable from any static initialiser, released by their static destructors.
extern CDirectInputDevice KeyboardDevice;
extern CDirectInputDevice MouseDevice;
