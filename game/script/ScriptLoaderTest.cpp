// Script files read through the file manager: loose or in an archive, source or precompiled.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/script/ScriptLoader.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "lua32/LuaApi.h"
#include "lua32/Machine.h"
#include "lua32/State.h"
#include "lua32/String.h"
#include "media/files/GameServices.h"

namespace {

// The head of a chunk of a later version of the language (0x51), as its compiler writes it.
const std::string kLaterChunk("\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00", 12);

// ChunkName(): the chunk name of the calling script.
void ChunkNameFunction() {
    std::vector<lua32::Place> places = lua32::RunningPlaces(*lua32::CurrentState());
    if (!places.empty() && places.front().source)
        lua_pushstring(std::string(places.front().source->Text()).c_str());
}

// A source of 1213 bytes that prints 201; every line is a statement, so a lost or doubled byte
// anywhere breaks it.
std::string LongSource() {
    std::string source = "x=1\n";
    for (int i = 0; i < 200; ++i)
        source += "x=x+1\n";
    source += "print(x)\n";
    return source;
}

class ScriptLoaderTest : public ::testing::Test {
protected:
    ScriptLoaderTest() { SetScriptFileLoader(lua_dofile); }
    ~ScriptLoaderTest() override { SetScriptFileLoader(nullptr); }

    CScriptLogCapture m_log;
    CScriptStateScope m_state;
    CScriptFileInstall m_install;
};

TEST_F(ScriptLoaderTest, SourceRunsFromLooseFilesAndArchiveEntries) {
    // "p" as the first byte: the peek must hand it back to the parser.
    const std::string source = "print('first')\nprint('second')\n";
    const std::string longSource = LongSource(); // several 256-byte blocks
    const std::string expectedLong = "201";
    m_install.AddLoose("Loose.scp", source);
    m_install.AddPacked("Stored.scp", source, false);
    m_install.AddPacked("Packed.scp", source, true);
    m_install.AddLoose("LongLoose.scp", longSource);
    m_install.AddPacked("LongPacked.scp", longSource, true);
    m_install.AddLoose("Empty.scp", "");
    m_install.AddPacked("EmptyPacked.scp", "");
    m_install.AddLoose("Block.scp", std::string(255, ' ') + "print('edge')"); // crosses one block end
    m_install.Install();

    struct Case {
        const char* path;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"Data\\Scripts\\Loose.scp", {"first", "second"}},
        {"X:\\STORED.SCP", {"first", "second"}},
        {"data\\packed.scp", {"first", "second"}},
        {"Data\\LongLoose.scp", {expectedLong}},
        {"Data\\LongPacked.scp", {expectedLong}},
        {"Data\\Empty.scp", {}},
        {"Data\\EmptyPacked.scp", {}},
        {"Data\\Block.scp", {"edge"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lua_dofile(c.path), 0);
        EXPECT_EQ(m_state.TakePrinted(), c.printed);
    }
    EXPECT_TRUE(m_log.Matching("lua error").empty());
}

TEST_F(ScriptLoaderTest, WhatCannotBeOpenedGivesTwoAndLeavesNothingOpen) {
    m_install.AddListedMissing("Missing.scp");
    m_install.Install();
    EXPECT_EQ(lua_dofile(nullptr), 2);
    EXPECT_EQ(lua_dofile("Data\\Missing.scp"), 2);  // listed, but not in the archive
    EXPECT_EQ(lua_dofile("Data\\Unlisted.scp"), 2); // not in the install list
    EXPECT_EQ(lua_dofile(""), 2);

    // Every handle given out was closed again.
    int handle = 0;
    m_install.Files().Open(&handle, "Data\\Unlisted.scp", "r");
    for (int h = 1; h < handle; ++h)
        EXPECT_EQ(m_install.Files().GetOpenFile(h), nullptr) << h;
    m_install.Files().Close(handle);

    SetGameFileManager(nullptr);
    EXPECT_EQ(lua_dofile("Data\\Missing.scp"), 2);
}

TEST_F(ScriptLoaderTest, ErrorsGiveOneAndNameTheFile) {
    const std::string folder(300, 'D');
    m_install.AddLoose("Syntax.scp", "x = = 1\n");
    m_install.AddPacked("Runtime.scp", "\n\nerror('boom')\n");
    m_install.AddLoose("Long.scp", "print(ChunkName())\n");
    m_install.Install();

    EXPECT_EQ(lua_dofile("Data\\Syntax.scp"), 1);
    EXPECT_EQ(m_log.Matching("Data\\Syntax.scp").size(), 1u);
    EXPECT_EQ(lua_dofile("Data\\Runtime.scp"), 1);
    EXPECT_EQ(m_log.Matching("boom (file `Data\\Runtime.scp' at line 3)").size(), 1u);

    // A path longer than the chunk name still loads; only the name is cut, to 258 characters.
    lua_pushcfunction(ChunkNameFunction);
    lua_setglobal("ChunkName");
    const std::string path = folder + "\\Long.scp";
    EXPECT_EQ(lua_dofile(path.c_str()), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"@" + path.substr(0, 258)});
}

