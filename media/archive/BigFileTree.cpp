/*
 * Holds the in-memory tree of archive entries: it finds names, puts directories in order and
 * resets the state that belongs to one archive. FindEntry is a binary search, so a directory must
 * have gone through SortEntries first, and both rest on the same comparison. SetName and the two
 * stack methods report failure by returning 0 and leaving a code and detail in the error fields,
 * which Reset clears. The stack saves and restores m_current.
 */
#include "media/archive/BigFileTree.h"

#include <algorithm>
#include <cstdio>

#include "host/MessageBox.h"

namespace {

// Only ASCII letters are folded; other bytes compare by unsigned value, so accented letters stay
// case-sensitive. A name that is a prefix of the other sorts first: "AB" against "abc" gives -1.
int CompareNoCase(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return ca - cb;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool IsKind(const BigFileEntry& entry, bool wantDirectory) {
    return wantDirectory ? CBigFileTree::IsDirectoryEntry(entry) : CBigFileTree::IsFileEntry(entry);
}

} // namespace

CBigFileTree::CBigFileTree() = default;
CBigFileTree::~CBigFileTree() = default;

void CBigFileTree::Free() {
    // The lock lives as long as the object.
}

void CBigFileTree::Reset() {
    m_path.clear();
    m_directoryCount = 0;
    m_fileCount = 0;
    m_dataBase = 0;
    m_treeOffset = 0;
    m_root.reset();
    m_current = nullptr;
    m_stackDepth = 0;
    m_open = false;
    m_error = 0;
    m_errorDetail = 0;
    m_archivePosition = kUnknownPosition;
}

int CBigFileTree::Init(int version) {
    if (version != kLibraryVersion) {
        char text[256];
        std::snprintf(
            text, sizeof text,
            "TARNBF.H reports to be at version %d\nand LIBRARY indicates version %d.\nCheck out for "
            "updated library\nat technical direction offices.",
            kLibraryVersion, version);
        MessageBoxA(nullptr, text, "WARNING...", MB_OK);
    }
    return 1;
}

// Reset comes first because it also clears the path and the open flag set here. A null path
// changes nothing but the error.
int CBigFileTree::SetName(const char* path) {
    if (!path) {
        SetError(kErrorArgument, 1);
        return 0;
    }
    Reset();
    m_path = path;
    m_open = true;
    return 1;
}

int CBigFileTree::FreeTree() {
    m_root.reset();
    m_current = nullptr;
    m_stackDepth = 0;
    m_path.clear();
    m_open = false;
    return 1;
}

void CBigFileTree::SetError(int code, int detail) {
    m_error = code;
    m_errorDetail = detail;
}

BigFileEntry* CBigFileTree::FindEntry(BigFileDirectory* directory, const std::string& name,
                                      bool wantDirectory) {
    if (!directory)
        return nullptr;
    auto& entries = directory->entries;
    auto first = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const BigFileEntry& e, const std::string& n) { return CompareNoCase(e.name, n) < 0; });
    // A directory and a file may share a name, so the whole run of equal names is searched for the
    // wanted kind.
    for (auto it = first; it != entries.end() && CompareNoCase(it->name, name) == 0; ++it)
        if (IsKind(*it, wantDirectory))
            return &*it;
    return nullptr;
}

bool CBigFileTree::SortEntries(BigFileDirectory* directory) {
    auto& entries = directory->entries;
    std::stable_sort(entries.begin(), entries.end(), [](const BigFileEntry& a, const BigFileEntry& b) {
        return CompareNoCase(a.name, b.name) < 0;
    });
    std::size_t runStart = 0;
    int directories = 0;
    int files = 0;
    // Counts the kinds within each run of equal names. A directory "Data" beside a file "data"
    // passes; two files "A" and "a" bring files to 2 and fail.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (CompareNoCase(entries[runStart].name, entries[i].name) != 0) {
            runStart = i;
            directories = 0;
            files = 0;
        }
        directories += IsDirectoryEntry(entries[i]) ? 1 : 0;
        files += IsFileEntry(entries[i]) ? 1 : 0;
        if (directories > 1 || files > 1)
            return false;
    }
    return true;
}

int CBigFileTree::PushDirectory() {
    // Slots 0 to 255 hold saved directories; a push at depth 256 fails and stores nothing.
    // m_current itself is left for the caller to change.
    if (m_stackDepth >= kStackDepth) {
        SetError(kErrorStackOverflow, 0);
        return 0;
    }
    m_stack[static_cast<std::size_t>(m_stackDepth++)] = m_current;
    return 1;
}

int CBigFileTree::PopDirectory() {
    if (m_stackDepth <= 0) {
        SetError(kErrorStackUnderflow, 0);
        return 0;
    }
    m_current = m_stack[static_cast<std::size_t>(--m_stackDepth)];
    return 1;
}
