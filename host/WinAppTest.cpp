/*
 * Runs an application whose start-up result the test chooses, and checks that FALSE and TRUE both
 * give one InitInstance call and exit status 0.
 */
#include <gtest/gtest.h>

#include "host/WinApp.h"

namespace {

class CCountingApp : public CWinApp {
public:
    explicit CCountingApp(BOOL result) : m_result(result) {}
    BOOL InitInstance() override {
        ++calls;
        return m_result;
    }
    int calls = 0;

private:
    BOOL m_result;
};

TEST(WinApp, RunCallsInitInstanceOnceAndEndsWithStatusZero) {
    for (BOOL result : {FALSE, TRUE}) {
        CCountingApp app(result);
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(app.calls, 1);
    }
}

} // namespace
