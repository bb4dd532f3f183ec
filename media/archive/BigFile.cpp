/*
 * Opens an archive file, loads its directory tree into memory and serves its entries through
 * integer handles. OpenArchive checks the header and builds the tree; Open walks that tree and
 * fills a handle slot; Read passes plain entries to ReadStored and compressed ones to the handle's
 * stream. All handles share one FILE, so each record keeps its own position, while
 * m_archivePosition says where the file stands or that this is unknown. Init must build the handle
 * table before Open can succeed. The lock is recursive because methods holding it call others that
 * take it.
 */
#include "media/archive/BigFile.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "host/FilePath.h"
#include "host/MessageBox.h"
#include "host/Time.h"

namespace {

// Bytes of an entry in a listing before its name: name length and flags.
constexpr std::int64_t kSmallestEntry = 8;

// Put together byte by byte, so the result does not depend on the host's byte order.
std::uint32_t Little32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Text mode: CR LF becomes LF, in place. Returns the bytes kept.
std::uint32_t TranslateText(std::uint8_t* buffer, std::uint32_t size) {
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        // Only a CR directly before an LF is dropped, so a lone CR stays. A CR in the last byte
        // stays too, since its partner is out of sight; ReadStored deals with that one. `out`
        // never passes `i`, which makes working in place possible.
        if (buffer[i] == '\r' && i + 1 < size && buffer[i + 1] == '\n')
            continue;
        buffer[out++] = buffer[i];
    }
    return out;
}

} // namespace

// A negative count becomes 0. The table itself is made by Init, and slot 0 is never given out: a
// count of 8 allows seven open entries.
CBigFile::CBigFile(int handleCount) : m_handleCount(handleCount > 0 ? handleCount : 0) {
    m_createdMs = timeGetTime();
}

CBigFile::~CBigFile() {
    // Comes first because closing the handles needs both the table and the file they read from.
    CloseArchive();
    Free();
    CBigFileTree::Free();
}

void CBigFile::Free() {
    m_handles.clear();
}

int CBigFile::Init(int version) {
    if (!CBigFileTree::Init(version))
        return 0;
    try {
        // Clearing before resizing drops old records, so every slot starts out empty.
        m_handles.clear();
        m_handles.resize(static_cast<std::size_t>(m_handleCount));
    } catch (const std::bad_alloc&) {
        SetError(kErrorMemory, 0);
        return 0;
    }
    return 1;
}

void CBigFile::SetTrace(FILE* file) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The file stays the caller's: it is written to here but never closed.
    m_traceFile = file;
    m_trace = file != nullptr;
}

void CBigFile::Trace(const char* event) {
    if (!m_trace || !m_traceFile)
        return;
    auto elapsed = static_cast<int>(timeGetTime() - m_createdMs);
    std::fprintf(m_traceFile, "%8d : %s\n", elapsed, event);
}

// Gives null for 0, negative or too large numbers and for empty slots. The pointer holds only
// until Close resets the slot, so callers keep the lock while they use it.
CBigFile::EntryRecord* CBigFile::Lookup(int handle) {
    if (handle < 1 || static_cast<std::size_t>(handle) >= m_handles.size())
        return nullptr;
    return m_handles[static_cast<std::size_t>(handle)].get();
}

// Records the mode only. The file is opened as "rb" and stays binary; the line end conversion is
// done by TranslateText.
int CBigFile::SetFileMode(int mode) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (mode != m_fileMode && m_file)
        std::fflush(m_file);
    m_fileMode = mode;
    return 1;
}

// ---- Opening and closing the archive ----

