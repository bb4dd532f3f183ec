/*
 * Provides multimedia timers, a fake audio mixer and a registry of mmio procedures, each with its
 * own lock and state. Timer callbacks run one at a time on a single thread, which is started by
 * the first timer. On the real clock that thread sleeps until the next due time; on the virtual
 * clock it runs callbacks only when HostAdvanceClockAndTimers asks. Mixer calls turn a handle or a
 * device number into an entry of the device list, then read or change its lines.
 */
#include "host/WinMM.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "host/Time.h"

namespace {

// ---- Timers -----------------------------------------------------------------------------------

struct CTimer {
    UINT id = 0;
    std::uint64_t periodMicros = 0;
    bool periodic = false;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    // Absolute host clock time in microseconds, on whichever clock is in use when it is set.
    std::uint64_t due = 0;
    bool dead = false;  // killed
    bool fired = false; // a one-shot timer that has fired
    bool Live() const { return !dead && !fired; }
};

// The one timer thread. Its lock guards the timer table; callbacks run with it released.
class CTimerService {
public:
    ~CTimerService() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Set under the lock, so the timer thread cannot miss it between testing the flag and
            // starting to wait.
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    UINT Add(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic) {
        std::lock_guard<std::mutex> guard(m_lock);
        StartThread();
        CTimer timer;
        // Id 0 is skipped because it means failure to timeSetEvent's callers and "no callback
        // running" in m_inFlight. After the counter wraps, ids still in the table are skipped too.
        do {
            timer.id = m_nextId++;
        } while (timer.id == 0 || m_timers.count(timer.id));
        timer.periodMicros = static_cast<std::uint64_t>(delay) * 1000;
        timer.periodic = periodic;
        timer.callback = callback;
        timer.user = user;
        timer.due = HostClockMicroseconds() + timer.periodMicros;
        m_timers[timer.id] = timer;
        // Wakes the timer thread, which may be sleeping towards a later due time than this one.
        m_changed.notify_all();
        return timer.id;
    }

    // When this succeeds on another thread, the callback is not running and will not run again. A
    // callback may kill its own timer: waiting there would block the thread on itself, so the
    // entry is only marked dead and RunDue erases it afterwards.
    MMRESULT Kill(UINT id) {
        std::unique_lock<std::mutex> guard(m_lock);
        auto it = m_timers.find(id);
        // A one-shot timer can still be killed while its callback runs, which lets the caller wait
        // for it to end; once that is over the id is invalid.
        if (it == m_timers.end() || it->second.dead || (it->second.fired && m_inFlight != id))
            return MMSYSERR_INVALPARAM;
        it->second.dead = true;
        if (m_inFlight == id && std::this_thread::get_id() != m_threadId) {
            // The callback is running on the timer thread: wait for it, it removes the timer.
            m_changed.wait(guard, [&] { return m_inFlight != id; });
        }
        // After a wait the timer thread has already erased the entry, so this matters for timers
        // that were not running.
        if (m_inFlight != id)
            m_timers.erase(id);
        m_changed.notify_all();
        return TIMERR_NOERROR;
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        // A one-shot timer stops counting as soon as its callback starts, though its entry stays
        // until the callback returns.
        return static_cast<std::size_t>(
            std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t.second.Live(); }));
    }

    std::optional<std::uint64_t> NextDue() {
        std::lock_guard<std::mutex> guard(m_lock);
        return EarliestDue();
    }

    // Has the timer thread run every callback due now, and waits for it.
    void ServeDue() {
        // Must not be called from a timer callback, since the timer thread would then wait for
        // itself.
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_thread.joinable())
            return;
        // The number works as a ticket: if two callers hold 4 and 5, a pass that began with 5
        // requests releases both.
        std::uint64_t request = ++m_pumpRequests;
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return m_pumpServed >= request || m_quit; });
    }

