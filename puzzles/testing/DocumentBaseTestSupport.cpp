/*
 * Equips a puzzle bench with the interface's document menu and reads the Lua globals back as text.
 * AddDocumentBase has to come first: it puts the generated interface files, the base page script
 * and the string table into the bench's install, and ClickDocumentBaseReturn can then press an
 * item of that menu through ordinary bench frames. ScriptGlobalValues needs no menu, since it runs
 * a Lua chunk that lists the globals.
 */
#include "puzzles/testing/DocumentBaseTestSupport.h"

#include <sstream>
#include <utility>
#include <vector>

#include "game/core/Game.h"
#include "game/script/ScriptManager.h"
#include "lua32/LuaApi.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/uidata/UiData.h"
#include "ui/testing/UiTestSupport.h"

namespace {

constexpr const char* kSnapshotGlobal = "DocBaseTestSnapshot";

} // namespace

std::string DocumentBaseScript() {
    return "-- The base page of a visit from a puzzle: the return ends the visit.\n"
           "BASEPAGE = {}\n\n"
           "function BASEPAGE.Initialize()\n"
           "end\n\n"
           "function BASEPAGE.ActionNotify(item, event, menu, number)\n"
           "  if event == \"Clic\" and item == \"Return\" then\n"
           "    BaseDocFromPuzzle = 0\n"
           "    if BaseDocFromPuzzleDestroy == 1 then\n"
           "      DestroyMenu()\n"
           "    end\n"
           "  end\n"
           "end\n";
}

bool AddDocumentBase(CPuzzleBench& bench, const std::string& basePageScript) {
    // The files depend on the screen size alone: written once for each size the tests use.
    static std::map<std::pair<int, int>, std::vector<UiDataFile>> made;
    const std::pair<int, int> size{bench->screenWidth, bench->screenHeight};
    auto found = made.find(size);
    // An empty result is kept in the map too, so after a failed build every later call for the
    // same size returns false without trying again.
    if (found == made.end())
        found = made.emplace(size, BuildUiData({size.first, size.second})).first;
    const std::vector<UiDataFile>& files = found->second;
    if (files.empty())
        return false;
    // Passing false holds the install list back while the files go in one by one; the Add of
    // "BasePage.scp" below uses the default and writes the list for them.
    for (const UiDataFile& file : files)
        bench.Add(UiDataFileName(file.path), file.bytes, false);
    bench.Add("BasePage.scp", basePageScript);
    return bench.SetStrings(UiDataStrings());
}

bool ClickDocumentBaseReturn(CPuzzleBench& bench) {
    const auto [x, y] = UiMenuItemCentre("Return");
    if (x < 0)
        return false;
    bench.Click(x, y);
    return true;
}

std::map<std::string, std::string> ScriptGlobalValues() {
    // The Lua callback gathers its "name=value" lines in a global, and skips that global by name
    // so that the growing text never lists itself.
    const std::string chunk = std::string(kSnapshotGlobal) +
                              " = \"\"\n"
                              "foreachvar(function (name, value)\n"
                              "  local t = type(value)\n"
                              "  if name ~= \"" +
                              kSnapshotGlobal +
                              "\" and (t == \"number\" or t == \"string\") then\n"
                              "    " +
                              kSnapshotGlobal + " = " + kSnapshotGlobal +
                              " .. name .. \"=\" .. value .. \"\\n\"\n"
                              "  end\n"
                              "end)\n";
    std::map<std::string, std::string> values;
    if (lua_dostring(chunk.c_str()) != 0)
        return values;
    std::string text;
    GetScriptGlobalString(kSnapshotGlobal, text);
    SetScriptGlobalString(kSnapshotGlobal, nullptr);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The split is at the first '=', so a value may contain more of them: "a=b=c" gives "a"
        // the value "b=c".
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}
