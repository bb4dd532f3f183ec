/*
 * Provides DirectInput keyboard and mouse devices fed by events that the host pushes in. The
 * HostDirectInput functions update one shared state and pass the event to the matching devices in
 * its list, which gather it only while acquired. A program then reads either the accumulated state
 * or the buffered events. A data format must be set before Acquire, and format, level and buffer
 * size can change only while the device is not acquired. Changes in acquisition lead to
 * HostDirectInputUpdateCapture, which derives the mouse capture from the whole list.
 */
#include "host/DirectInput.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "host/ComObject.h"
#include "host/Cursor.h"
#include "host/DirectDraw.h"
#include "host/DisplayBackend.h"
#include "host/Time.h"
#include "host/Window.h"

// Our own identifiers: nothing outside the program ever sees them.
const GUID DIPROP_BUFFERSIZE = HostInterfaceId(0x0E01);
const GUID GUID_SysKeyboard = HostInterfaceId(0x0E02);
const GUID GUID_SysMouse = HostInterfaceId(0x0E03);
const IID IID_IDirectInputA = HostInterfaceId(0x0E04);
const IID IID_IDirectInputDeviceA = HostInterfaceId(0x0E05);
const IID IID_IDirectInputDevice2A = HostInterfaceId(0x0E06);

constexpr DWORD kKeyboardStateSize = 256;
// SetDataFormat compares addresses, so a program must pass these very objects; a copy with equal
// contents is refused.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 0, kKeyboardStateSize};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 0, sizeof(DIMOUSESTATE)};

