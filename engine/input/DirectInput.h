// DirectInput and its device list: a static class over a counted singleton, created on first use.
#pragma once

#include <vector>

#include "host/DirectInput.h"

class CDirectInput {
public:
    CDirectInput() = delete;

    // Creates DirectInput and lists the attached devices on first use; returns the list's start.
    // Throws Vendral::CDirectInputException.
    static std::vector<DIDEVICEINSTANCEA>::const_iterator DriverBegin();
    static std::vector<DIDEVICEINSTANCEA>::const_iterator DriverEnd();
    // Null until first use.
    static IDirectInputA* GetInterface();
};

// A counted reference to DirectInput: every unit that includes this header holds one; the last to go
// frees the device list and releases DirectInput.
class CDirectInputReference {
public:
    CDirectInputReference();
    ~CDirectInputReference();
    CDirectInputReference(const CDirectInputReference&) = delete;
    CDirectInputReference& operator=(const CDirectInputReference&) = delete;
};
static const CDirectInputReference gDirectInputReference;

// For tests: releases the keyboard, the mouse and DirectInput, and forgets the device list.
void DirectInputReleaseAll();