private:
    void StartThread() {
        if (m_thread.joinable())
            return;
        // Add holds m_lock here, so Run cannot get past its first line until m_threadId is set.
        m_thread = std::thread([this] { Run(); });
        m_threadId = m_thread.get_id();
    }

    std::optional<std::uint64_t> EarliestDue() const {
        std::optional<std::uint64_t> due;
        for (const auto& [id, timer] : m_timers)
            if (timer.Live() && (!due || timer.due < *due))
                due = timer.due;
        return due;
    }

    void Run() {
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_quit) {
            if (HostIsVirtualClock()) {
                if (m_pumpServed < m_pumpRequests) {
                    // Noted before RunDue, which drops the lock during callbacks. A request that
                    // arrives meanwhile stays above m_pumpServed and gets a pass of its own.
                    std::uint64_t request = m_pumpRequests;
                    RunDue(guard, true);
                    m_pumpServed = request;
                    m_changed.notify_all();
                    continue;
                }
                // Wake now and then to notice a switch back to the real clock.
                m_changed.wait_for(guard, std::chrono::milliseconds(100));
                continue;
            }
            // Pump requests made on the real clock have nothing to wait for.
            m_pumpServed = m_pumpRequests;
            std::optional<std::uint64_t> due = EarliestDue();
            std::uint64_t now = HostClockMicroseconds();
            if (!due) {
                // Releases a ServeDue caller whose request was marked as served just above.
                m_changed.notify_all();
                m_changed.wait_for(guard, std::chrono::milliseconds(100));
            } else if (*due > now) {
                m_changed.notify_all();
                // Capped at 100 ms because switching to the virtual clock does not signal
                // m_changed; without the cap a long timer would delay noticing it.
                m_changed.wait_for(guard,
                                   std::chrono::microseconds(std::min<std::uint64_t>(*due - now, 100'000)));
            } else {
                RunDue(guard, false);
            }
        }
        m_changed.notify_all();
    }

    // Runs every callback due at the current time, earliest first.
    void RunDue(std::unique_lock<std::mutex>& guard, bool exact) {
        // The table is searched again after each callback, because timers may be added or killed
        // while the lock is released. With equal due times the lowest id goes first, as the map is
        // in id order and the comparison is strict.
        for (;;) {
            std::uint64_t now = HostClockMicroseconds();
            CTimer* next = nullptr;
            for (auto& [id, timer] : m_timers)
                if (timer.Live() && timer.due <= now && (!next || timer.due < next->due))
                    next = &timer;
            if (!next || m_quit)
                return;
            // Copied under the lock, since the callback runs without it.
            UINT id = next->id;
            LPTIMECALLBACK callback = next->callback;
            DWORD_PTR user = next->user;
            if (next->periodic) {
                // Take a 10 ms timer due at 10 with the clock at 35. In exact mode it fires for
                // 10, 20 and 30 and is next due at 40; otherwise it fires once and is next due at
                // 45.
                next->due += next->periodMicros;
                // On the real clock a timer that fell behind fires once and then keeps to its period.
                if (!exact && next->due <= now)
                    next->due = now + next->periodMicros;
            } else {
                // Marked before the call, so NextDue and Count no longer see the timer while its
                // callback runs.
                next->fired = true;
            }
            // Set before the lock is released, so a Kill from another thread knows that it has to
            // wait.
            m_inFlight = id;
            guard.unlock();
            callback(id, 0, user, 0, 0);
            guard.lock();
            m_inFlight = 0;
            auto it = m_timers.find(id);
            // Removes a finished one-shot timer, or a periodic one killed during its callback.
            if (it != m_timers.end() && !it->second.Live())
                m_timers.erase(it);
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    // Serves both directions: the timer thread waits on it for work, and Kill and ServeDue wait on
    // it for the thread. Hence notify_all, as waking a single waiter could pick the wrong one.
    std::condition_variable m_changed;
    std::map<UINT, CTimer> m_timers;
    UINT m_nextId = 1;
    // The id of the timer whose callback is running, or 0 for none.
    UINT m_inFlight = 0;
    std::uint64_t m_pumpRequests = 0;
    // Never ahead of m_pumpRequests; the two are equal when no ServeDue call is outstanding.
    std::uint64_t m_pumpServed = 0;
    bool m_quit = false;
    std::thread m_thread;
    // Lets Kill tell a call made inside a callback from one on another thread.
    std::thread::id m_threadId;
};

// Never destroyed: static destructors elsewhere (the sound library's) may still kill timers at exit.
CTimerService& Timers() {
    static auto* service = new CTimerService();
    return *service;
}

// ---- Mixer ------------------------------------------------------------------------------------

// The tables below are never destroyed, so that static destructors (the mixer record's) can use them.
std::mutex gMixerLock;
std::vector<HostMixerDevice>& gMixerDevices = *new std::vector<HostMixerDevice>();
// Open handles and the device each one opened.
std::map<HMIXER, UINT>& gMixerHandles = *new std::map<HMIXER, UINT>();
// Not reset when the devices are replaced, so short of a 32-bit wrap an old handle does not match
// a new one.
std::uint32_t gMixerHandleSerial = 0;

constexpr DWORD kVolumeControlBase = 0x100;
constexpr DWORD kVolumeMaximum = 0xFFFF;

// The device an object names, under gMixerLock.
std::optional<UINT> ResolveMixer(HMIXEROBJ object, DWORD flags) {
    if (flags & MIXER_OBJECTF_HANDLE) {
        auto it = gMixerHandles.find(object);
        if (it == gMixerHandles.end() || it->second >= gMixerDevices.size())
            return std::nullopt;
        return it->second;
    }
    // Without the handle flag, the pointer's value is itself the device number.
    auto id = reinterpret_cast<std::uintptr_t>(object);
    if (id >= gMixerDevices.size())
        return std::nullopt;
    return static_cast<UINT>(id);
}

// Tests the same flag as ResolveMixer, so the error fits the way the device was named.
MMRESULT MixerObjectError(DWORD flags) {
    return (flags & MIXER_OBJECTF_HANDLE) ? MMSYSERR_INVALHANDLE : MMSYSERR_BADDEVICEID;
}

// Cuts long names to size - 1 characters, so the text always ends in a zero. The size must be at
// least 1, or the subtraction would wrap.
void CopyName(char* target, std::size_t size, const std::string& name) {
    std::memset(target, 0, size);
    std::memcpy(target, name.data(), std::min(name.size(), size - 1));
}

const char* ComponentName(DWORD type) {
    switch (type) {
    case MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT:
        return "Wave";
    case MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC:
        return "CD Audio";
    case MIXERLINE_COMPONENTTYPE_SRC_LINE:
        return "Line In";
    default:
        return "Line";
    }
}

// The line and control a details request names, under gMixerLock.
HostMixerLine* FindControl(UINT device, DWORD controlId) {
    // Tested before the subtraction, which is unsigned and would wrap for smaller ids.
    if (controlId < kVolumeControlBase)
        return nullptr;
    std::size_t index = controlId - kVolumeControlBase;
    auto& lines = gMixerDevices[device].lines;
    if (index >= lines.size() || !lines[index].hasVolume)
        return nullptr;
    return &lines[index];
}

// ---- mmio -------------------------------------------------------------------------------------

std::mutex gMmioLock;
// A code can have several procedures; those with equal codes keep the order they were installed
// in.
std::multimap<FOURCC, LPMMIOPROC>& gMmioProcs = *new std::multimap<FOURCC, LPMMIOPROC>();

} // namespace

namespace {
// How many coming timeSetEvent calls are still to fail.
std::atomic<int> gRefusedTimers{0};
} // namespace

void HostRefuseTimers(int count) {
    gRefusedTimers = count;
}

// Returns the new timer's id, or 0 on failure. The delay is in milliseconds, and the resolution
// argument is ignored.
MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (!callback || delay < kTimerMinimumDelay || delay > kTimerMaximumDelay)
        return 0;
    // A failed exchange reloads the count into left, and the loop tests it again, so each refusal
    // is used by exactly one call. Requests with a bad callback or delay have already returned and
    // use none up.
    for (int left = gRefusedTimers; left > 0;)
        if (gRefusedTimers.compare_exchange_weak(left, left - 1))
            return 0;
    if (flags & ~(TIME_PERIODIC | TIME_KILL_SYNCHRONOUS))
        return 0;
    return Timers().Add(delay, callback, user, (flags & TIME_PERIODIC) != 0);
}

MMRESULT timeKillEvent(UINT timerId) {
    return Timers().Kill(timerId);
}

// Moves the virtual clock in hops, so that callbacks normally see their own due time. With a 10 ms
// periodic timer, an advance of 25 ms stops at 10 and 20 and ends at 25. The next due time is read
// afresh after each hop, because callbacks may add or kill timers.
void HostAdvanceClockAndTimers(std::uint64_t microseconds) {
    if (!HostIsVirtualClock())
        return;
    std::uint64_t target = HostClockMicroseconds() + microseconds;
    for (;;) {
        std::optional<std::uint64_t> due = Timers().NextDue();
        if (!due || *due > target)
            break;
        // An overdue timer is served at the current time; the clock must not be set back to its
        // due time.
        if (*due > HostClockMicroseconds())
            HostSetVirtualClock(*due);
        Timers().ServeDue();
    }
    // A callback that sleeps moves the virtual clock itself and may already have passed the
    // target.
    if (target > HostClockMicroseconds())
        HostSetVirtualClock(target);
}

std::size_t HostActiveTimerCount() {
    return Timers().Count();
}

UINT mixerGetNumDevs() {
    std::lock_guard<std::mutex> guard(gMixerLock);
    return static_cast<UINT>(gMixerDevices.size());
}

MMRESULT mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
    if (!mixer)
        return MMSYSERR_INVALPARAM;
    // Notifications through a callback are not offered, and a device can be opened only by its
    // number.
    if (callback || (flags & MIXER_OBJECTF_QUERYMASK) != MIXER_OBJECTF_MIXER)
        return MMSYSERR_NOTSUPPORTED;
    std::lock_guard<std::mutex> guard(gMixerLock);
    if (deviceId >= gMixerDevices.size())
        return MMSYSERR_BADDEVICEID;
    // Handles are distinct non-null values; they are never dereferenced.
    HMIXER handle = reinterpret_cast<HMIXER>(static_cast<std::uintptr_t>(0x4D580000u + ++gMixerHandleSerial));
    // The handle keeps the device's index, which ResolveMixer checks against the list again on
    // each use.
    gMixerHandles[handle] = deviceId;
    *mixer = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
    std::lock_guard<std::mutex> guard(gMixerLock);
    return gMixerHandles.erase(mixer) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetDevCapsA(UINT_PTR deviceId, MIXERCAPSA* caps, UINT capsSize) {
    if (!caps || capsSize < sizeof(MIXERCAPSA))
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(gMixerLock);
    if (deviceId >= gMixerDevices.size())
        return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof(MIXERCAPSA));
    CopyName(caps->szPname, sizeof(caps->szPname), gMixerDevices[deviceId].name);
    caps->vDriverVersion = 0x0100;
    caps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags) {
    if (!line || line->cbStruct != sizeof(MIXERLINEA))
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(gMixerLock);
    std::optional<UINT> device = ResolveMixer(mixer, flags);
    if (!device)
        return MixerObjectError(flags);
    const auto& lines = gMixerDevices[*device].lines;
    // An index equal to the number of lines means "not found"; the check after the switch covers
    // both kinds of query.
    std::size_t index = lines.size();
    switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
        // If several lines share a component type, the first one is reported.
        for (index = 0; index < lines.size(); ++index)
            if (lines[index].componentType == line->dwComponentType)
                break;
        break;
    case MIXER_GETLINEINFOF_LINEID:
        index = line->dwLineID;
        break;
    default:
        return MMSYSERR_INVALFLAG;
    }
    if (index >= lines.size())
        return MIXERR_INVALLINE;
    const HostMixerLine& found = lines[index];
    DWORD size = line->cbStruct;
    // Clears the query fields as well, so the index must be settled and the structure size saved
    // before this.
    std::memset(line, 0, sizeof(MIXERLINEA));
    line->cbStruct = size;
    line->dwSource = static_cast<DWORD>(index);
    line->dwLineID = static_cast<DWORD>(index);
    line->dwComponentType = found.componentType;
    line->cChannels = 1;
    line->cControls = found.hasVolume ? 1 : 0;
    CopyName(line->szShortName, sizeof(line->szShortName), ComponentName(found.componentType));
    CopyName(line->szName, sizeof(line->szName), ComponentName(found.componentType));
    CopyName(line->Target.szPname, sizeof(line->Target.szPname), gMixerDevices[*device].name);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags) {
    if (!controls || controls->cbStruct != sizeof(MIXERLINECONTROLSA) || !controls->pamxctrl ||
        controls->cbmxctrl != sizeof(MIXERCONTROLA))
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(gMixerLock);
    std::optional<UINT> device = ResolveMixer(mixer, flags);
    if (!device)
        return MixerObjectError(flags);
    const auto& lines = gMixerDevices[*device].lines;
    std::size_t index = lines.size();
    switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ONEBYTYPE:
        if (controls->dwLineID >= lines.size())
            return MIXERR_INVALLINE;
        if (controls->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME ||
            !lines[controls->dwLineID].hasVolume)
            return MIXERR_INVALCONTROL;
        index = controls->dwLineID;
        break;
    case MIXER_GETLINECONTROLSF_ONEBYID:
        // Also proves that the id is not below the base, so the subtraction that follows cannot
        // wrap.
        if (!FindControl(*device, controls->dwControlID))
            return MIXERR_INVALCONTROL;
        index = controls->dwControlID - kVolumeControlBase;
        break;
    default:
        return MMSYSERR_INVALFLAG;
    }
    MIXERCONTROLA* control = controls->pamxctrl;
    std::memset(control, 0, sizeof(MIXERCONTROLA));
    control->cbStruct = sizeof(MIXERCONTROLA);
    control->dwControlID = kVolumeControlBase + static_cast<DWORD>(index);
    control->dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    control->Bounds.dwMinimum = 0;
    control->Bounds.dwMaximum = kVolumeMaximum;
    // Counts the values from 0 to 0xFFFF, both included: 65,536.
    control->Metrics.cSteps = kVolumeMaximum + 1;
    CopyName(control->szShortName, sizeof(control->szShortName), "Volume");
    CopyName(control->szName, sizeof(control->szName), "Volume");
    // A query by control id learns here which line the control belongs to.
    controls->dwLineID = static_cast<DWORD>(index);
    controls->cControls = 1;
    return MMSYSERR_NOERROR;
}

