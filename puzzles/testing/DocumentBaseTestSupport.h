// The document base in the puzzle bench: the menu's data files (our interface data writer's, for the
// bench's screen), its strings, and a base page script that ends a puzzle's visit, for the tests of
// the pages that open the base.
#pragma once

#include <map>
#include <string>

class CPuzzleBench;

// The base page script of the tests: a "Clic" on "Return" sets "BaseDocFromPuzzle" to 0 and, when
// "BaseDocFromPuzzleDestroy" is 1, destroys the menu.
std::string DocumentBaseScript();
// Adds every file the menu opens, their strings, and the base page script given (the one above by
// default) as "BasePage.scp". False when the interface data cannot be written.
bool AddDocumentBase(CPuzzleBench& bench, const std::string& basePageScript = DocumentBaseScript());
// Clicks the menu's current page's "Return" (press, then release); false, with no frame run, when the
// game has no menu or its page no such item.
bool ClickDocumentBaseReturn(CPuzzleBench& bench);
// The script globals that hold a number or a text, by name, the values as text.
std::map<std::string, std::string> ScriptGlobalValues();
