// The game program.
#include "host/Process.h"

int main(int argc, char** argv) {
    HostSetCommandLine(argc, argv);
    return 0;
}