int CBigFile::OpenArchive(const char* path, int flags) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!path) {
        SetError(kErrorArgument, 1);
        return 0;
    }
    // Asking for the archive already open, compared without case, keeps it and its handles as they
    // are. Another path closes the old archive first, and with it every handle.
    if (m_open) {
        if (::strcasecmp(path, m_path.c_str()) == 0)
            return 1;
        CloseArchive();
    }
    if (!SetName(path))
        return 0;
    m_fileMode = kModeBinary;
    m_file = HostFopen(path, "rb");
    if (!m_file) {
        m_open = false;
        m_path.clear();
        SetError(kErrorOpen, 0);
        return 0;
    }
    // Has to come before the first read, as setvbuf may only be used on a stream that nothing has
    // touched yet.
    if (flags & kOpenUnbuffered)
        std::setvbuf(m_file, nullptr, _IONBF, 0);

    struct stat st {};
    // If fstat fails, the length is 0 and the check in ReadListing then refuses the archive.
    m_fileLength = ::fstat(::fileno(m_file), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    m_root = std::make_unique<BigFileDirectory>();
    m_current = m_root.get();
    // The header goes first because it supplies m_treeOffset, where the root listing starts.
    bool ok = ReadHeader() != 0;
    if (ok && std::fseek(m_file, static_cast<long>(m_treeOffset), SEEK_SET) != 0) {
        SetError(kErrorPosition, 1);
        ok = false;
    }
    if (ok)
        ok = ReadListing(m_root.get(), 0) != 0;
    // ReadListing moves m_current into each child and leaves it there when it fails, so it is put
    // back on the root.
    m_current = m_root.get();
    m_archivePosition = kUnknownPosition;
    if (!ok) {
        std::fclose(m_file);
        m_file = nullptr;
        // Called by its class name because this class's FreeTree is CloseArchive.
        CBigFileTree::FreeTree();
        return 0;
    }
    return 1;
}

int CBigFile::CloseArchive() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The streams work on m_file, so the handles are closed while it is still open.
    CloseHandles();
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_archivePosition = kUnknownPosition;
    // The class name matters: a plain FreeTree() would come back to CloseArchive without end.
    CBigFileTree::FreeTree();
    return 1;
}

void CBigFile::CloseHandles() {
    // Close only empties a slot and never resizes the table, so walking it by index stays valid.
    for (int h = 1; h < static_cast<int>(m_handles.size()); ++h)
        if (m_handles[static_cast<std::size_t>(h)])
            Close(h);
}

bool CBigFile::ReadWord(std::uint32_t* value) {
    std::uint8_t bytes[4];
    if (std::fread(bytes, 1, 4, m_file) != 4)
        return false;
    *value = Little32(bytes);
    return true;
}

int CBigFile::ReadHeader() {
    if (std::fseek(m_file, 0, SEEK_SET) != 0) {
        SetError(kErrorPosition, 1);
        return 0;
    }
    // The 17th byte stays zero, so the 16 bytes read can be printed as a string below.
    char header[17] = {};
    if (std::fread(header, 1, 16, m_file) != 16) {
        SetError(kErrorRead, kReadCount);
        return 0;
    }
    // Bytes 0 to 5 are the signature, compared without case, and byte 15 is the end mark; both
    // must match.
    if (::strncasecmp(header, kSignature, 6) != 0 || static_cast<unsigned char>(header[15]) != 0x1A) {
        SetError(kErrorSignature, 0);
        return 0;
    }
    // The version sits in bytes 9 to 14. A different one brings up a warning, but loading goes on.
    if (::strncasecmp(header + 9, kFormatVersion, 6) != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Current version : \n%15s\nBigfile version : \n%15s", kHeaderText,
                      header);
        MessageBoxA(nullptr, text, "BIGFILE FILE VERSION WARNING...", MB_OK);
    }
    // These four words bring the header to 32 bytes. Their order is fixed by the format, and
    // m_dataBase is later added to each entry's offset.
    if (!ReadWord(&m_directoryCount) || !ReadWord(&m_fileCount) || !ReadWord(&m_treeOffset) ||
        !ReadWord(&m_dataBase)) {
        SetError(kErrorRead, kReadCount);
        return 0;
    }
    return 1;
}