// Checks a request for a control's value and finds the control's line; the caller holds gMixerLock.
MMRESULT FindDetailsLine(HMIXEROBJ mixer, const MIXERCONTROLDETAILS* details, DWORD flags, DWORD query,
                         HostMixerLine** line) {
    if (!details || details->cbStruct != sizeof(MIXERCONTROLDETAILS) || !details->paDetails ||
        details->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED) || details->cChannels == 0)
        return MMSYSERR_INVALPARAM;
    // Once the object kind bits are masked out, the flags must equal the expected query exactly;
    // an extra bit is refused.
    if ((flags & ~MIXER_OBJECTF_QUERYMASK) != query)
        return MMSYSERR_INVALFLAG;
    std::optional<UINT> device = ResolveMixer(mixer, flags);
    if (!device)
        return MixerObjectError(flags);
    *line = FindControl(*device, details->dwControlID);
    return *line ? MMSYSERR_NOERROR : MIXERR_INVALCONTROL;
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
    std::lock_guard<std::mutex> guard(gMixerLock);
    HostMixerLine* line = nullptr;
    if (MMRESULT r = FindDetailsLine(mixer, details, flags, MIXER_GETCONTROLDETAILSF_VALUE, &line))
        return r;
    auto* values = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
    // The one stored value is repeated for each channel asked for, so paDetails must have room for
    // cChannels entries; cbDetails is the size of a single entry.
    for (DWORD c = 0; c < details->cChannels; ++c)
        values[c].dwValue = line->value;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
    std::lock_guard<std::mutex> guard(gMixerLock);
    HostMixerLine* line = nullptr;
    if (MMRESULT r = FindDetailsLine(mixer, details, flags, MIXER_SETCONTROLDETAILSF_VALUE, &line))
        return r;
    // The fake lines have one channel: the first value stands for all of them.
    DWORD value = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)[0].dwValue;
    // Checked before storing, so a refused value leaves the line as it was.
    if (value > kVolumeMaximum)
        return MIXERR_INVALVALUE;
    line->value = value;
    return MMSYSERR_NOERROR;
}

