/*
 * Exercises the timers, the fake mixer and the I/O procedure table through their public calls. The
 * timer tests share a fixture that runs on a virtual clock and puts a log behind a global pointer:
 * callbacks append to the log on the timer thread, and the test thread reads a copy after
 * advancing the clock. The mixer tests set the global device list themselves, and one follows a
 * handle from open through line, control and value to close. The last test works on a single code
 * and takes out the procedures it put in.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/Threads.h"
#include "host/Time.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"

namespace {

struct CFiring {
    DWORD time;
    DWORD_PTR user;
    DWORD thread;
};

// Callbacks write firings on the timer thread while the test thread reads it, so both sides go
// through the lock.
struct CTimerLog {
    std::mutex lock;
    std::vector<CFiring> firings;
    UINT killAfter = 0; // kill the timer from inside its callback at this firing
    MMRESULT killResult = 0xFFFF;

    // Returns a copy, so the caller can walk it after the lock is released.
    std::vector<CFiring> Take() {
        std::lock_guard<std::mutex> guard(lock);
        return firings;
    }
};

// The user word is left to the tests for telling timers apart, so the callback reaches the log
// through this pointer. It is set only while a TimerTest runs.
CTimerLog* gLog = nullptr;

void LogFiring(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::lock_guard<std::mutex> guard(gLog->lock);
    gLog->firings.push_back({timeGetTime(), user, GetCurrentThreadId()});
    // The kill runs with the log's lock held. That works because a kill from the timer's own
    // callback does not wait for that callback to end. A killAfter of 0 turns this off.
    if (gLog->killAfter && gLog->firings.size() == gLog->killAfter)
        gLog->killResult = timeKillEvent(id);
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { gLog = &m_log; }
    void TearDown() override {
        // A timer left running could still call LogFiring after the pointer is cleared, so a test
        // must end with its timers killed or fired.
        EXPECT_EQ(HostActiveTimerCount(), 0u);
        gLog = nullptr;
    }
    // Starts at 5,000,000 microseconds, so timeGetTime begins at 5000 ms, the base the tests add
    // or subtract. As a member it is in place before SetUp and until after TearDown.
    CVirtualClockScope m_clock{5'000'000};
    CTimerLog m_log;
};

TEST_F(TimerTest, PeriodicTimerFiresAtEachPeriodOnTheTimerThread) {
    UINT id = timeSetEvent(20, 0, &LogFiring, 42, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    HostAdvanceClockAndTimers(19'000);
    EXPECT_TRUE(m_log.Take().empty());
    // The first 19 ms stop one short of the period. These 91 ms bring the total to 110, past the
    // due times 20, 40, 60, 80 and 100, hence five firings.
    HostAdvanceClockAndTimers(91'000);
    std::vector<CFiring> firings = m_log.Take();
    ASSERT_EQ(firings.size(), 5u);
    for (std::size_t i = 0; i < firings.size(); ++i) {
        // A callback sees the clock at its own due time, 5020 up to 5100, not at 5110 where the
        // advance ends.
        EXPECT_EQ(firings[i].time, 5000u + 20u * (i + 1));
        EXPECT_EQ(firings[i].user, 42u);
        EXPECT_NE(firings[i].thread, GetCurrentThreadId());
    }
    EXPECT_EQ(timeGetTime(), 5110u);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    HostAdvanceClockAndTimers(100'000);
    EXPECT_EQ(m_log.Take().size(), 5u);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST_F(TimerTest, OneShotFiresOnceAndTimersFireInDueOrder) {
    UINT once = timeSetEvent(30, 0, &LogFiring, 1, TIME_ONESHOT);
    UINT fast = timeSetEvent(20, 0, &LogFiring, 2, TIME_PERIODIC);
    ASSERT_NE(once, 0u);
    ASSERT_NE(fast, 0u);
    HostAdvanceClockAndTimers(80'000);
    std::vector<CFiring> firings = m_log.Take();
    std::vector<std::pair<DWORD, DWORD_PTR>> order;
    for (const CFiring& f : firings)
        order.emplace_back(f.time - 5000, f.user);
    // The one-shot was set first but falls due at 30, between two periodic firings. The entry at
    // 80 shows that a timer due exactly at the end of the advance still fires.
    std::vector<std::pair<DWORD, DWORD_PTR>> expected = {{20, 2}, {30, 1}, {40, 2}, {60, 2}, {80, 2}};
    EXPECT_EQ(order, expected);
    // Firing took the one-shot out of the count, so its id is already unknown to timeKillEvent.
    EXPECT_EQ(HostActiveTimerCount(), 1u);
    EXPECT_EQ(timeKillEvent(once), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(fast), TIMERR_NOERROR);
}

TEST_F(TimerTest, KillFromInsideTheCallbackStopsTheTimer) {
    m_log.killAfter = 3;
    UINT id = timeSetEvent(10, 0, &LogFiring, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // 200 ms hold twenty periods of 10 ms, but the callback kills its timer at the third.
    HostAdvanceClockAndTimers(200'000);
    EXPECT_EQ(m_log.Take().size(), 3u);
    EXPECT_EQ(m_log.killResult, TIMERR_NOERROR);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST_F(TimerTest, RefusesBadArguments) {
    EXPECT_EQ(timeSetEvent(0, 0, &LogFiring, 0, TIME_PERIODIC), 0u);
    // One past the upper limit; the call above is one below the lower limit.
    EXPECT_EQ(timeSetEvent(kTimerMaximumDelay + 1, 0, &LogFiring, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(20, 0, nullptr, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(20, 0, &LogFiring, 0, TIME_PERIODIC | 0x10), 0u);
    EXPECT_EQ(timeKillEvent(12345), MMSYSERR_INVALPARAM);
}

TEST(Mixer, NoDevicesUnlessATestInstallsThem) {
    HostSetMixerDevices({});
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    HMIXER mixer = nullptr;
    EXPECT_EQ(mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_BADDEVICEID);
    MIXERLINEA line{};
    line.cbStruct = sizeof(line);
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    // With MIXER_OBJECTF_MIXER the first argument is a device id, so nullptr means device 0, which
    // does not exist here.
    EXPECT_EQ(mixerGetLineInfoA(nullptr, &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_BADDEVICEID);
}

TEST(Mixer, FakeDeviceLinesAreFoundReadAndWritten) {
    HostSetMixerDevices({{"Fake",
                          {{MIXERLINE_COMPONENTTYPE_SRC_LINE, false, 0},
                           {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, true, 0x8000}}}});
    ASSERT_EQ(mixerGetNumDevs(), 1u);
    MIXERCAPSA caps{};
    ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Fake");

    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
    auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    MIXERLINEA line{};
    line.cbStruct = sizeof(line);
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    EXPECT_EQ(mixerGetLineInfoA(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MIXERR_INVALLINE);
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    ASSERT_EQ(mixerGetLineInfoA(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NOERROR);
    EXPECT_EQ(line.cControls, 1u);

    MIXERCONTROLA control{};
    MIXERLINECONTROLSA controls{};
    controls.cbStruct = sizeof(controls);
    // The lookup goes in steps: the component type gave the line id, the line id and control type
    // give the control id, and that id addresses the value.
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(control);
    controls.pamxctrl = &control;
    ASSERT_EQ(
        mixerGetLineControlsA(object, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
        MMSYSERR_NOERROR);
    EXPECT_EQ(control.dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);

    MIXERCONTROLDETAILS_UNSIGNED value{};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof(details);
    details.dwControlID = control.dwControlID;
    details.cChannels = 1;
    details.cbDetails = sizeof(value);
    details.paDetails = &value;
    ASSERT_EQ(
        mixerGetControlDetailsA(object, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE),
        MMSYSERR_NOERROR);
    EXPECT_EQ(value.dwValue, 0x8000u);
    value.dwValue = 1234;
    ASSERT_EQ(mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE),
              MMSYSERR_NOERROR);
    EXPECT_EQ(HostGetMixerDevices()[0].lines[1].value, 1234u);
    // One above the top of the range 0..65535; it is refused, not clamped.
    value.dwValue = 0x10000;
    EXPECT_EQ(mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER), MIXERR_INVALVALUE);

    // A line without a volume control is there but cannot be read.
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_LINE;
    ASSERT_EQ(mixerGetLineInfoA(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NOERROR);
    controls.dwLineID = line.dwLineID;
    EXPECT_EQ(
        mixerGetLineControlsA(object, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
        MIXERR_INVALCONTROL);

    EXPECT_EQ(HostOpenMixerCount(), 1u);
    ASSERT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
    EXPECT_EQ(HostOpenMixerCount(), 0u);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerGetLineInfoA(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_INVALHANDLE);
    // The device list is global, so it is emptied for tests that run later in this process.
    HostSetMixerDevices({});
}

// The test compares addresses and calls neither procedure. Different bodies keep a linker that
// folds identical functions from giving both the same address.
LRESULT ProcA(LPSTR, UINT, LPARAM, LPARAM) {
    return 1;
}
LRESULT ProcB(LPSTR, UINT, LPARAM, LPARAM) {
    return 2;
}

TEST(Mmio, IOProceduresAreInstalledFoundAndRemoved) {
    const FOURCC code = mmioFOURCC('T', 'B', 'F', 'M');
    // The first character goes into the lowest byte: T is 0x54, B 0x42, F 0x46 and M 0x4D.
    EXPECT_EQ(code, 0x4D464254u);
    EXPECT_EQ(mmioInstallIOProcA(code, nullptr, MMIO_FINDPROC), nullptr);
    EXPECT_EQ(mmioInstallIOProcA(code, &ProcA, MMIO_INSTALLPROC | MMIO_GLOBALPROC), &ProcA);
    // A second install for the same code hides the first without replacing it: find gives ProcB
    // until that is removed, then ProcA again.
    EXPECT_EQ(mmioInstallIOProcA(code, &ProcB, MMIO_INSTALLPROC), &ProcB);
    EXPECT_EQ(mmioInstallIOProcA(code, nullptr, MMIO_FINDPROC), &ProcB);
    EXPECT_EQ(mmioInstallIOProcA(code, &ProcB, MMIO_REMOVEPROC), &ProcB);
    EXPECT_EQ(mmioInstallIOProcA(code, &ProcB, MMIO_REMOVEPROC), nullptr);
    EXPECT_EQ(mmioInstallIOProcA(code, nullptr, MMIO_FINDPROC), &ProcA);
    EXPECT_EQ(mmioInstallIOProcA(code, &ProcA, MMIO_REMOVEPROC), &ProcA);
    EXPECT_EQ(mmioInstallIOProcA(code, nullptr, MMIO_INSTALLPROC), nullptr);
}

} // namespace
