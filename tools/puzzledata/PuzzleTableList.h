// The puzzle data tables: one line per table, BELV_PUZZLE_TABLE(Name) for the table defined as
// `const PuzzleDataTable& Name##PuzzleTable()` in NameTable.cpp. Add one line per new table.
BELV_PUZZLE_TABLE(Cheval)
