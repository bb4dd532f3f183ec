// The DirectDraw drivers: enumeration, selection of one (its DirectDraw object and display modes)
// and its interface. A static class over the DirectX registry.
#pragma once

#include <list>

#include "engine/display/DirectXRegistry.h"
#include "host/DirectDraw.h"

class CDirectDraw {
public:
    CDirectDraw() = delete;

    // Enumerates the drivers once per process and returns the start of their list.
    static std::list<DriverRecord>::const_iterator EnumerateDrivers();
    static std::list<DriverRecord>::const_iterator DriversEnd();
    // Releases everything made for the previous driver, creates the driver's DirectDraw object,
    // lists its display modes and initialises Direct3D. Throws Vendral::CDirectDrawException.
    static void Driver(const DriverRecord& driver);
    // Null before a driver is selected.
    static const DriverRecord* GetDriver();
    static IDirectDraw4* GetInterface();
    // The selected driver's modes, in the driver's order.
    static const std::list<DisplayModeRecord>& GetDisplayModes();
};