// Reads one listing from the current file position: a count, then for each entry its name length,
// name and flags. A directory's own listing follows its flags directly, hence the recursion; a
// file has size, packed size and offset there instead. The root is depth 0, and the depth limit
// keeps nested data from using up the call stack.
int CBigFile::ReadListing(BigFileDirectory* directory, int depth) {
    if (depth >= kMaxDepth) {
        SetError(kErrorStackOverflow, 0);
        return 0;
    }
    std::uint32_t count = 0;
    if (!ReadWord(&count)) {
        SetError(kErrorRead, kReadCount);
        return 0;
    }
    // A listing holds no more entries than the bytes left can hold. (The header's counts are not
    // used: they bound nothing the file does not bound already.)
    long here = std::ftell(m_file);
    std::int64_t bytesLeft = here < 0 ? 0 : m_fileLength - here;
    // Done before the reserve, so a wild count cannot ask for huge memory. A count of 100 needs at
    // least 800 bytes left; the product is taken in 64 bits and cannot overflow.
    if (static_cast<std::int64_t>(count) * kSmallestEntry > bytesLeft) {
        SetError(kErrorRead, kReadCount);
        return 0;
    }
    directory->entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        // The length must be checked before the name is read into the fixed array. At the longest,
        // 255, the zeroed array still has its last byte as terminator.
        if (!ReadWord(&length) || length > kMaxNameLength) {
            SetError(kErrorRead, kReadNameLength);
            return 0;
        }
        char name[kMaxNameLength + 1] = {};
        if (std::fread(name, 1, length, m_file) != length) {
            SetError(kErrorRead, kReadName);
            return 0;
        }
        BigFileEntry entry;
        entry.name = name;
        if (!ReadWord(&entry.flags)) {
            SetError(kErrorRead, kReadFlags);
            return 0;
        }
        if (entry.flags & kFlagDirectory) {
            entry.directory = std::make_unique<BigFileDirectory>();
            entry.directory->parent = directory;
            // Taken before the entry is moved. The directory lives on the heap, so the pointer
            // stays good when the entry goes into the vector.
            BigFileDirectory* child = entry.directory.get();
            directory->entries.push_back(std::move(entry));
            m_current = child;
            if (!ReadListing(child, depth + 1))
                return 0;
            m_current = directory;
            continue;
        }
        auto record = std::make_unique<BigFileRecord>();
        if (!ReadWord(&record->size) || !ReadWord(&record->packedSize) || !ReadWord(&record->offset)) {
            SetError(kErrorRead, kReadRecord);
            return 0;
        }
        // An entry's bytes may run past the end of the file: its size is checked against the bytes
        // there when it is opened.
        entry.record = std::move(record);
        directory->entries.push_back(std::move(entry));
    }
    // Entries of the same name and kind in one directory make the archive unusable.
    return SortEntries(directory) ? 1 : 0;
}

// ---- Entry handles ----

int CBigFile::Open(const char* path, int* handle, int mode) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!path) {
        SetError(kErrorArgument, 1);
        return 0;
    }
    if (!handle) {
        SetError(kErrorArgument, 2);
        return 0;
    }
    *handle = 0;
    // An archive that failed to open has no tree to walk.
    if (!m_open || !m_root || !m_file)
        return 0;

    std::string rest = path;
    // A drive prefix is dropped: "C:\data\a.txt" becomes "\data\a.txt", which splits into "\data\"
    // and "a.txt".
    if (rest.size() >= 2 && rest[1] == ':')
        rest.erase(0, 2);
    std::size_t lastSeparator = rest.find_last_of("\\/");
    std::string directoryPart =
        lastSeparator == std::string::npos ? std::string() : rest.substr(0, lastSeparator + 1);
    std::string name = lastSeparator == std::string::npos ? rest : rest.substr(lastSeparator + 1);

    // The walk below changes m_current, the start for relative paths. Every way out after this
    // push has its matching PopDirectory, through fail() or at the end.
    if (!PushDirectory())
        return 0;
    auto fail = [this] {
        PopDirectory();
        return 0;
    };
    // A leading separator starts the walk at the root instead of the current directory.
    if (!directoryPart.empty() && IsSeparator(directoryPart[0]))
        m_current = m_root.get();
    std::size_t at = 0;
    while (at < directoryPart.size()) {
        std::size_t next = at;
        while (next < directoryPart.size() && !IsSeparator(directoryPart[next]))
            ++next;
        // Empty parts, from a leading or doubled separator, are skipped.
        if (next > at) {
            BigFileEntry* found = FindEntry(m_current, directoryPart.substr(at, next - at), true);
            if (!found)
                return fail();
            m_current = found->directory.get();
        }
        at = next + 1;
    }
    BigFileEntry* entry = FindEntry(m_current, name, false);
    if (!entry || !entry->record)
        return fail();
    int number = 0;
    // Takes the lowest free slot. 0 can mean that none was found because it is never a handle.
    for (int h = 1; h < static_cast<int>(m_handles.size()); ++h) {
        if (!m_handles[static_cast<std::size_t>(h)]) {
            number = h;
            break;
        }
    }
    if (number == 0)
        return fail();

    auto record = std::make_unique<EntryRecord>();
    record->file = *entry->record;
    // `start` is absolute, but `end` counts from the data base. With a data base of 1000, offset
    // 200 and size 50, start is 1200 and end is 250, and Read adds the base again to get its limit
    // of 1250.
    record->start = static_cast<std::int64_t>(m_dataBase) + record->file.offset;
    record->position = record->start;
    record->end = static_cast<std::int64_t>(record->file.offset) + record->file.size;
    record->mode = mode == kModeBinary ? kModeBinary : kModeText;
    const std::int64_t bytesInFile = std::max<std::int64_t>(m_fileLength - record->start, 0);
    // A packed size of 0 marks an entry stored as it is. In a file of 5000 bytes, one starting at
    // 4900 with size 200 has only 100 bytes there and is refused.
    if (record->file.packedSize == 0 && record->file.size > bytesInFile) {
        // Readers allocate what the size says, and a read past the end would come up short.
        SetError(kErrorRead, kReadRecord);
        return fail();
    }
    if (record->file.packedSize != 0) {
        // Line ends are converted in ReadStored alone, which streams do not pass through.
        if (record->mode != kModeBinary) {
            SetError(kErrorTextMode, 0);
            return fail();
        }
        // A size its packed bytes (those the file holds) cannot decode to is refused: readers
        // allocate what the size says.
        const std::int64_t packedInFile = std::min<std::int64_t>(bytesInFile, record->file.packedSize);
        if (record->file.size > CBigFileDecoder::MaxDecodedSize(packedInFile)) {
            SetError(kErrorStream, 0);
            return fail();
        }
        m_archivePosition = kUnknownPosition;
        if (std::fseek(m_file, static_cast<long>(record->start), SEEK_SET) != 0) {
            SetError(kErrorPosition, 0);
            return fail();
        }
        record->stream.reset(new (std::nothrow) CBigFileStream);
        if (!record->stream) {
            SetError(kErrorMemory, 0);
            return fail();
        }
        if (!record->stream->Open(m_file, packedInFile)) {
            SetError(kErrorStream, 0);
            return fail();
        }
        // Remembered so that this stream can pick up its place after other handles have moved the
        // shared file.
        record->streamFilePosition = record->stream->GetFilePosition();
    }
    // The slot is filled only after all checks have passed; on a failure the record frees itself
    // and the slot stays free.
    m_handles[static_cast<std::size_t>(number)] = std::move(record);
    PopDirectory();
    m_archivePosition = kUnknownPosition;
    *handle = number;
    if (m_trace) {
        char event[512];
        std::snprintf(event, sizeof event, "Opening file [%s] in mode %d handle %d\n", path, mode, number);
        Trace(event);
    }
    return 1;
}

