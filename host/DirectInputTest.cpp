/*
 * Drives the keyboard and mouse devices through the headless display and checks what an
 * application would read back. Input is queued on the display, reaches the devices only when
 * HostPumpEvents runs, and is then read as a state snapshot or as buffered events. The fixture
 * hands out devices that are already configured and acquired, so a test can go straight to
 * queueing input. Focus changes go through the same queue, which lets a test place them exactly
 * before or after a key.
 */
#include "host/DirectInput.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/Cursor.h"
#include "host/Process.h"
#include "host/Window.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "host/backend/headless/HeadlessTestSupport.h"

namespace {

// The default buffer size in events. The overflow test works out its last surviving key from this
// number, so the two must change together.
constexpr DWORD kBufferSize = 256;

// Owns the window, the DirectInput object and the devices a test makes. Tests borrow the device
// pointers and must not release them, because TearDown does.
class DirectInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = CreateShownTestWindow();
        ASSERT_EQ(DirectInputCreateA(HostGetInstance(), DIRECTINPUT_VERSION, &input, nullptr), DI_OK);
    }
    void TearDown() override {
        // Devices go before the object that made them, and then the live count must be zero. A
        // reference left over anywhere in a test shows up here as a failure.
        for (IDirectInputDeviceA* d : devices)
            d->Release();
        input->Release();
        EXPECT_EQ(HostLiveDirectInputObjects(), 0);
    }

    IDirectInputDeviceA* Keyboard(DWORD bufferSize = kBufferSize) {
        IDirectInputDeviceA* d = nullptr;
        EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, &d, nullptr), DI_OK);
        // Recorded before the setup checks, so the device is released in TearDown even when one of
        // them fails.
        devices.push_back(d);
        EXPECT_EQ(d->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        // The buffer size has to be set before Acquire, since an acquired device answers
        // DIERR_ACQUIRED. The header's object 0 with DIPH_DEVICE addresses the device as a whole.
        DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, bufferSize};
        EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
        EXPECT_EQ(d->Acquire(), DI_OK);
        return d;
    }

    // Sets no buffer size, so the tests read this device through GetDeviceState. The level is a
    // parameter because exclusive and shared mice behave differently.
    IDirectInputDeviceA* Mouse(DWORD level) {
        IDirectInputDeviceA* d = nullptr;
        EXPECT_EQ(input->CreateDevice(GUID_SysMouse, &d, nullptr), DI_OK);
        devices.push_back(d);
        EXPECT_EQ(d->SetDataFormat(&c_dfDIMouse), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(window, level), DI_OK);
        EXPECT_EQ(d->Acquire(), DI_OK);
        return d;
    }

    // The by-value count goes in as the capacity and comes back as the number delivered. A failed
    // read gives an empty vector, so callers look at the result to tell it from an empty buffer.
    // DI_BUFFEROVERFLOW is a success code and keeps its events.
    static std::vector<DIDEVICEOBJECTDATA> Read(IDirectInputDeviceA* d, HRESULT& result, DWORD count = 256) {
        std::vector<DIDEVICEOBJECTDATA> events(count);
        result = d->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events.data(), &count, 0);
        events.resize(SUCCEEDED(result) ? count : 0);
        return events;
    }

    // Must stay declared before display, which is initialised from it; members are constructed in
    // declaration order.
    CHeadlessDisplayScope scope;
    CHeadlessDisplay& display = scope.Display();
    HWND window = nullptr;
    IDirectInputA* input = nullptr;
    std::vector<IDirectInputDeviceA*> devices;
};

// Filled by the enumeration callback and shared between calls, so it is cleared before each
// listing.
std::vector<DWORD> gTypes;
BOOL CollectDevice(const DIDEVICEINSTANCEA* instance, void*) {
    // The low byte holds the device type; the mask drops the subtype and flags above it so that
    // the DIDEVTYPE values compare directly.
    gTypes.push_back(instance->dwDevType & 0xFF);
    return DIENUM_CONTINUE;
}

