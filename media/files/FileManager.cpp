/*
 * Opens game files by name, wherever the install list says they lie: loose in the root folder or
 * inside a numbered archive on the hard disk or a disc. LoadInstallList fills TabBigFileLocation,
 * whose row index is the archive number, and TabFileLocation, which maps an upper-case name to its
 * candidate numbers. Open picks a candidate, opens its archive on first use and registers a record
 * under a new handle. The other handle calls look that record up under m_openFilesLock. In
 * development mode the tables are bypassed and paths are opened directly.
 */
#include "media/files/FileManager.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string_view>

#include "engine/platform/DebugLog.h"
#include "host/FilePath.h"
#include "media/files/GameServices.h"

namespace {

// The literal is split after \xE9 because the following "e" is itself a hex digit and would be
// taken into the escape.
constexpr const char* kRowError = "Erreur : Impossible d'ajouter une entr\xE9"
                                  "e \xE0 la table TabBigFileLocation.";
constexpr const char* kFileError = "Erreur : Impossible d'ajouter une entr\xE9"
                                   "e \xE0 la table TabFileLocation.";

// Lines of the install list that are skipped, each followed by what it names.
constexpr const char* kSkippedName = "Install.ins : nom de fichier refus\xE9, ligne ignor\xE9"
                                     "e : ";
constexpr const char* kSkippedRow = "Install.ins : plus de 255 archives, ligne ignor\xE9"
                                    "e : CreateBigFile ( ";

// Longest install list read at once; a list is a few hundred kilobytes.
constexpr long kMaxInstallList = 64L << 20;

// Table keys and looked-up names both pass through here, which makes lookups ignore case. The cast
// matters because toupper is undefined for negative char values.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The stdio scanning rules of the install list's two line patterns: a blank matches any run of
// white space or none; other characters must match one by one, and the scan stops at the first
// that does not, leaving it unread.
class CListScanner {
public:
    // Only a reference is kept, so the text must outlive the scanner.
    explicit CListScanner(const std::string& text) : m_text(text) {}

    // " CreateBigFile ( %d ) ; ": the number of values read.
    int CreateBigFile(int* disc) {
        Blank();
        // A mismatch on the first letter consumes nothing. That lets the loop over archives stop
        // at "AddFileToBigFile" with the position still at that word, ready for the other pattern.
        // -1 means that the text ran out.
        if (!Text("CreateBigFile"))
            return AtEnd() ? -1 : 0;
        Blank();
        if (!Text("(") || !Integer(disc))
            return 0;
        // The value already counts as read, so a missing ")" or ";" does not change the result.
        Blank();
        if (Text(")")) {
            Blank();
            if (Text(";"))
                Blank();
        }
        return 1;
    }

    // " AddFileToBigFile ( "%[^"]" , %d ) ; ": the number of values read.
    int AddFileToBigFile(std::string* name, int* number) {
        Blank();
        if (!Text("AddFileToBigFile"))
            return AtEnd() ? -1 : 0;
        Blank();
        if (!Text("("))
            return 0;
        Blank();
        // No blanks are skipped after the opening quote, so spaces at the start of a name belong
        // to it. An empty name fails the match.
        if (!Text("\"") || !NotQuote(name))
            return 0;
        if (!Text("\""))
            return 1;
        Blank();
        if (!Text(","))
            return 1;
        if (!Integer(number))
            return 1;
        Blank();
        if (Text(")")) {
            Blank();
            if (Text(";"))
                Blank();
        }
        return 2;
    }

private:
    bool AtEnd() const { return m_at >= m_text.size(); }

