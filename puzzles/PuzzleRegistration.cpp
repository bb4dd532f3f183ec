#include "puzzles/PuzzleRegistration.h"

#include "game/core/PuzzleRegistry.h"
#include "puzzles/PuzzleStarter.h"
#include "puzzles/chambre/ChambreDuRoiPuzzle.h"
#include "puzzles/cheval/ChevalPuzzle.h"
#include "puzzles/decodage/DecodagePuzzle.h"
#include "puzzles/garden/GardenPuzzle.h"
#include "puzzles/habit/HabitPuzzle.h"
#include "puzzles/lansquenet/LansquenetPuzzle.h"
#include "puzzles/mail/MailPuzzle.h"
#include "puzzles/oranger/OrangerPuzzle.h"
#include "puzzles/paper/PaperPuzzle.h"
#include "puzzles/pictures/MessagePotPuzzle.h"
#include "puzzles/pictures/VisuPuzzle.h"
#include "puzzles/scroll/ScrollPuzzle.h"
#include "puzzles/succession/SuccessionPuzzle.h"
#include "puzzles/toupie/ToupiePuzzle.h"
#include "puzzles/waterjet/WaterJetPuzzle.h"

// Each puzzle adds its own block.

void RegisterPuzzles() {
    // The horse harness.
    RegisterPuzzleFactory("Cheval", PuzzleStarter<CChevalPuzzle>(500));

    // The water jets, the scrolling texts, the code wheels and the two picture pages.
    RegisterPuzzleFactory("Eau", PuzzleStarter<CWaterJetPuzzle>());
    RegisterPuzzleFactory("Scroll", MakeScrollPuzzle);
    RegisterPuzzleFactory("Decriptage", PuzzleStarter<CDecodagePuzzle>());
    RegisterPuzzleFactory("Pot", PuzzleStarter<CMessagePotPuzzle>());
    RegisterPuzzleFactory("Visu", MakeVisuPuzzle);

    // The card game, the orangery and the spinning-top game.
    RegisterPuzzleFactory("Lansquenet",
                          PuzzleStarter<CLansquenetPuzzle>(1000u, 1050u, 5u, 100, 50, 1000, 200));
    RegisterPuzzleFactory("Oranger", PuzzleStarter<COrangerPuzzle>());
    RegisterPuzzleFactory("Toupie", MakeToupiePuzzle);
    // The garden walk, the dressing page and the ball game.
    RegisterPuzzleFactory("Garden", MakeGardenPuzzle);
    RegisterPuzzleFactory("Clothe", PuzzleStarter<CHabitPuzzle>());
    RegisterPuzzleFactory("Golf", PuzzleStarter<CMailPuzzle>());

    // The succession portraits.
    RegisterPuzzleFactory("Succession", PuzzleStarter<CSuccessionPuzzle>());
    // The king's bedroom.
    RegisterPuzzleFactory("Chambre", PuzzleStarter<CChambreDuRoiPuzzle>(2000));
    // The paper puzzle.
    RegisterPuzzleFactory("Papier", PuzzleStarter<CPaperPuzzle>());
}
