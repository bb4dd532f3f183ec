// For the tools: the game's file manager opens host paths as they are (its development mode), so
// that the image file library reads and writes the files named on a command line.
#pragma once

#include "media/files/FileManager.h"

class CHostFilesScope {
public:
    CHostFilesScope();
    ~CHostFilesScope();
    CHostFilesScope(const CHostFilesScope&) = delete;
    CHostFilesScope& operator=(const CHostFilesScope&) = delete;

private:
    CFileManager m_files;
};