TEST_F(DirectInputTest, KeyboardAndMouseAreListed) {
    gTypes.clear();
    EXPECT_EQ(input->EnumDevices(0, CollectDevice, nullptr, DIEDFL_ATTACHEDONLY), DI_OK);
    EXPECT_EQ(gTypes, (std::vector<DWORD>{DIDEVTYPE_KEYBOARD, DIDEVTYPE_MOUSE}));
    gTypes.clear();
    input->EnumDevices(DIDEVTYPE_MOUSE, CollectDevice, nullptr, DIEDFL_ATTACHEDONLY);
    EXPECT_EQ(gTypes, (std::vector<DWORD>{DIDEVTYPE_MOUSE}));
    IDirectInputA* newer = nullptr;
    EXPECT_EQ(DirectInputCreateA(HostGetInstance(), 0x0800, &newer, nullptr), DIERR_OLDDIRECTINPUTVERSION);
}

TEST_F(DirectInputTest, KeyEventsArriveInOrderWithDownAndUp) {
    IDirectInputDeviceA* keyboard = Keyboard();
    display.QueueKey(DIK_LMENU, true);
    display.QueueKey(DIK_RETURN, true);
    display.QueueKey(DIK_LMENU, false);
    display.QueueKey(DIK_RETURN, false);
    HostPumpEvents();
    HRESULT result;
    std::vector<DIDEVICEOBJECTDATA> events = Read(keyboard, result);
    EXPECT_EQ(result, DI_OK);
    // The releases of the keys pressed in this read wait for the next one.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dwOfs, DIK_LMENU);
    EXPECT_EQ(events[0].dwData, 0x80u);
    EXPECT_EQ(events[1].dwOfs, DIK_RETURN);
    EXPECT_EQ(events[1].dwData, 0x80u);
    const std::vector<DIDEVICEOBJECTDATA> later = Read(keyboard, result);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].dwOfs, DIK_LMENU);
    EXPECT_EQ(later[0].dwData, 0u);
    EXPECT_EQ(later[1].dwOfs, DIK_RETURN);
    // Sequence numbers keep rising from one read to the next, so holding back the releases does
    // not disturb their order.
    EXPECT_LT(events[0].dwSequence, events[1].dwSequence);
    EXPECT_LT(events[1].dwSequence, later[0].dwSequence);
    EXPECT_LT(later[0].dwSequence, later[1].dwSequence);

    // Return was pressed and released earlier, but only buffered reads have happened since. The
    // first state read therefore still shows it down once, while the held Alt key stays down in
    // both.
    display.QueueKey(DIK_LMENU, true);
    HostPumpEvents();
    // The state shows the keys down now and those struck since it was last read.
    BYTE keys[256];
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_RETURN], 0x80);
    EXPECT_EQ(keys[DIK_LMENU], 0x80);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_RETURN], 0);
    EXPECT_EQ(keys[DIK_LMENU], 0x80);
    // The Alt press is still buffered: reading the state does not consume events.
    EXPECT_EQ(Read(keyboard, result).size(), 1u);
    EXPECT_EQ(result, DI_OK);
}

