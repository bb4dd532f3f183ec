// Checking scripts without running them, and the scpcheck program that does it for files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "host/testing/HostTestSupport.h"
#include "lua32/LuaApi.h"

namespace {

TEST(ScriptCheckTest, GivesNothingOrTheFirstError) {
    // The text starts out filled, so the empty result below proves that a successful check clears
    // it.
    std::string result = "x";
    ASSERT_TRUE(ScriptCheckChunk("x = 1\n\ny = x + 1\n", "@A.scp", result));
    EXPECT_EQ(result, "");

    ASSERT_FALSE(ScriptCheckChunk("x = 1\n\ny = x +\n", "@A.scp", result));
    EXPECT_EQ(result,
              "( LUA \\ luaX_syntaxerror ) <expression> expected; last token read: `<eof>' at line 4 in "
              "file `A.scp'");

    // The compiler's limits are reported too, where 3.2.2 reports them.
    std::string locals;
    for (int i = 0; i < 250; ++i)
        locals += "local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    ASSERT_FALSE(ScriptCheckChunk(locals, "@Many.scp", result));
    EXPECT_EQ(result, "( LUA \\ luaX_syntaxerror ) too many local variables (limit=200); last token read: "
                      "`=' at line 201 in file `Many.scp'");

    // The length is given because the text holds zero bytes, at which a plain literal would be
    // cut. ESC and `Lua` open a precompiled chunk, which here ends inside its header.
    EXPECT_FALSE(ScriptCheckChunk(std::string("\x1bLua\x32\x00\x00", 7), "@Cut.scp", result));
    EXPECT_EQ(result, "unexpected end of file in @Cut.scp");
}

// What a $if keeps shows by the error of the line it guards.
TEST(ScriptCheckTest, DollarIfReadsTheOpenState) {
    std::string result;
    EXPECT_TRUE(ScriptCheckChunk("$if tostring\nx = 1 +\n$end\n", "@A.scp", result))
        << "no state, no globals";
    // With a state open `tostring` exists, so the guarded line is compiled and fails. The state is
    // closed again so that it does not leak into other tests.
    lua_open();
    EXPECT_FALSE(ScriptCheckChunk("$if tostring\nx = 1 +\n$end\n", "@A.scp", result));
    lua_close();
    EXPECT_NE(result.find("<expression> expected"), std::string::npos) << result;
}

// A status of -1 means that the program could not be started or did not exit normally.
struct Output {
    int status = -1;
    std::string text;
};

// Standard error is joined to standard output, so `text` holds whatever the program printed on
// either.
Output RunScpcheck(const std::string& arguments) {
    Output out;
    FILE* pipe = popen((std::string(SCPCHECK_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.text.append(buffer, n);
    int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(ScpcheckTest, PrintsTheFirstErrorOfEachFile) {
    CTempDir dir;
    // Read as the game reads it: in text mode, CR LF is LF; the predefined functions are defined.
    std::string good =
        dir.Write("Good.scp", "s = [[a\r\nb]]\r\nx = 1 < 2\r\n$ifnot print\r\ny = \r\n$end\r\n");
    std::string bad = dir.Write("Bad.scp", "x = 1\r\n\r\nif x then\r\n");

    Output ok = RunScpcheck(good);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.text, "");

    // The status is 1 for a script error and, as checked below, 2 for an unreadable file or no
    // arguments. The good file adds nothing to the output.
    Output fail = RunScpcheck("--quiet " + good + " " + bad);
    EXPECT_EQ(fail.status, 1);
    EXPECT_EQ(fail.text,
              "( LUA \\ luaX_syntaxerror ) `end' expected (to close `if' at line 3); last token read: "
              "`<eof>' at line 4 in file `" +
                  bad + "'\n");

    EXPECT_EQ(RunScpcheck(dir / "Missing.scp").status, 2);
    EXPECT_EQ(RunScpcheck("").status, 2);
}

} // namespace