namespace {

// The bit that marks a key or button as down, both in the state bytes and in the data of an event.
constexpr BYTE kDown = 0x80;
constexpr int kMouseButtons = 4;
// The largest event buffer a device accepts.
constexpr DWORD kMaxBufferSize = 1u << 16;
constexpr DWORD kKeyboardSubtype = 4;
constexpr DWORD kMouseSubtype = 2;

class CHostInputDevice;

// State shared by the devices and the host's entry functions. The list does not own its devices:
// they add themselves when constructed and leave when destroyed. Keys and buttons follow the host
// even while no device is acquired. One sequence counter serves keyboard and mouse, so events from
// both can be put in order.
struct CHostInputState {
    std::vector<CHostInputDevice*> devices;
    BYTE keys[256] = {};
    BYTE buttons[kMouseButtons] = {};
    DWORD sequence = 0;
    int liveObjects = 0;
    // The value last sent to the display, kept so that only changes are sent.
    bool captured = false;
};

// Never destroyed: the engine's devices are static objects released at exit.
CHostInputState& Input() {
    static auto* state = new CHostInputState();
    return *state;
}

// Keeps its own movement totals, press marks and event queue, so that one reader does not consume
// what another device has gathered.
class CHostInputDevice final : public CHostComObject<IDirectInputDevice2A> {
public:
    explicit CHostInputDevice(DWORD type) : m_type(type) {
        Input().devices.push_back(this);
        ++Input().liveObjects;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IDirectInputDeviceA, IID_IDirectInputDevice2A});
    }

    HRESULT Acquire() override {
        if (!m_format)
            return DIERR_INVALIDPARAM;
        if (m_acquired)
            return S_FALSE;
        if ((m_level & DISCL_FOREGROUND) && !HostIsApplicationActive())
            return DIERR_OTHERAPPHASPRIO;
        // Only mice compete for exclusive use: a second exclusive mouse is refused while the first
        // is acquired.
        if (IsMouse() && (m_level & DISCL_EXCLUSIVE))
            for (CHostInputDevice* other : Input().devices)
                if (other != this && other->IsMouse() && other->m_acquired &&
                    (other->m_level & DISCL_EXCLUSIVE))
                    return DIERR_OTHERAPPHASPRIO;
        m_acquired = true;
        m_lost = false;
        // Input gathered during an earlier acquisition is dropped. Keys still held down are not
        // lost, since they come from the shared state.
        m_events.clear();
        m_overflow = false;
        m_dx = m_dy = m_dz = 0;
        std::memset(m_pressed, 0, sizeof(m_pressed));
        // Comes after m_acquired is set, because it looks at the devices' flags.
        HostDirectInputUpdateCapture();
        return DI_OK;
    }

    HRESULT Unacquire() override {
        if (!m_acquired)
            return S_FALSE;
        m_acquired = false;
        HostDirectInputUpdateCapture();
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, void* data) override {
        if (!data)
            return DIERR_INVALIDPARAM;
        // Must come before the size check: an acquired device is known to have a format, so
        // m_format is not null there.
        if (HRESULT hr = Readable(); FAILED(hr))
            return hr;
        if (size != m_format->dwDataSize)
            return DIERR_INVALIDPARAM;
        // A key or button pressed since the last read reads down, even when it is up again: a press
        // shorter than the reader's period is never lost.
        if (!IsMouse()) {
            BYTE keys[kKeyboardStateSize];
            for (DWORD i = 0; i < kKeyboardStateSize; ++i)
                keys[i] = Input().keys[i] | m_pressed[i];
            std::memcpy(data, keys, kKeyboardStateSize);
            std::memset(m_pressed, 0, sizeof(m_pressed));
            return DI_OK;
        }
        // Movement is relative to the last read: motions of 3 and -1 give 2, and the totals then
        // start again at zero.
        DIMOUSESTATE state{m_dx, m_dy, m_dz, {}};
        for (int i = 0; i < kMouseButtons; ++i)
            state.rgbButtons[i] = Input().buttons[i] | m_pressed[i];
        std::memcpy(data, &state, sizeof(state));
        m_dx = m_dy = m_dz = 0;
        std::memset(m_pressed, 0, sizeof(m_pressed));
        return DI_OK;
    }

    // On entry *count is the room in records, on return the number handed out. With a null data
    // pointer the events are counted and, unless peeking, discarded.
    HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override {
        if (!count || recordSize != sizeof(DIDEVICEOBJECTDATA))
            return DIERR_INVALIDPARAM;
        if (HRESULT hr = Readable(); FAILED(hr))
            return hr;
        if (m_bufferSize == 0)
            return DIERR_NOTBUFFERED;
        bool peek = (flags & DIGDD_PEEK) != 0;
        std::size_t n = std::min<std::size_t>(*count, m_events.size());
        // The release of a key or button whose press this read hands out waits for the next read,
        // and so does everything after it: a reader that looks at the state between two reads sees
        // every press down once.
        bool pressedHere[kKeyboardStateSize] = {};
        for (std::size_t i = 0; i < n; ++i) {
            const DIDEVICEOBJECTDATA& e = m_events[i];
            // Axis events are skipped because their data is a distance, and one of -1 would have
            // the down bit set too.
            if (!IsPressable(e.dwOfs))
                continue;
            if (e.dwData & kDown) {
                pressedHere[e.dwOfs] = true;
            } else if (pressedHere[e.dwOfs]) {
                // With A down, A up, B down queued, this read returns only A down, and the next
                // one returns the other two.
                n = i;
                break;
            }
        }
        if (data)
            std::copy_n(m_events.begin(), n, data);
        HRESULT result = m_overflow ? DI_BUFFEROVERFLOW : DI_OK;
        // A peek leaves both the queue and the overflow mark, so the next real read still reports
        // the overflow.
        if (!peek) {
            m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(n));
            m_overflow = false;
        }
        *count = static_cast<DWORD>(n);
        return result;
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override {
        if (!instance || instance->dwSize != sizeof(DIDEVICEINSTANCEA))
            return DIERR_INVALIDPARAM;
        DescribeDevice(m_type, *instance);
        return DI_OK;
    }

    HRESULT GetProperty(REFGUID property, DIPROPHEADER* header) override {
        if (!(property == DIPROP_BUFFERSIZE))
            return DIERR_UNSUPPORTED;
        if (!ValidHeader(header))
            return DIERR_INVALIDPARAM;
        // ValidHeader has checked that dwSize is that of a DIPROPDWORD, which makes this cast
        // valid.
        reinterpret_cast<DIPROPDWORD*>(header)->dwData = m_bufferSize;
        return DI_OK;
    }

    // Events are pushed in by the host, so there is nothing to fetch here.
    HRESULT Poll() override { return m_acquired ? S_FALSE : DIERR_NOTACQUIRED; }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        bool exclusive = (flags & DISCL_EXCLUSIVE) != 0;
        bool nonExclusive = (flags & DISCL_NONEXCLUSIVE) != 0;
        bool foreground = (flags & DISCL_FOREGROUND) != 0;
        bool background = (flags & DISCL_BACKGROUND) != 0;
        // Exactly one flag of each pair must be given; both or neither is refused.
        if (exclusive == nonExclusive || foreground == background || !IsWindow(window))
            return DIERR_INVALIDPARAM;
        if (m_acquired)
            return DIERR_ACQUIRED;
        m_level = flags;
        m_window = window;
        return DI_OK;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (format != (IsMouse() ? &c_dfDIMouse : &c_dfDIKeyboard))
            return DIERR_INVALIDPARAM;
        if (m_acquired)
            return DIERR_ACQUIRED;
        m_format = format;
        return DI_OK;
    }

    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override {
        if (!(property == DIPROP_BUFFERSIZE))
            return DIERR_UNSUPPORTED;
        if (!ValidHeader(header))
            return DIERR_INVALIDPARAM;
        if (m_acquired)
            return DIERR_ACQUIRED;
        // Larger requests are cut without an error: 100000 becomes 65536. Zero turns buffering
        // off.
        m_bufferSize = std::min(reinterpret_cast<const DIPROPDWORD*>(header)->dwData, kMaxBufferSize);
        return DI_OK;
    }

    static void DescribeDevice(DWORD type, DIDEVICEINSTANCEA& out) {
        std::memset(&out, 0, sizeof(out));
        out.dwSize = sizeof(DIDEVICEINSTANCEA);
        bool mouse = type == DIDEVTYPE_MOUSE;
        out.guidInstance = mouse ? GUID_SysMouse : GUID_SysKeyboard;
        out.guidProduct = out.guidInstance;
        // The subtype goes into the second byte, above the type.
        out.dwDevType = type | ((mouse ? kMouseSubtype : kKeyboardSubtype) << 8);
        const char* name = mouse ? "Mouse" : "Keyboard";
        // The structure was zeroed and one byte less than MAX_PATH is copied, so the names stay
        // terminated.
        std::strncpy(out.tszInstanceName, name, MAX_PATH - 1);
        std::strncpy(out.tszProductName, name, MAX_PATH - 1);
    }

    bool IsMouse() const { return m_type == DIDEVTYPE_MOUSE; }
    bool Acquired() const { return m_acquired; }
    bool Exclusive() const { return (m_level & DISCL_EXCLUSIVE) != 0; }

    void Event(DWORD offset, DWORD data, DWORD sequence) {
        if (!m_acquired)
            return;
        // Marked before the buffer is looked at, so a press reaches GetDeviceState even when the
        // device is unbuffered or its queue is full. Mouse buttons are stored from index 0.
        if (IsPressable(offset) && (data & kDown))
            m_pressed[IsMouse() ? offset - DIMOFS_BUTTON0 : offset] = kDown;
        if (m_bufferSize == 0)
            return;
        // A full queue keeps its old events and drops the new one; with a size of 2, the third
        // event only sets the overflow mark.
        if (m_events.size() >= m_bufferSize) {
            m_overflow = true;
            return;
        }
        m_events.push_back({offset, data, GetTickCount(), sequence});
    }

    void Motion(int dx, int dy) {
        if (!m_acquired)
            return;
        // Totals are kept apart from the queue, so the state read works without a buffer.
        m_dx += dx;
        m_dy += dy;
    }
    void Wheel(int dz) {
        if (m_acquired)
            m_dz += dz;
    }

    // The application went to the background.
    void Lose() {
        // Devices with background access stay acquired. The caller updates the capture afterwards,
        // once for the whole list.
        if (m_acquired && (m_level & DISCL_FOREGROUND)) {
            m_acquired = false;
            m_lost = true;
        }
    }