TEST_F(ScriptLoaderTest, PrecompiledChunksRunAndOthersAreRefusedWithTheFileNamed) {
    std::ifstream in(std::string(BELV_SOURCE_DIR) + "/lua32/testdata/sets/chunks/multi_three.luc",
                     std::ios::binary);
    const std::string chunks((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(chunks.empty());
    m_install.AddLoose("Chunk.scp", chunks);
    m_install.AddPacked("ChunkPacked.scp", chunks, true);
    m_install.AddLoose("Old.scp", kLaterChunk);
    m_install.Install();

    for (const char* path : {"Data\\Chunk.scp", "Data\\ChunkPacked.scp"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(lua_dofile(path), 0);
        EXPECT_EQ(m_state.TakePrinted().size(), 3u);
    }
    EXPECT_EQ(lua_dofile("Data\\Old.scp"), 1);
    EXPECT_EQ(m_log.Matching("lua error: @Data\\Old.scp too new: version=0x51").size(), 1u);
}

TEST_F(ScriptLoaderTest, TheDofileBuiltinLoadsThroughTheFileManager) {
    m_install.AddPacked("Inner.scp", "print('inner') return 7\n");
    m_install.Install();
    ASSERT_EQ(m_state.Run("print(dofile('Data\\\\Inner.scp')) print(dofile('Data\\\\Nowhere.scp'))"), 0);
    EXPECT_EQ(m_state.TakePrinted(), (std::vector<std::string>{"inner", "7", "nil"}));
}

TEST(ChunkReaderTest, HandsOutTheFileInBlocksAndEndsWithMinusOne) {
    CScriptFileInstall install;
    std::string bytes;
    for (int i = 0; i < 600; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    install.AddPacked("Bytes.scp", bytes, true);
    install.Install();

    ChunkReader reader;
    EXPECT_EQ(ChunkReaderOpen(&reader, 0, "@x"), nullptr);
    int handle = 0;
    ASSERT_TRUE(install.Files().Open(&handle, "Data\\Bytes.scp", "rb"));
    ASSERT_EQ(ChunkReaderOpen(&reader, handle, "@Bytes.scp"), &reader);
    EXPECT_EQ(reader.count, 0);
    EXPECT_EQ(reader.fill, ChunkReaderFill);

    std::string read;
    std::vector<int> fills;
    for (;;) {
        bool refill = reader.count == 0;
        int c = reader.Next();
        if (c == -1)
            break;
        if (refill)
            fills.push_back(reader.count + 1);
        read.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(fills, (std::vector<int>{256, 256, 88}));
    EXPECT_EQ(reader.Next(), -1);
    install.Files().Close(handle);

    // A handle that names no open file ends at once.
    ChunkReaderOpen(&reader, handle, "@Bytes.scp");
    EXPECT_EQ(ChunkReaderFill(&reader), -1);
}

} // namespace

namespace {

// The chunks of the runtime's first recorded set (lua32/testdata/sets/chunks), every other one in
// the archive, run through the game's loader as the reference ran them: the same status and printed
// text whichever way the file is read. wide_list runs for seconds and tells nothing of reading.
TEST(ScriptLoaderSetTest, TheRecordedChunksRunAsTheReferenceRanThemLooseAndPacked) {
    const std::string folder = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/sets/chunks/";
    auto read = [&folder](const std::string& name) {
        std::ifstream in(folder + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    struct Row {
        std::string chunk;
        int status = 0;
        std::string out;
    };
    std::vector<Row> rows;
    std::istringstream expected(read("EXPECTED"));
    std::string line;
    std::getline(expected, line); // the column names
    while (std::getline(expected, line)) {
        std::istringstream fields(line);
        Row row;
        if (fields >> row.chunk >> row.status >> row.out && row.chunk != "wide_list.luc")
            rows.push_back(row);
    }
    ASSERT_GE(rows.size(), 50u);
    CScriptLogCapture log;
    CScriptFileInstall install;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i % 2)
            install.AddPacked(rows[i].chunk, read(rows[i].chunk), true);
        else
            install.AddLoose(rows[i].chunk, read(rows[i].chunk));
    install.Install();
    SetScriptFileLoader(lua_dofile);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chunk);
        CScriptStateScope state;
        EXPECT_EQ(lua_dofile(("Data\\" + row.chunk).c_str()), row.status);
        EXPECT_EQ(state.TakeText(), row.out == "-" ? "" : read(row.out));
    }
    SetScriptFileLoader(nullptr);
}

} // namespace
