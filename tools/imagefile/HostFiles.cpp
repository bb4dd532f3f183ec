#include "tools/imagefile/HostFiles.h"

#include "media/files/GameServices.h"

CHostFilesScope::CHostFilesScope() {
    // Development switch on, large-screen layout off: paths are opened as given, case and all.
    SetGameFileSwitches(true, false);
    // Loading the install list is where the file manager takes the switch; there is no list here.
    m_files.LoadInstallList(nullptr);
    SetGameFileManager(&m_files);
}

CHostFilesScope::~CHostFilesScope() {
    SetGameFileManager(nullptr);
    SetGameFileSwitches(false, true);
}
