// The application frame of the launcher: an application object whose Run calls InitInstance.
//
// Only what the launcher uses is here. There are no windows and no message loop, so Run ends as
// soon as InitInstance returns: at once when it returns FALSE (the launcher's case), and also after
// TRUE, since nothing could ever post a quit message to a loop.
#pragma once

#include "host/Win32Types.h"

class CWinApp {
public:
    CWinApp() = default;
    virtual ~CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The application's start-up work; FALSE ends the program.
    virtual BOOL InitInstance();
    // Calls InitInstance once and returns the program's exit status, which is always 0.
    int Run();
};
