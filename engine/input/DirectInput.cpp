/*
 * Creates DirectInput and the list of attached devices on demand and keeps both in one
 * heap-allocated state. DriverBegin fills that state; DriverEnd and GetInterface do not, so they
 * give an empty range and null until it has run. Each CDirectInputReference counts one user, and
 * the state is freed when the count falls to zero.
 */
#include "engine/input/DirectInput.h"

#include "engine/display/DirectXError.h"
#include "engine/input/DirectInputDevice.h"
#include "engine/platform/Application.h"

namespace {

constexpr const char* kDriverBeginContext = "CDirectInput::DriverBegin";
constexpr DWORD kRequestedVersion = 0x0700;

struct CDirectInputState {
    IDirectInputA* directInput = nullptr;
    bool created = false;
    std::vector<DIDEVICEINSTANCEA> devices;
};

// Constant-initialised, so usable from any static initialiser.
CDirectInputState* gState = nullptr;
long gReferences = 0;

CDirectInputState& State() {
    if (!gState)
        gState = new CDirectInputState;
    return *gState;
}

BOOL AddDevice(const DIDEVICEINSTANCEA* instance, void*) {
    if (instance)
        State().devices.push_back(*instance);
    return DIENUM_CONTINUE;
}

// Clearing the list invalidates the iterators DriverBegin handed out. With created false, the next
// DriverBegin builds everything again.
void ReleaseState(CDirectInputState& state) {
    state.devices.clear();
    if (state.directInput) {
        state.directInput->Release();
        state.directInput = nullptr;
    }
    state.created = false;
}

} // namespace

std::vector<DIDEVICEINSTANCEA>::const_iterator CDirectInput::DriverBegin() {
    CDirectInputState& state = State();
    if (!state.created) {
        HRESULT hr = DirectInputCreateA(GetAppInstance(), kRequestedVersion, &state.directInput, nullptr);
        if (FAILED(hr)) {
            state.directInput = nullptr;
            ThrowDirectInputError(kDriverBeginContext, hr);
        }
        state.devices.clear();
        state.directInput->EnumDevices(0, &AddDevice, nullptr, DIEDFL_ATTACHEDONLY);
        // Set last: when creation throws, it stays false and the next call tries again.
        state.created = true;
    }
    return state.devices.cbegin();
}

std::vector<DIDEVICEINSTANCEA>::const_iterator CDirectInput::DriverEnd() {
    return State().devices.cend();
}

IDirectInputA* CDirectInput::GetInterface() {
    return State().directInput;
}

CDirectInputReference::CDirectInputReference() {
    ++gReferences;
}

CDirectInputReference::~CDirectInputReference() {
    // gState is still null if nothing used DirectInput, and then there is nothing to free.
    if (--gReferences > 0 || !gState)
        return;
    ReleaseState(*gState);
    delete gState;
    gState = nullptr;
}

void DirectInputReleaseAll() {
    KeyboardDevice.Release();
    MouseDevice.Release();
    ReleaseState(State());
}