// A press shorter than the reader's period: the key or button reads down once, then up, through
// the state and through the event buffer alike; a key held reads down until it is let go.
TEST_F(DirectInputTest, AShortPressReadsDownOnceThenUp) {
    IDirectInputDeviceA* keyboard = Keyboard();
    IDirectInputDeviceA* mouse = Mouse(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    // One call is one real device read, so it also uses up the remembered short presses. Calling
    // it twice is what shows down and then up.
    const auto keyState = [&](BYTE key) {
        BYTE keys[256];
        EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
        return keys[key];
    };
    const auto buttonState = [&](int button) {
        DIMOUSESTATE state{};
        EXPECT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
        return state.rgbButtons[button];
    };
    display.QueueKeyStroke(DIK_SPACE);
    display.QueueMouseButton(0, true);
    display.QueueMouseButton(0, false);
    display.QueueMouseButton(1, true);
    HostPumpEvents();
    EXPECT_EQ(keyState(DIK_SPACE), 0x80);
    EXPECT_EQ(keyState(DIK_SPACE), 0);
    EXPECT_EQ(buttonState(0), 0x80);
    EXPECT_EQ(buttonState(0), 0);
    EXPECT_EQ(buttonState(1), 0x80);
    EXPECT_EQ(buttonState(1), 0x80);

    // Two strokes of one key and a press of another: every read hands out each key's press at most
    // once before its release.
    HRESULT result;
    // Clears the space stroke out of the buffer. It takes two reads, because the release is held
    // back from the read that delivers the press.
    EXPECT_EQ(Read(keyboard, result).size(), 1u);
    EXPECT_EQ(Read(keyboard, result).size(), 1u);
    display.QueueKeyStroke(DIK_A);
    display.QueueKeyStroke(DIK_A);
    display.QueueKey(DIK_B, true);
    HostPumpEvents();
    // Queued are A down, A up, A down, A up, B down. The first read stops before A's release, the
    // second delivers that release and the next press and stops again, and the third delivers the
    // last release with B. The fourth finds nothing.
    std::vector<std::pair<DWORD, DWORD>> reads[4];
    for (auto& read : reads)
        for (const DIDEVICEOBJECTDATA& e : Read(keyboard, result))
            read.emplace_back(e.dwOfs, e.dwData);
    using Events = std::vector<std::pair<DWORD, DWORD>>;
    EXPECT_EQ(reads[0], (Events{{DIK_A, 0x80}}));
    EXPECT_EQ(reads[1], (Events{{DIK_A, 0}, {DIK_A, 0x80}}));
    EXPECT_EQ(reads[2], (Events{{DIK_A, 0}, {DIK_B, 0x80}}));
    EXPECT_TRUE(reads[3].empty());

    // A peek shows what the next read hands out.
    display.QueueKeyStroke(DIK_C);
    HostPumpEvents();
    DIDEVICEOBJECTDATA peeked[4];
    DWORD count = 4;
    // Two events are waiting, yet the peek reports one, since it holds back the release just as a
    // read does. The two reads below prove that it removed nothing.
    ASSERT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), peeked, &count, DIGDD_PEEK), DI_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Read(keyboard, result).size(), 1u);
    EXPECT_EQ(Read(keyboard, result).size(), 1u);

    // Presses made before the device is acquired again are gone with its buffer.
    display.QueueKeyStroke(DIK_D);
    // Pumped before Unacquire, so the stroke has reached the device and it is the new acquisition
    // that discards it.
    HostPumpEvents();
    ASSERT_EQ(keyboard->Unacquire(), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyState(DIK_D), 0);
}

TEST_F(DirectInputTest, FullBufferDropsNewEventsAndReportsOverflowOnce) {
    IDirectInputDeviceA* keyboard = Keyboard();
    // Presses only: no release waits for a later read.
    for (int i = 0; i < 300; ++i)
        display.QueueKey(static_cast<BYTE>(DIK_A + i % 10), true);
    HostPumpEvents();
    HRESULT result;
    // Of the 300 presses, numbers 0 to 255 fit and the last 44 are dropped. Press 255 is DIK_A +
    // 5, since 255 % 10 is taken first.
    std::vector<DIDEVICEOBJECTDATA> events = Read(keyboard, result);
    EXPECT_EQ(result, DI_BUFFEROVERFLOW);
    ASSERT_EQ(events.size(), kBufferSize);
    // The oldest events are kept.
    EXPECT_EQ(events.front().dwOfs, DIK_A);
    EXPECT_EQ(events.back().dwOfs, static_cast<DWORD>(DIK_A + 255 % 10));
    events = Read(keyboard, result);
    EXPECT_EQ(result, DI_OK);
    EXPECT_TRUE(events.empty());

    // A smaller read leaves the rest for the next one.
    for (int i = 0; i < 6; ++i)
        display.QueueKey(DIK_SPACE, true);
    HostPumpEvents();
    EXPECT_EQ(Read(keyboard, result, 4).size(), 4u);
    EXPECT_EQ(Read(keyboard, result).size(), 2u);
}

