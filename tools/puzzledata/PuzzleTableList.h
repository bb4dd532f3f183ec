// The puzzle data tables: one line per table, BELV_PUZZLE_TABLE(Name) for the table defined as
// `const PuzzleDataTable& Name##PuzzleTable()` in NameTable.cpp. Add one line per new table.
BELV_PUZZLE_TABLE(Cheval)
// The water jets, the scrolling texts, the code wheels and the picture pages.
BELV_PUZZLE_TABLE(Eau)
BELV_PUZZLE_TABLE(Scroll)
BELV_PUZZLE_TABLE(Decriptage)
BELV_PUZZLE_TABLE(Pot)
BELV_PUZZLE_TABLE(Visu)
// The card game, the orangery and the spinning-top game.
BELV_PUZZLE_TABLE(Lansquenet)
BELV_PUZZLE_TABLE(Oranger)
BELV_PUZZLE_TABLE(Toupie)
// The garden walk, the dressing page and the ball game.
BELV_PUZZLE_TABLE(Garden)
BELV_PUZZLE_TABLE(Clothe)
BELV_PUZZLE_TABLE(Golf)
// The succession portraits.
BELV_PUZZLE_TABLE(Succession)
// The king's bedroom.
BELV_PUZZLE_TABLE(Chambre)
// The paper puzzle.
BELV_PUZZLE_TABLE(Papier)