private:
    ~CHostInputDevice() override {
        auto& devices = Input().devices;
        // Leaves the list before the capture is worked out, so that the dying device no longer
        // counts.
        devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
        --Input().liveObjects;
        if (m_acquired)
            HostDirectInputUpdateCapture();
    }

    // Keys, and the mouse's buttons: the offsets that go down and up.
    bool IsPressable(DWORD offset) const {
        if (IsMouse())
            return offset >= DIMOFS_BUTTON0 && offset < DIMOFS_BUTTON0 + kMouseButtons;
        return offset < kKeyboardStateSize;
    }

    HRESULT Readable() const {
        // Tells a device that lost its input to a deactivation from one that was not acquired.
        if (!m_acquired)
            return m_lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        return DI_OK;
    }

    static bool ValidHeader(const DIPROPHEADER* header) {
        return header && header->dwSize == sizeof(DIPROPDWORD) &&
               header->dwHeaderSize == sizeof(DIPROPHEADER) && header->dwHow == DIPH_DEVICE &&
               header->dwObj == 0;
    }

    DWORD m_type;
    const DIDATAFORMAT* m_format = nullptr;
    // A usable default, so a device can be acquired without SetCooperativeLevel having been
    // called.
    DWORD m_level = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    HWND m_window = nullptr;
    bool m_acquired = false;
    bool m_lost = false;
    DWORD m_bufferSize = 0;
    std::deque<DIDEVICEOBJECTDATA> m_events;
    bool m_overflow = false;
    LONG m_dx = 0;
    LONG m_dy = 0;
    LONG m_dz = 0;
    // Keys (or buttons) pressed since the last state read.
    BYTE m_pressed[kKeyboardStateSize] = {};
};

