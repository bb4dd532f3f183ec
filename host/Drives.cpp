/*
 * Answers drive-type queries: the text must be exactly a letter and colon, with at most one
 * trailing separator, and the upper-cased letter must be in HostDrives.
 */
#include "host/Drives.h"

#include <cctype>

#include "host/FilePath.h"

UINT GetDriveTypeA(LPCSTR root) {
    if (!root || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':')
        return DRIVE_NO_ROOT_DIR;
    if (root[2] != '\0' && !((root[2] == '\\' || root[2] == '/') && root[3] == '\0'))
        return DRIVE_NO_ROOT_DIR;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    for (const auto& [l, folder] : HostDrives()) {
        if (l == letter)
            return DRIVE_CDROM;
    }
    return DRIVE_NO_ROOT_DIR;
}