void HostSetMixerDevices(std::vector<HostMixerDevice> devices) {
    std::lock_guard<std::mutex> guard(gMixerLock);
    gMixerDevices = std::move(devices);
    // Open handles hold indexes into the old list, so they are all dropped; using one afterwards
    // gives MMSYSERR_INVALHANDLE.
    gMixerHandles.clear();
}

std::vector<HostMixerDevice> HostGetMixerDevices() {
    std::lock_guard<std::mutex> guard(gMixerLock);
    // A copy taken under the lock, including any volumes set through mixerSetControlDetails.
    return gMixerDevices;
}

std::size_t HostOpenMixerCount() {
    std::lock_guard<std::mutex> guard(gMixerLock);
    return gMixerHandles.size();
}

LPMMIOPROC mmioInstallIOProcA(FOURCC code, LPMMIOPROC procedure, DWORD flags) {
    std::lock_guard<std::mutex> guard(gMmioLock);
    // Exactly one of the three actions must be given; a combination or none falls to the default.
    // Other flag bits are ignored.
    switch (flags & (MMIO_INSTALLPROC | MMIO_REMOVEPROC | MMIO_FINDPROC)) {
    case MMIO_INSTALLPROC:
        if (!procedure)
            return nullptr;
        gMmioProcs.emplace(code, procedure);
        return procedure;
    case MMIO_REMOVEPROC: {
        auto range = gMmioProcs.equal_range(code);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == procedure) {
                // Removes a single entry, so a procedure installed twice must be removed twice.
                // The erased iterator is no longer valid, hence the immediate return.
                gMmioProcs.erase(it);
                return procedure;
            }
        }
        return nullptr;
    }
    case MMIO_FINDPROC: {
        auto range = gMmioProcs.equal_range(code);
        if (range.first == range.second)
            return nullptr;
        // The last entry for a code is the newest, so a later installation hides earlier ones
        // until it is removed.
        return std::prev(range.second)->second;
    }
    default:
        return nullptr;
    }
}