// Reads an uncompressed entry. The caller has already cut `size` to the entry's end and holds the
// lock.
int CBigFile::ReadStored(EntryRecord& record, std::uint8_t* buffer, std::uint32_t size,
                         std::uint32_t* delivered) {
    SetFileMode(record.mode);
    // Reading on from where the file already stands needs no seek. The position is set to unknown
    // first, so a failed seek leaves no false value behind.
    if (m_archivePosition != record.position) {
        m_archivePosition = kUnknownPosition;
        if (std::fseek(m_file, static_cast<long>(record.position), SEEK_SET) != 0) {
            SetError(kErrorPosition, 0);
            return 0;
        }
    }
    std::size_t got = std::fread(buffer, 1, size, m_file);
    std::int64_t consumed = static_cast<std::int64_t>(got);
    auto kept = static_cast<std::uint32_t>(got);
    std::int64_t filePosition = record.position + consumed;
    if (record.mode == kModeText && got > 0) {
        // A CR at the end of the chunk pairs with an LF that follows it in the entry.
        bool trailingCr = buffer[got - 1] == '\r';
        kept = TranslateText(buffer, static_cast<std::uint32_t>(got));
        std::int64_t entryEnd = m_dataBase + record.end;
        // Looks one byte ahead only if the read was full and the entry goes on, so a neighbour's
        // bytes are never taken. For "ab\r\ncd" read with size 3, "ab\r" arrives, the LF is seen,
        // and "ab\n" is delivered with four bytes consumed.
        if (trailingCr && got == size && filePosition < entryEnd) {
            int next = std::fgetc(m_file);
            // If the byte is not an LF it is not consumed, yet the file has moved past it. The two
            // positions then differ, which makes the next read seek back.
            if (next != EOF)
                ++filePosition;
            if (next == '\n') {
                buffer[kept - 1] = '\n';
                ++consumed;
            }
        }
    }
    // Counts bytes of the archive, not bytes delivered, so dropped CRs are included and Tell
    // reports them too.
    record.position += consumed;
    m_archivePosition = filePosition;
    if (std::ferror(m_file)) {
        // The error flag of a stream stays set until cleared and would make later good reads look
        // failed.
        std::clearerr(m_file);
        m_archivePosition = kUnknownPosition;
        SetError(kErrorRead, 0);
        return 0;
    }
    *delivered = kept;
    return 1;
}