    void Blank() {
        while (!AtEnd() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }

    // Characters matched before a mismatch stay consumed; the position is not moved back.
    bool Text(std::string_view expected) {
        for (char c : expected) {
            if (AtEnd() || m_text[m_at] != c)
                return false;
            ++m_at;
        }
        return true;
    }

    bool Integer(int* value) {
        Blank();
        bool negative = false;
        if (!AtEnd() && (m_text[m_at] == '-' || m_text[m_at] == '+'))
            negative = m_text[m_at++] == '-';
        if (AtEnd() || !std::isdigit(static_cast<unsigned char>(m_text[m_at])))
            return false;
        // Digits accumulate unsigned, so an overlong number wraps instead of overflowing a signed
        // int. "-1" becomes 0u - 1, which converts to -1.
        std::uint32_t v = 0;
        while (!AtEnd() && std::isdigit(static_cast<unsigned char>(m_text[m_at])))
            v = v * 10 + static_cast<std::uint32_t>(m_text[m_at++] - '0');
        *value = static_cast<int>(negative ? 0u - v : v);
        return true;
    }

    bool NotQuote(std::string* out) {
        std::size_t start = m_at;
        // Line breaks are taken too. With no closing quote the name runs to the end of the text,
        // and the caller then reports one value instead of two.
        while (!AtEnd() && m_text[m_at] != '"')
            ++m_at;
        if (m_at == start)
            return false;
        *out = m_text.substr(start, m_at - start);
        return true;
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

// A name from the install list is a file name alone: it must not lead anywhere else.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > CFileManager::kMaxListedName || name == "." || name == "..")
        return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

// The host path of `name` in the Windows or host folder `folder`; empty when it cannot be made.
std::string ResolveIn(const std::string& folder, const std::string& name) {
    std::string base = HostMapPath(folder);
    if (base.empty())
        return {};
    return HostResolveUnder(base, name);
}

// Only a regular file counts; a directory of that name, or the empty path of a failed resolve,
// does not.
bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

CFileManager::CFileManager() = default;

CFileManager::~CFileManager() {
    Reset();
}

// Reset runs first and clears the root path, the CD path, the callback and the current disc, so
// these must be set after the list is loaded. Handles opened earlier stop being valid. On false,
// rows and names added so far stay in the tables.
bool CFileManager::LoadInstallList(const char* path) {
    Reset();
    // Read before the early returns, because development opens need no list and must work even
    // when none can be loaded. Open uses this copy, so a later change of the switch has no effect
    // until the next load.
    m_development = GetGameDevelopmentSwitch();
    if (!path)
        return false;
    std::unique_ptr<CTextFile> file = HostOpenText(path, "rt");
    if (!file)
        return false;
    std::string text;
    char chunk[4096];
    std::size_t n;
    // A list that reaches the limit is cut there, not refused.
    while ((n = file->Read(chunk, sizeof chunk)) > 0 && static_cast<long>(text.size()) < kMaxInstallList)
        text.append(chunk, n);
    file.reset();

    CListScanner scanner(text);
    int disc = 0;
    // The archive lines must come before the file lines: the first line that is not a
    // CreateBigFile ends this loop, and AddFile accepts only numbers whose row exists.
    while (scanner.CreateBigFile(&disc) == 1) {
        // Rows are numbered by a byte, and 255 means loose: a 256th archive cannot be named.
        if (TabBigFileLocation.size() >= kMaxBigFiles) {
            const std::string skipped = kSkippedRow + std::to_string(disc) + " ) ;";
            DebugLogWrite(skipped.c_str());
            continue;
        }
        try {
            // The position in the table is the archive's number, so rows must stay in list order.
            // The archive itself is opened later, by the first Open that needs it.
            TabBigFileLocation.push_back(BigFileLocation{static_cast<std::uint8_t>(disc), nullptr});
        } catch (const std::bad_alloc&) {
            DebugLogWrite(kRowError);
            return false;
        }
    }
    std::string name;
    int number = 0;
    // The first line that does not give both values ends the loop; what follows it is not read,
    // and the load still succeeds.
    while (scanner.AddFileToBigFile(&name, &number) == 2) {
        // A name that could lead out of the folders it is looked up in is left out.
        if (!IsPlainFileName(name)) {
            const std::string skipped = kSkippedName + name;
            DebugLogWrite(skipped.c_str());
            continue;
        }
        // A number without a row ends the load with false, unlike a refused name, which costs only
        // its own line.
        if (!AddFile(name.c_str(), static_cast<std::uint8_t>(number))) {
            DebugLogWrite(kFileError);
            return false;
        }
    }
    return true;
}

bool CFileManager::AddFile(const char* name, int number) {
    if (!name)
        return false;
    if (number != kLoose && (number < 0 || static_cast<std::size_t>(number) >= TabBigFileLocation.size()))
        return false;
    if (!IsPlainFileName(name))
        return false;
    // A name may be listed several times. The numbers keep their order of arrival, which decides
    // the choice in OpenFromInstall.
    TabFileLocation[Upper(name)].push_back(static_cast<std::uint8_t>(number));
    return true;
}

void CFileManager::SetCdRequestCallback(CdRequestCallback callback, void* user) {
    // A null callback is ignored and the current one stays; Reset is what removes it.
    if (!callback)
        return;
    m_cdRequest = callback;
    m_cdRequestUser = user;
}

void CFileManager::SetRootPath(const char* path) {
    // Null keeps the old root, whereas SetCdPath takes null as an empty path. "C:\Game" is stored
    // as "C:\Game\".
    if (!path)
        return;
    m_rootPath = path;
    // An empty root stays empty, so that opens fail: a backslash alone would name the filesystem's
    // root, and every lookup would be made there.
    if (!m_rootPath.empty() && m_rootPath.back() != '\\')
        m_rootPath += '\\';
}

void CFileManager::SetCdPath(const char* path) {
    m_cdPath = path ? path : "";
}

void CFileManager::SetCurrentCd(int n) {
    // Callers count discs from 1 and the archive rows from 0: SetCurrentCd(1) matches rows whose
    // disc is 0.
    m_currentCd = static_cast<std::uint8_t>(n - 1);
}

void CFileManager::CallCdRequest(std::uint8_t disc) {
    if (m_cdRequest)
        m_cdRequest(disc, m_cdRequestUser);
}

// The handle is assigned and its record registered even when opening fails, so the caller must
// Close it in either case. Until then, calls on it reach a record with nothing opened.
bool CFileManager::Open(int* handle, const char* path, const char* mode) {
    if (!handle)
        return false;
    int number;
    {
        std::lock_guard<std::mutex> lock(m_openFilesLock);
        number = m_nextHandle++;
    }
    *handle = number;
    auto record = std::make_unique<OpenFileRecord>();
    // The lock is not held during the opening: the disc callback may run in there, and one that
    // used a handle of this manager would otherwise deadlock on the non-recursive mutex.
    bool opened = m_development ? OpenDevelopment(*record, path, mode) : OpenFromInstall(*record, path, mode);
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    m_openFiles[number] = std::move(record);
    if (!opened)
        m_lastFailedOpen = path ? path : "";
    return opened;
}

std::string CFileManager::GetLastFailedOpen() {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    return m_lastFailedOpen;
}

void CFileManager::ClearLastFailedOpen() {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    m_lastFailedOpen.clear();
}

bool CFileManager::OpenDevelopment(OpenFileRecord& record, const char* path, const char* mode) {
    if (!path || !mode)
        return false;
    std::string p = path;
    // For the large screen layout, "DATA" at characters 24 to 27 becomes "1024", which selects
    // another folder of the same name length. Paths of 30 characters or fewer keep their folder
    // but are still upper-cased.
    if (GetGameLargeScreenLayout()) {
        p = Upper(p);
        if (p.size() > 30 && p.compare(24, 4, "DATA") == 0)
            p.replace(24, 4, "1024");
    }
    return record.OpenPlain(p.c_str(), mode);
}

bool CFileManager::OpenFromInstall(OpenFileRecord& record, const char* path, const char* mode) {
    if (!path)
        return false;
    // The name is what follows the last backslash at the third character or later.
    std::string_view full(path);
    std::string name;
    // The decrement happens after the test, so the lowest index tried is 2. "C:\Dialog.bin" gives
    // "DIALOG.BIN"; a bare "Dialog.bin" has no backslash and is refused below, as is a path ending
    // in one.
    for (std::size_t i = full.size(); i-- > 2;) {
        if (full[i] == '\\') {
            name = Upper(full.substr(i + 1));
            break;
        }
    }
    if (name.empty() || name.size() > kMaxFileName)
        return false;
    // The callback and both paths are required for every install open, even when the file turns
    // out to be loose.
    if (!mode || !m_cdRequest || m_rootPath.empty() || m_cdPath.empty())
        return false;
    auto found = TabFileLocation.find(name);
    if (found == TabFileLocation.end() || found->second.empty())
        return false;

    const std::vector<std::uint8_t>& numbers = found->second;
    // The first candidate that needs no disc change wins: loose, on the hard disk, or on the
    // current disc. If there is none, the last number stands and its disc is requested. With
    // candidates on discs 1 and 2 while disc 0 is current, the one on disc 2 is taken.
    std::uint8_t number = numbers.back();
    for (std::uint8_t candidate : numbers) {
        if (candidate == kLoose) {
            number = candidate;
            break;
        }
        if (candidate < TabBigFileLocation.size()) {
            std::uint8_t disc = TabBigFileLocation[candidate].disc;
            if (disc == kHardDisk || disc == m_currentCd) {
                number = candidate;
                break;
            }
        }
    }

    if (number == kLoose) {
        std::string resolved = ResolveIn(m_rootPath, name);
        if (resolved.empty())
            return false;
        return record.OpenPlain(resolved.c_str(), mode);
    }
    if (number >= TabBigFileLocation.size())
        return false;
    // This is a reference into the table, so the callback must not call Reset or LoadInstallList
    // while it is in use.
    BigFileLocation& row = TabBigFileLocation[number];
    if (row.disc != kHardDisk && row.disc != m_currentCd)
        CallCdRequest(row.disc);
    if (!row.archive) {
        row.archive = std::make_unique<CBigFile>(kArchiveHandles);
        if (!row.archive->Init(CBigFileTree::kLibraryVersion))
            return false;
        std::string folder;
        if (row.disc == kHardDisk) {
            folder = m_rootPath;
        } else {
            // The first opening from a disc asks for it even if it is the current one, so the
            // callback can run twice in one Open. m_cdPath is read only afterwards, so a path set
            // by the callback is used.
            CallCdRequest(row.disc);
            folder = m_cdPath;
        }
        // The file is named after its row: row 0 gives "0" plus kArchiveExtension.
        std::string fileName = std::to_string(number) + kArchiveExtension;
        std::string shown = "Open BigFile : " + folder + fileName;
        DebugLogWrite(shown.c_str());
        std::string resolved = ResolveIn(folder, fileName);
        if (!Exists(resolved))
            return false;
        if (!row.archive->OpenArchive(resolved.c_str(), 0))
            return false;
    }
    // The table keeps ownership; the record only borrows the archive, which other records may
    // share.
    record.archive = row.archive.get();
    // A "t" anywhere in the mode selects text; "rb" and modes without either letter give binary.
    int entryMode = std::strchr(mode, 't') ? CBigFile::kModeText : CBigFile::kModeBinary;
    int entry = -1;
    std::string inside = std::string(kArchiveFolder) + name;
    if (!record.archive->Open(inside.c_str(), &entry, entryMode))
        return false;
    record.entryHandle = entry;
    return true;
}

std::size_t CFileManager::GetOpenFileCount() {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    return m_openFiles.size();
}

void CFileManager::Close(int handle) {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    auto found = m_openFiles.find(handle);
    if (found == m_openFiles.end())
        return;
    OpenFileRecord& record = *found->second;
    record.file.reset();
    record.text.reset();
    // The entry handle belongs to the archive and must be given back before the record goes. The
    // archive stays open for later files.
    if (record.archive && record.entryHandle != -1)
        record.archive->Close(record.entryHandle);
    m_openFiles.erase(found);
}

std::size_t CFileManager::Read(int handle, void* buffer, std::size_t size) {
    if (size == 0 || !buffer)
        return 0;
    // Held during the read itself, so reads, writes and seeks made through handles run one at a
    // time, and Close cannot remove the record midway.
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    auto found = m_openFiles.find(handle);
    if (found == m_openFiles.end())
        return 0;
    return found->second->Read(buffer, size);
}

std::int64_t CFileManager::Write(int handle, const void* buffer, std::size_t size) {
    // Nothing to write gives 0, while an unknown handle gives -1; Read returns 0 in both cases.
    if (size == 0 || !buffer)
        return 0;
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    auto found = m_openFiles.find(handle);
    if (found == m_openFiles.end())
        return -1;
    return static_cast<std::int64_t>(found->second->Write(buffer, size));
}

bool CFileManager::PutChar(int handle, int byte) {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    auto found = m_openFiles.find(handle);
    return found != m_openFiles.end() && found->second->PutChar(byte);
}

bool CFileManager::Seek(int handle, std::int64_t offset, int origin) {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    auto found = m_openFiles.find(handle);
    return found != m_openFiles.end() && found->second->Seek(offset, origin);
}

std::int64_t CFileManager::Tell(int handle) {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    auto found = m_openFiles.find(handle);
    return found == m_openFiles.end() ? -1 : found->second->Tell();
}

std::int64_t CFileManager::GetSize(int handle) {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    auto found = m_openFiles.find(handle);
    return found == m_openFiles.end() ? -1 : found->second->GetSize();
}

OpenFileRecord* CFileManager::GetOpenFile(int handle) {
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    auto found = m_openFiles.find(handle);
    // The pointer is good until the handle is closed or Reset runs. Calls made through it do not
    // take m_openFilesLock.
    return found == m_openFiles.end() ? nullptr : found->second.get();
}

// The records go first because they point to archives owned by the table, which is cleared after
// them. m_nextHandle is left alone, so a handle from before the reset is not given out again and
// is simply unknown.
void CFileManager::Reset() {
    TabFileLocation.clear();
    m_cdRequest = nullptr;
    m_cdRequestUser = nullptr;
    m_currentCd = kNoDisc;
    {
        std::lock_guard<std::mutex> lock(m_openFilesLock);
        // Records of archive entries go with their archives below.
        m_openFiles.clear();
        m_lastFailedOpen.clear();
    }
    for (auto& row : TabBigFileLocation) {
        if (row.archive)
            row.archive->CloseArchive();
        row.archive.reset();
    }
    TabBigFileLocation.clear();
    m_rootPath.clear();
    m_cdPath.clear();
}

void CFileManager::DumpOpenFiles() {
    DebugLogWrite("Start");
    std::lock_guard<std::mutex> lock(m_openFilesLock);
    // Writes one "+" for each plain file; archive entries are passed over.
    for (const auto& [handle, record] : m_openFiles)
        if (record->IsPlain())
            DebugLogWrite("+");
    DebugLogWrite("End");
}
