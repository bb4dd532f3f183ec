#include "host/WinApp.h"

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    // The result only decides whether a message loop would follow; there is none to run.
    static_cast<void>(InitInstance());
    return 0;
}
