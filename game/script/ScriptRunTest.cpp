// The scriptrun program, which runs one script file as the game runs its main script: what it prints,
// how it reads files, and how it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "host/testing/HostTestSupport.h"

namespace {

// What one run left behind. The status stays -1 when the pipe cannot be opened, and is -1 too when
// the shell did not exit normally.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs scriptrun on `file` from the folder `dir`.
Outcome RunScript(const CTempDir& dir, const std::string& file) {
    Outcome run;
    // popen gives back one stream only, so stderr goes to a file in the test's folder and the two
    // can be compared apart. `file` is pasted between single quotes unescaped, which lets a caller
    // close and reopen them to pass several arguments.
    std::string command =
        "cd '" + dir.Path() + "' && " + SCRIPTRUN_PATH + " '" + file + "' 2>'" + dir / "stderr.txt" + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // Reads until the stream ends, before pclose waits, so that a program with much to print is
    // not left blocked on a full pipe. Appending by count keeps zero bytes.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose has waited for the command, when stderr is complete.
    run.err = CTempDir::Read(dir / "stderr.txt");
    return run;
}

struct File {
    std::string name;
    std::string bytes;
};

// One folder of files, the script to run in it, and the expected result; `out` must match stdout
// to the byte.
struct Case {
    const char* what;
    const char* run;
    std::vector<File> files;
    std::string out;
    int status;
    std::string errHas; // a text stderr shows (nothing to check when empty)
};

TEST(ScriptRunTest, PrintsWhatPrintPrintsAndEndsWithTheScriptsStatus) {
    // The rows expect status 0 for a script that ran to its end, 1 for a syntax or run error and 2
    // for a missing file. In the row cut short, `tostring` fails on the third of four values, so
    // stdout is v1, a tab and v2 with no line end.
    const Case cases[] = {
        {"values between tabs, an empty print an empty line",
         "print.lua",
         {{"print.lua", "print(1, 'a', nil)\nprint()\nprint('t\\t', 2.5)\n"}},
         "1\ta\tnil\n\nt\t\t2.5\n",
         0,
         ""},
        {"an error stops the script and names its line",
         "error.lua",
         {{"error.lua", "print('before')\n\nerror('boom')\nprint('after')\n"}},
         "before\n",
         1,
         "line 3"},
        {"a syntax error runs nothing and names its line",
         "syntax.lua",
         {{"syntax.lua", "print('never')\nx = 1\ny = = 2\n"}},
         "",
         1,
         "line 3"},
        {"an error caught by call goes on",
         "caught.lua",
         {{"caught.lua", "print(call(error, {'x'}, 'x', nil))\nprint('after')\n"}},
         "nil\nafter\n",
         0,
         ""},
        {"dofile reads paths below the current folder, either separator, and in text mode",
         "main.lua",
         {{"main.lua",
           "dofile('include/part.lua')\ndofile('include\\\\part.lua')\nprint(dofile('none.lua'))\n"},
          {"include/part.lua", "s = [[a\r\nb]]\r\nprint(s == \"a\\nb\")\r\n"}},
         "1\n1\nnil\n",
         0,
         ""},
        {"the methods the close runs print nothing, and their errors show nowhere",
         "close.lua",
         {{"close.lua", "T = newtag()\nsettagmethod(T, 'gc', function(t) print('gc', t.n)  if t.n == 2 then "
                        "error('close error') end end)\nx = settag({n = 1}, T)\ny = settag({n = 2}, T)\n"
                        "z = settag({n = 3}, T)\nprint('end')\n"}},
         "end\n",
         0,
         ""},
        {"a line an error cuts short keeps what was written of it",
         "cut.lua",
         {{"cut.lua", "tostring = function(x) if x == 3 then error('boom') end return 'v' .. x end\n"
                      "print(1, 2, 3, 4)\n"}},
         "v1\tv2",
         1,
         "error in `tostring' called by `print'"},
        {"a file that is not there", "missing.lua", {{"other.lua", "print(1)\n"}}, "", 2, "missing.lua"},
    };
    for (const Case& c : cases) {
        // A new folder for each row, so that no row finds a file another one wrote.
        CTempDir dir;
        for (const File& f : c.files)
            dir.Write(f.name, f.bytes);
        Outcome run = RunScript(dir, c.run);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        // An empty errHas demands an empty stderr, so the rows that succeed also prove that
        // nothing was reported.
        if (!c.errHas.empty())
            EXPECT_NE(run.err.find(c.errHas), std::string::npos) << c.what << "\n" << run.err;
        else
            EXPECT_EQ(run.err, "") << c.what;
    }
}

// --each runs every file in a fresh state, with a mark and the file's own status after each.
TEST(ScriptRunTest, EachRunsSeveralFilesApart) {
    CTempDir dir;
    dir.Write("a.lua", "x = 1\nprint('a', y)\nerror('stop')\n");
    dir.Write("b.lua", "y = 2\nprint('b', x)\n");
    // With RunScript's outer quotes added, the shell sees five quoted arguments: '--each' 'a.lua'
    // 'b.lua' 'missing.lua' 'a.lua'.
    Outcome run = RunScript(dir, "--each' 'a.lua' 'b.lua' 'missing.lua' 'a.lua");
    // The program itself ends with 0 although two runs fail and one file is missing; those results
    // show only in the marks.
    EXPECT_EQ(run.status, 0);
    // Each nil proves a fresh state: b.lua does not see the x = 1 of a.lua, and the second a.lua
    // does not see y = 2. The octal escape ends after three digits, so the mark is the byte 2
    // followed by DONE.
    EXPECT_EQ(run.out, "a\tnil\n\002DONE 1\nb\tnil\n\002DONE 0\n\002DONE 2\na\tnil\n\002DONE 1\n");
    const std::string err = run.err;
    const std::size_t stop = err.find("stop");
    // find gives the first match, so `stop` and `first` both belong to the first of the two a.lua
    // runs.
    const std::size_t first = err.find("\002DONE 1\n");
    const std::size_t missing = err.find("missing.lua");
    ASSERT_NE(stop, std::string::npos) << err;
    // The marks appear on stderr too, each after its own file's messages, so a reader can cut both
    // streams at the same places.
    EXPECT_LT(stop, first) << err;
    EXPECT_LT(err.find("\002DONE 0\n"), missing) << err;
    EXPECT_LT(missing, err.find("\002DONE 2\n")) << err;
}

TEST(ScriptRunTest, RunsAPrecompiledFile) {
    const std::string data = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/sets/chunks/";
    CTempDir dir;
    // Copied into the temporary folder because RunScript starts the program there and passes a
    // bare file name.
    dir.Write("assign_multi.luc", CTempDir::Read(data + "assign_multi.luc"));
    Outcome run = RunScript(dir, "assign_multi.luc");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, CTempDir::Read(data + "assign_multi.out"));
}

} // namespace
