// The game's buffer is released on every way the process ends through the run frame, so that the
// leak checker finds nothing at exit. Each case runs in a child process, which ends with the run
// frame's code only when the buffer was released and nothing leaked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/platform/Application.h"
#include "host/testing/HostTestSupport.h"
#include "raster/geometry/GeometryBuffer.h"

namespace {

constexpr int kStillAlive = 3;

// Registered before the buffer's own exit routine, so it runs after it.
void FailIfBufferAlive() {
    if (GetGeometryBufferObject())
        std::_Exit(kStillAlive);
}

void InitNothing(CApplication&) {}
void InitThrows(CApplication&) {
    throw std::runtime_error("start failed");
}
void InitExits(CApplication&) {
    ExitProgram(kExitSuccess);
}
void InitFails(CApplication& application) {
    application.FailStart();
}

// What the game's entry does: the buffer first, then the run frame, which ends the process.
void StartAndRun(void (*init)(CApplication&)) {
    std::atexit(FailIfBufferAlive);
    SetProcessExitFunction(nullptr);
    InitGeometryBuffer();
    RegisterMainHooks(init, nullptr, nullptr);
    CApplication application;
    char name[] = "belvarenne";
    char* argv[] = {name};
    application.Run(1, argv);
}

TEST(GeometryBufferExitDeathTest, EveryExitOfTheRunFrameReleasesTheBuffer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CVirtualClockScope clock;
    EXPECT_EXIT(StartAndRun(&InitNothing), ::testing::ExitedWithCode(kExitSuccess), "");
    EXPECT_EXIT(StartAndRun(&InitExits), ::testing::ExitedWithCode(kExitSuccess), "");
    EXPECT_EXIT(StartAndRun(&InitThrows), ::testing::ExitedWithCode(kExitFailure), "");
    EXPECT_EXIT(StartAndRun(&InitFails), ::testing::ExitedWithCode(kExitFailure), "");
}

} // namespace