int CBigFile::Read(int handle, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!buffer) {
        SetError(kErrorArgument, 1);
        return 0;
    }
    if (!bytesRead) {
        SetError(kErrorArgument, 2);
        return 0;
    }
    *bytesRead = 0;
    EntryRecord* record = Lookup(handle);
    if (!record)
        return 0;
    if (m_trace) {
        char event[64];
        std::snprintf(event, sizeof event, "Reading %d bytes of file %d", static_cast<int>(size), handle);
        Trace(event);
    }
    std::int64_t limit = static_cast<std::int64_t>(m_dataBase) + record->end;
    // Only a request beyond the end sets eof. With 10 bytes left, asking for 10 leaves it clear,
    // while asking for 20 delivers 10 and sets it. At the end, a read succeeds with 0 bytes.
    // Positions of compressed entries count decoded bytes, so the same limit serves both kinds.
    if (record->position + static_cast<std::int64_t>(size) > limit) {
        size = record->position < limit ? static_cast<std::uint32_t>(limit - record->position) : 0;
        record->eof = true;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (!record->stream)
        return ReadStored(*record, bytes, size, bytesRead);

    // The stream is about to move the shared file, so the next stored read must seek.
    m_archivePosition = kUnknownPosition;
    // Another handle may have moved the file since this stream last used it.
    if (record->stream->GetFilePosition() != record->streamFilePosition)
        record->stream->SetFilePosition(record->streamFilePosition);
    if (!record->stream->Read(bytes, size)) {
        SetError(kErrorStream, 0);
        return 0;
    }
    *bytesRead = size;
    record->position += size;
    record->streamFilePosition = record->stream->GetFilePosition();
    return 1;
}

std::uint32_t CBigFile::GetSize(int handle) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    EntryRecord* record = Lookup(handle);
    // The decoded size for a compressed entry. In text mode fewer bytes may be delivered, as each
    // CR LF shrinks to one.
    return record ? record->file.size : 0;
}

std::int64_t CBigFile::Tell(int handle) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    EntryRecord* record = Lookup(handle);
    return record ? record->position - record->start : -1;
}

int CBigFile::Seek(int handle, std::int64_t offset, int origin) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    EntryRecord* record = Lookup(handle);
    if (!record)
        return 0;
    std::int64_t size = record->file.size;
    std::int64_t target;
    switch (origin) {
    case 0:
        target = record->start + offset;
        break;
    case 1:
        target = record->position + offset;
        break;
    case 2:
        // The offset counts backwards here: 10 in an entry of 50 bytes lands on 40. An unknown
        // origin goes to the start.
        target = record->start + size - offset;
        break;
    default:
        target = record->start;
        break;
    }
    // The end itself is a valid target. Anything outside is refused and leaves the position and
    // eof as they were.
    if (target < record->start || target > record->start + size)
        return 0;
    m_archivePosition = kUnknownPosition;
    if (!record->stream) {
        // ReadStored will seek again, since the position is marked unknown; doing it here reports
        // a failure at once.
        if (std::fseek(m_file, static_cast<long>(target), SEEK_SET) != 0) {
            SetError(kErrorPosition, 0);
            return 0;
        }
    } else {
        if (record->stream->GetFilePosition() != record->streamFilePosition)
            record->stream->SetFilePosition(record->streamFilePosition);
        std::int64_t decoded = record->stream->Seek(target - record->start, 0);
        // Saved before the result is checked, because the stream may have moved even if it missed
        // the target.
        record->streamFilePosition = record->stream->GetFilePosition();
        if (decoded != target - record->start) {
            SetError(kErrorStream, 0);
            return 0;
        }
    }
    record->position = target;
    record->eof = false;
    return 1;
}

int CBigFile::IsEof(int handle) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    EntryRecord* record = Lookup(handle);
    // Saying 1 for a handle that is not open lets a loop that reads until the end stop.
    return !record || record->eof ? 1 : 0;
}

int CBigFile::Close(int handle) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    EntryRecord* record = Lookup(handle);
    if (!record)
        return 0;
    if (m_trace) {
        char event[64];
        std::snprintf(event, sizeof event, "Closing file %d ", handle);
        Trace(event);
    }
    if (record->stream) {
        record->stream->Close();
        m_archivePosition = kUnknownPosition;
    }
    // Frees the record and its stream. The number can be given out again by the next Open, so a
    // kept old handle may then mean another entry.
    m_handles[static_cast<std::size_t>(handle)].reset();
    return 1;
}
