// Chunks precompiled by the 3.2 compiler, run through the game's loader: every fixture of
// testdata/chunks (made by a 3.2.2 float build, with the outputs its interpreter gave) must give the
// same printed text, the same status and the same errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/script/LuaApi.h"
#include "game/script/ScriptLoader.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"

namespace {

const std::string kChunks = std::string(BELV_SOURCE_DIR) + "/game/script/testdata/chunks/";

std::string ReadFixture(const std::string& name) {
    std::ifstream in(kChunks + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Row {
    std::string chunk;
    int status;
    std::string out;
    std::string err;
};

std::vector<Row> ExpectedRows() {
    std::vector<Row> rows;
    std::istringstream in(ReadFixture("EXPECTED"));
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Row row;
        if (fields >> row.chunk >> row.status >> row.out >> row.err)
            rows.push_back(row);
    }
    return rows;
}

// The messages of the "lua error: ..." reports in an expected stderr; a report that runs over
// several lines counts with its first line.
std::vector<std::string> ExpectedErrors(const std::string& file, const std::string& folder) {
    std::vector<std::string> errors;
    if (file == "-")
        return errors;
    std::istringstream in(ReadFixture(file));
    const std::string prefix = "lua error: ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string message = line.substr(prefix.size());
        // The reference ran from inside the folder; the game names files by their path.
        for (std::size_t at = 0; (at = message.find('@', at)) != std::string::npos; at += folder.size() + 1)
            message.insert(at + 1, folder);
        errors.push_back(message);
    }
    return errors;
}

// wide_list's loop calls getn on a table of 70000 items every turn, which is quadratic in the
// language itself: too slow for a sanitized build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRunWideList = false;
#else
constexpr bool kRunWideList = true;
#endif

class LuaChunk32Test : public ::testing::Test {
protected:
    LuaChunk32Test() { SetScriptFileLoader(lua_dofile); }
    ~LuaChunk32Test() override { SetScriptFileLoader(nullptr); }

    void RunRows(bool wideList);

    CScriptLogCapture m_log;
    CScriptFileInstall m_install;
};

TEST_F(LuaChunk32Test, EveryFixtureGivesTheReferenceOutputStatusAndErrors) {
    RunRows(false);
}

TEST_F(LuaChunk32Test, ConstructorOfSeventyThousandItems) {
    if (!kRunWideList) {
        std::string result;
        EXPECT_TRUE(ScriptCheckChunk(ReadFixture("wide_list.luc"), "@wide_list.luc", result)) << result;
        GTEST_SKIP() << "run only in builds without sanitizers";
    }
    RunRows(true);
}

void LuaChunk32Test::RunRows(bool wideList) {
    std::vector<Row> rows = ExpectedRows();
    ASSERT_GE(rows.size(), 51u);
    for (std::size_t i = 0; i < rows.size(); ++i) // loose and packed, so both reading paths serve
        if (i % 2)
            m_install.AddPacked(rows[i].chunk, ReadFixture(rows[i].chunk), true);
        else
            m_install.AddLoose(rows[i].chunk, ReadFixture(rows[i].chunk));
    m_install.Install();

    for (const Row& row : rows) {
        if ((row.chunk == "wide_list.luc") != wideList)
            continue;
        SCOPED_TRACE(row.chunk);
        m_log.Clear();
        std::string printed;
        int status = -1;
        {
            CScriptStateScope state;
            status = lua_dofile(("Data\\" + row.chunk).c_str());
            for (const std::string& line : state.TakePrinted())
                printed += line + "\n";
        }
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(printed, row.out == "-" ? "" : ReadFixture(row.out));

        std::vector<std::string> reports;
        for (const std::string& line : m_log.Lines())
            if (line.compare(0, 11, "lua error: ") == 0)
                reports.push_back(line.substr(11));
        std::vector<std::string> expected = ExpectedErrors(row.err, "Data\\");
        ASSERT_EQ(reports.size(), expected.size()) << ::testing::PrintToString(reports);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NE(reports[i].find(expected[i]), std::string::npos)
                << reports[i] << "\nexpected: " << expected[i];
    }
}

// The sources of the fixtures run as source give what their chunks give: the dialect is the same
// on both paths, tag methods included.
TEST_F(LuaChunk32Test, SourcesGiveWhatTheirChunksGive) {
    std::vector<Row> rows = ExpectedRows();
    std::vector<Row> sources;
    for (const Row& row : rows) {
        std::string base = row.chunk.substr(0, row.chunk.find('.'));
        if (row.chunk != base + ".luc" || base.compare(0, 5, "wide_") == 0 ||
            base.compare(0, 6, "multi_") == 0 || base.compare(0, 8, "handmade") == 0 ||
            base.compare(0, 8, "damaged_") == 0)
            continue;
        Row source = row;
        source.chunk = base + ".lua";
        sources.push_back(source);
        m_install.AddLoose(source.chunk, ReadFixture(source.chunk));
    }
    m_install.Install();
    ASSERT_GE(sources.size(), 25u);

    for (const Row& row : sources) {
        SCOPED_TRACE(row.chunk);
        m_log.Clear();
        std::string printed;
        int status = -1;
        {
            CScriptStateScope state;
            status = lua_dofile(("Data\\" + row.chunk).c_str());
            for (const std::string& line : state.TakePrinted())
                printed += line + "\n";
        }
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(printed, row.out == "-" ? "" : ReadFixture(row.out));
        std::vector<std::string> reports;
        for (const std::string& line : m_log.Lines())
            if (line.compare(0, 11, "lua error: ") == 0)
                reports.push_back(line.substr(11));
        std::vector<std::string> expected = ExpectedErrors(row.err, "Data\\");
        ASSERT_EQ(reports.size(), expected.size()) << ::testing::PrintToString(reports);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NE(reports[i].find(expected[i]), std::string::npos)
                << reports[i] << "\nexpected: " << expected[i];
    }
}

} // namespace