// Only creates and lists devices. They hold no pointer back to it, so they can outlive it.
class CHostDirectInput final : public CHostComObject<IDirectInputA> {
public:
    CHostDirectInput() { ++Input().liveObjects; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IDirectInputA});
    }

    HRESULT CreateDevice(REFGUID instance, IDirectInputDeviceA** device, IUnknown* outer) override {
        if (!device || outer)
            return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (instance == GUID_SysKeyboard)
            *device = new CHostInputDevice(DIDEVTYPE_KEYBOARD);
        else if (instance == GUID_SysMouse)
            *device = new CHostInputDevice(DIDEVTYPE_MOUSE);
        else
            return DIERR_DEVICENOTREG;
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD) override {
        if (!callback)
            return DIERR_INVALIDPARAM;
        for (DWORD type : {DIDEVTYPE_KEYBOARD, DIDEVTYPE_MOUSE}) {
            // Zero lists both kinds; otherwise only the low byte, the type, is compared, and
            // subtype bits are ignored.
            if (deviceType != 0 && (deviceType & 0xFF) != type)
                continue;
            DIDEVICEINSTANCEA instance;
            CHostInputDevice::DescribeDevice(type, instance);
            if (callback(&instance, context) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }

    HRESULT GetDeviceStatus(REFGUID instance) override {
        return instance == GUID_SysKeyboard || instance == GUID_SysMouse ? DI_OK : DIERR_DEVICENOTREG;
    }

private:
    ~CHostDirectInput() override { --Input().liveObjects; }
};

} // namespace

