// The launcher: starts the installer from the start directory when the game is not installed.
#pragma once

#include "host/WinApp.h"

class CPorticoApp : public CWinApp {
public:
    // Reads INSTALL PATH from the game's ini file in the Windows directory; when it is empty or
    // missing, opens ".\Setup.exe" from the directory the launcher was started in. Always FALSE,
    // so the program ends at once; nothing that happened changes that.
    BOOL InitInstance() override;
};

// The one application object.
extern CPorticoApp theApp;
