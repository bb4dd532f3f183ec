/*
 * Checks the message queue against the headless display: retrieval order, filters, painting,
 * closing, focus, system commands and registered names. Tests post messages or queue display
 * events, run the peek, get or pump calls, and compare what comes out of the queue with what the
 * window procedure recorded. The record and its hook are shared between tests, so the fixture
 * resets them.
 */
#include "host/Messages.h"

#include <gtest/gtest.h>

#include "host/Window.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "host/backend/headless/HeadlessTestSupport.h"

namespace {

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordedMessages().clear();
        SetRecordingHook({});
    }
    void TearDown() override { SetRecordingHook({}); }
    // Declared before the reference below, which is initialised from it.
    CHeadlessDisplayScope scope;
    CHeadlessDisplay& display = scope.Display();
};

TEST_F(MessagesTest, PostedMessagesComeInOrderAndQuitComesAfterThem) {
    HWND window = CreateTestWindow();
    // Posted first on purpose: the quit message must still come after the three messages that
    // follow.
    PostQuitMessage(3);
    PostMessageA(window, WM_USER + 1, 1, 0);
    PostMessageA(nullptr, WM_USER + 2, 2, 0);
    PostMessageA(window, WM_USER + 3, 3, 0);

    MSG msg;
    // PM_NOREMOVE leaves the message queued, so the loop below meets it again as its first entry.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    std::vector<UINT> order;
    BOOL result;
    while ((result = GetMessageA(&msg, nullptr, 0, 0)) != 0)
        order.push_back(msg.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // The quit message is taken once.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(MessagesTest, FiltersSelectByWindowAndRange) {
    HWND a = CreateTestWindow();
    HWND b = CreateTestWindow();
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostMessageA(a, WM_APP, 0, 0);
    MSG msg;
    // The older message for the other window is passed over, not dropped; it is the one still
    // counted at the end.
    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // Equal bounds select a single message number, since the range is inclusive.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP);
    EXPECT_EQ(HostQueuedMessageCount(), 1);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x7), WM_USER, 0, 0));
}

TEST_F(MessagesTest, PaintComesAfterPostedMessagesUntilValidated) {
    HWND window = CreateShownTestWindow();
    PostMessageA(window, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    // Not validated yet: it comes back.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    // Dispatching lets the window procedure validate the window, which is what stops the paint
    // messages; removing them did not.
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // An expose asks for painting again.
    display.QueueExpose();
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
}

TEST_F(MessagesTest, ClosingTheWindowEndsInTheQuitMessage) {
    HWND window = CreateShownTestWindow();
    // Like the engine: the window's end posts the quit message.
    SetRecordingHook([](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_DESTROY)
            PostQuitMessage(0);
        // False lets normal handling go on, so the close command can lead to WM_CLOSE and then
        // WM_DESTROY.
        return false;
    });
    display.QueueClose();
    EXPECT_FALSE(PumpLikeTheGame());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(RecordedOf({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
              (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(RecordedMessages().front().wParam, SC_CLOSE);
}

TEST_F(MessagesTest, FocusChangesAreSentDuringThePump) {
    // Validated at once, since a pending WM_PAINT would make the peeks below return true.
    ValidateRect(CreateShownTestWindow(), nullptr);
    display.QueueFocus(false);
    // A repeated loss of focus is no change and must add no second pair of messages.
    display.QueueFocus(false);
    MSG msg;
    // The peek pumps the focus events, but their messages go straight to the window procedure, so
    // nothing is left to retrieve.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(HostIsApplicationActive());
    display.QueueFocus(true);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // Each change once, the application message before the window's.
    EXPECT_EQ(RecordedOf({WM_ACTIVATEAPP, WM_ACTIVATE}),
              (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_ACTIVATEAPP, WM_ACTIVATE}));
    EXPECT_EQ(RecordedMessages().front().wParam, static_cast<WPARAM>(FALSE));
}

TEST_F(MessagesTest, ScreenSaverCommandSwallowedByTheProcedureStaysSwallowed) {
    HWND window = CreateShownTestWindow();
    SetRecordingHook([](HWND, UINT message, WPARAM wParam, LPARAM) {
        // The low four bits of a system command's wParam are reserved for the system, so they are
        // masked off before comparing. Returning true keeps the command from default handling.
        return message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_SCREENSAVE;
    });
    PostMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    // True means the pump met no quit message, unlike in the closing test.
    EXPECT_TRUE(PumpLikeTheGame());
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(MessagesTest, RegisteredMessagesShareANumberByName) {
    UINT video = RegisterWindowMessageA("VIDEO");
    EXPECT_GE(video, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA("video"), video);
    EXPECT_NE(RegisterWindowMessageA("OTHER"), video);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(MessagesTest, GetMessageWithNothingToComeFails) {
    MSG msg;
    // The headless display has no event to wait for, so the call returns -1 instead of blocking.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), -1);
}

} // namespace
