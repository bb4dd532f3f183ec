// puzzledata: writes the data set of one puzzle.
//
//   puzzledata NAME FOLDER
//   puzzledata --list
//
// Writes every file the puzzle NAME opens into FOLDER (which must exist), with its strings in
// "Strings.txt" (strpack's listing) and its dialogues in "Dialogs.txt" (dlgpack's) when it has any.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/puzzledata/PuzzleData.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const PuzzleDataTable* table : PuzzleDataTables())
            std::printf("%s\n", table->name);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: puzzledata NAME FOLDER | puzzledata --list\n");
        return 2;
    }
    const PuzzleDataTable* table = FindPuzzleDataTable(argv[1]);
    if (!table) {
        std::fprintf(stderr, "puzzledata: no puzzle named %s\n", argv[1]);
        return 1;
    }
    std::string error;
    if (!WritePuzzleData(*table, argv[2], &error)) {
        std::fprintf(stderr, "puzzledata: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
