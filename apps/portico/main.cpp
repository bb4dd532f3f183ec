// The launcher program.
#include "host/Process.h"
#include "launcher/PorticoApp.h"

// Passes the host layer the command line, then returns theApp.Run's result.
int main(int argc, char** argv) {
    HostSetCommandLine(argc, argv);
    return theApp.Run();
}