HRESULT DirectInputCreateA(HINSTANCE, DWORD version, IDirectInputA** directInput, IUnknown* outer) {
    if (!directInput || outer)
        return DIERR_INVALIDPARAM;
    *directInput = nullptr;
    // Older versions are accepted; only one newer than this header's is refused.
    if (version > DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    *directInput = new CHostDirectInput;
    return DI_OK;
}

void HostDirectInputKey(BYTE dik, bool down) {
    CHostInputState& s = Input();
    // Recorded even when no device is acquired, so a later Acquire sees keys that are already
    // held.
    s.keys[dik] = down ? kDown : 0;
    ++s.sequence;
    for (CHostInputDevice* d : s.devices)
        if (!d->IsMouse())
            d->Event(dik, down ? kDown : 0, s.sequence);
}

void HostDirectInputMouseMotion(int dx, int dy) {
    CHostInputState& s = Input();
    // Numbered before the loop, so every mouse gets the same numbers. An axis that did not move
    // uses none and sends no event.
    DWORD xSequence = dx ? ++s.sequence : 0;
    DWORD ySequence = dy ? ++s.sequence : 0;
    for (CHostInputDevice* d : s.devices) {
        if (!d->IsMouse())
            continue;
        d->Motion(dx, dy);
        if (dx)
            d->Event(DIMOFS_X, static_cast<DWORD>(dx), xSequence);
        if (dy)
            d->Event(DIMOFS_Y, static_cast<DWORD>(dy), ySequence);
    }
}

void HostDirectInputMouseButton(int button, bool down) {
    // The number indexes the shared array, so buttons beyond the fourth are ignored.
    if (button < 0 || button >= kMouseButtons)
        return;
    CHostInputState& s = Input();
    s.buttons[button] = down ? kDown : 0;
    ++s.sequence;
    for (CHostInputDevice* d : s.devices)
        if (d->IsMouse())
            d->Event(DIMOFS_BUTTON0 + static_cast<DWORD>(button), down ? kDown : 0, s.sequence);
}

void HostDirectInputMouseWheel(int delta) {
    CHostInputState& s = Input();
    ++s.sequence;
    for (CHostInputDevice* d : s.devices)
        if (d->IsMouse()) {
            d->Wheel(delta);
            d->Event(DIMOFS_Z, static_cast<DWORD>(delta), s.sequence);
        }
}

void HostDirectInputDeactivate() {
    for (CHostInputDevice* d : Input().devices)
        d->Lose();
    // Runs after the loop, when the devices' flags are final.
    HostDirectInputUpdateCapture();
}

bool HostDirectInputKeyDown(BYTE dik) {
    return Input().keys[dik] != 0;
}

// To be called after any change to a mouse's acquisition. The result also depends on full screen,
// so switching that needs another call.
void HostDirectInputUpdateCapture() {
    bool exclusive = false;
    bool acquired = false;
    for (CHostInputDevice* d : Input().devices)
        if (d->IsMouse() && d->Acquired()) {
            acquired = true;
            exclusive = exclusive || d->Exclusive();
        }
    HostSetCursorCaptured(exclusive);
    // A non-exclusive mouse is captured only in full screen; in a window the pointer stays free to
    // leave.
    bool captured = acquired && (exclusive || HostIsFullScreen());
    if (captured != Input().captured) {
        Input().captured = captured;
        HostDisplay().SetMouseCaptured(captured);
    }
}

int HostLiveDirectInputObjects() {
    return Input().liveObjects;
}

// Clears keys, buttons and the capture mark without telling the display. Devices, their queues and
// the sequence counter stay as they are.
void HostResetDirectInput() {
    CHostInputState& s = Input();
    std::memset(s.keys, 0, sizeof(s.keys));
    std::memset(s.buttons, 0, sizeof(s.buttons));
    s.captured = false;
}
