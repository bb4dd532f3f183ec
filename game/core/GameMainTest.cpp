/*
 * Runs the whole program entry in process, on a headless display and an install set up by the
 * fixture, then checks the exit code, the error output and what is left of the game. Each test
 * changes the install or queues its events first, since Run comes back only once the program has
 * ended. That end arrives as a CProcessEnded exception, whose code Run hands back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/platform/Application.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "host/Process.h"

namespace {

class GameMainTest : public ::testing::Test {
protected:
    ~GameMainTest() override {
        RegisterMainHooks(nullptr, nullptr, nullptr);
        // The next test's program entry sees no argument.
        static char program[] = "belvarenne";
        char* argv[] = {program};
        HostSetCommandLine(1, argv);
    }

    // Runs the program in process with the arguments after its path; the exit code.
    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "belvarenne");
        // These pointers lead into the strings of arguments, which must not grow or change until
        // the program has ended.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        try {
            BelvarenneMain(static_cast<int>(argv.size()), argv.data());
        } catch (const CProcessEnded& ended) {
            return ended.code;
        }
        // BelvarenneMain returns normally only when the geometry buffer cannot be built, so
        // getting here fails the test.
        ADD_FAILURE() << "the program returned";
        return -1;
    }

    // Order matters: install is built on environment, so it must be declared after it.
    CDisplayTestScope display;
    CGameEnvironmentScope environment;
    CGameInstall install{environment};
    CScriptLogCapture log;
    CScopedTestGame game;
};

TEST_F(GameMainTest, AnInstallStartsAndClosingTheWindowEndsItThroughDestroy) {
    // The window closes once the program runs its frames.
    display.Headless()->QueueClose();
    testing::internal::CaptureStderr();
    int code = Run({});
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(errors.find("Erreur"), std::string::npos) << errors;
    EXPECT_EQ(CGame::gameInstance, game.get());
    EXPECT_GT(display.Headless()->PresentCount(), 0);
    // Destroy ran: nothing of the game is left.
    EXPECT_FALSE(game->created);
    EXPECT_FALSE(game->fader);
    EXPECT_FALSE(game->saveManager);
    EXPECT_EQ(game->fontManager.GetFontCount(), 0);
    EXPECT_TRUE(log.Matching("Erreur ( CGame").empty());
}

TEST_F(GameMainTest, WithoutAnInstallListTheStartFailsWithCodeOne) {
    install.Remove("Install.ins");
    testing::internal::CaptureStderr();
    int code = Run({});
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    // The literal is split because the a of "ation" is a hex digit and would be read as part of
    // \xA9.
    EXPECT_NE(errors.find("Erreur ( CGame \\ Create ) : Erreur cr\xC3\xA9"
                          "ation file manager !\n"),
              std::string::npos);
    EXPECT_FALSE(game->created);
}

TEST_F(GameMainTest, TheFirstArgumentNamesTheMainScript) {
    // The script is listed but malformed, so failing at the script manager shows that the argument
    // was used.
    install.AddListed("Broken.scp", "x = = 1\n");
    testing::internal::CaptureStderr();
    int code = Run({"Data\\Script\\Broken.scp"});
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("Erreur ( CGame \\ Create ) : Erreur creation script manager. !"),
              std::string::npos);
}

} // namespace
