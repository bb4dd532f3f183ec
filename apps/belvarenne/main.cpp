// The game program.
#include "game/core/GameMain.h"
#include "ui/UiRegistration.h"

int main(int argc, char** argv) {
    RegisterUserInterface();
    return BelvarenneMain(argc, argv);
}
