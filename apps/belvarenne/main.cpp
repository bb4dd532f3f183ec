// The game program.
#include "game/core/GameMain.h"

int main(int argc, char** argv) {
    return BelvarenneMain(argc, argv);
}