TEST_F(DirectInputTest, BackgroundLosesForegroundDevices) {
    IDirectInputDeviceA* keyboard = Keyboard();
    // The focus loss is queued ahead of the key, so Escape arrives when the device is no longer
    // acquired.
    display.QueueFocus(false);
    display.QueueKeyStroke(DIK_ESCAPE);
    HostPumpEvents();
    HRESULT result;
    Read(keyboard, result);
    EXPECT_EQ(result, DIERR_INPUTLOST);
    // Focus has not come back yet, so a foreground device cannot be acquired again.
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);

    display.QueueFocus(true);
    HostPumpEvents();
    EXPECT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyboard->Acquire(), S_FALSE);
    // What was typed in the background never arrives.
    EXPECT_TRUE(Read(keyboard, result).empty());
    EXPECT_EQ(keyboard->Unacquire(), DI_OK);
    Read(keyboard, result);
    EXPECT_EQ(result, DIERR_NOTACQUIRED);
}

TEST_F(DirectInputTest, DeviceErrors) {
    // A buffer size of 0 leaves the device without buffered data, although it is acquired and its
    // state can be read.
    IDirectInputDeviceA* keyboard = Keyboard(0);
    HRESULT result;
    Read(keyboard, result);
    EXPECT_EQ(result, DIERR_NOTBUFFERED);
    DWORD count = 1;
    DIDEVICEOBJECTDATA event;
    // The record size must equal sizeof(DIDEVICEOBJECTDATA), which is 16; 20 is refused.
    EXPECT_EQ(keyboard->GetDeviceData(20, &event, &count, 0), DIERR_INVALIDPARAM);
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 16};
    EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
    // Sixteen bytes would fit a mouse state, but a keyboard state needs 256.
    BYTE small[16];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(small), small), DIERR_INVALIDPARAM);

    IDirectInputDeviceA* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    devices.push_back(mouse);
    // No data format has been set on this mouse, so it cannot be acquired.
    EXPECT_EQ(mouse->Acquire(), DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    IDirectInputDeviceA* none = nullptr;
    EXPECT_EQ(input->CreateDevice(HostInterfaceId(5), &none, nullptr), DIERR_DEVICENOTREG);
}

TEST_F(DirectInputTest, MouseStateGivesMovementSinceTheLastRead) {
    IDirectInputDeviceA* mouse = Mouse(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    display.QueueMouseMove(5, -3);
    display.QueueMouseMove(2, 1);
    display.QueueMouseWheel(120);
    display.QueueMouseButton(0, true);
    display.QueueMouseButton(1, true);
    HostPumpEvents();
    // The two moves add up: 5 + 2 = 7 across and -3 + 1 = -2 down.
    DIMOUSESTATE state{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 7);
    EXPECT_EQ(state.lY, -2);
    EXPECT_EQ(state.lZ, 120);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0x80);
    EXPECT_EQ(state.rgbButtons[2], 0);

    // Only button 0 changes. Button 1 is still held and stays down, while the movement and wheel
    // totals were reset by the previous read.
    display.QueueMouseButton(0, false);
    HostPumpEvents();
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.rgbButtons[0], 0);
    EXPECT_EQ(state.rgbButtons[1], 0x80);
}

TEST_F(DirectInputTest, ExclusiveMouseHidesTheCursorAndTakesThePointer) {
    IDirectInputDeviceA* mouse = Mouse(DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    EXPECT_FALSE(HostIsCursorVisible());
    EXPECT_FALSE(display.CursorVisible());
    EXPECT_TRUE(display.MouseCaptured());
    display.QueueFocus(false);
    HostPumpEvents();
    EXPECT_TRUE(display.CursorVisible());
    EXPECT_FALSE(display.MouseCaptured());
    display.QueueFocus(true);
    HostPumpEvents();
    // DI_OK rather than S_FALSE shows that the device had lost acquisition. Regaining focus does
    // not restore it, so the application has to acquire again.
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    EXPECT_TRUE(display.MouseCaptured());
    mouse->Unacquire();
    EXPECT_TRUE(display.CursorVisible());
    EXPECT_FALSE(display.MouseCaptured());
}

} // namespace
