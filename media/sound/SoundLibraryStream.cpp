// The Sound Library's streams: a looping ring refilled chunk by chunk while it plays, driven by
// position events that a poll fires when the play cursor passes them; and the mmio I/O procedure
// of files inside the archives.
//
// Threads: the poll runs on the winmm timer thread (device flags 0x40 and 0x80) or on a feeder
// thread per ring (no 0x40). It holds m_streamLock while it fires an event, and the caller's
// thread takes the lock for everything the poll shares. Ending a buffer's events kills its timer
// or waits for its feeder thread without holding the lock, so a poll in flight always finishes
// before anything it uses is freed, and none starts again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/Time.h"
#include "media/archive/BigFile.h"
#include "media/sound/SoundLibrary.h"

namespace {

// Ring geometry without the stream alternative: 32 chunks of about 1/32 s each.
constexpr int kStreamChunkCount = 32;
// Bytes of ".TBFM+" that make mmio choose the archive procedure: a dot, the code and a plus sign.
constexpr std::size_t kIOProcSuffixLength = 6;
// The detail of kSoundErrorCreateEvent when the timer or the feeder thread that polls the position
// events cannot be started (0 is an event that cannot be made).
constexpr int kPollerDetail = 1;

unsigned PointerBits(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The stream of a ring's event while that event fires.
StreamRecord* FiringStream(BufferRecord* ring) {
    if (!ring || ring->nextEvent < 0 || ring->nextEvent >= static_cast<int>(ring->events.size()))
        return nullptr;
    auto* stream = static_cast<StreamRecord*>(ring->events[static_cast<std::size_t>(ring->nextEvent)].user);
    return stream && stream->tag == kStreamRecordTag ? stream : nullptr;
}

} // namespace

// ---- Position events ---------------------------------------------------------------------------

int ComparePositionEvents(const PositionEvent& a, const PositionEvent& b) {
    return static_cast<int>(static_cast<std::int64_t>(a.position) - static_cast<std::int64_t>(b.position));
}

void CSoundLibrary::SignalStop(BufferRecord* buffer) {
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    if (buffer->stopEvent)
        SetEvent(buffer->stopEvent);
    buffer->stopRequested = true;
}

int CSoundLibrary::StartPositionEvents(BufferRecord* buffer, int count, const PositionEvent* events) {
    ClearError();
    if (!NeedsDevice() || !CheckBuffer(buffer, 1))
        return 0;
    if (count <= 0)
        return Fail(kSoundErrorBadArgument, 2);
    if (!events)
        return Fail(kSoundErrorBadArgument, 3);
    std::vector<PositionEvent> table;
    try {
        table.assign(events, events + count);
    } catch (const std::bad_alloc&) {
        return Fail(kSoundErrorOutOfTableMemory, 0);
    }
    for (PositionEvent& event : table) {
        if (!(event.kind & kEventPercent))
            continue;
        if (!buffer->owner || !buffer->owner->format)
            return Fail(kSoundErrorPercentWithoutSound, 0);
        const std::int64_t size = buffer->owner->description.dwBufferBytes;
        const std::int64_t bytes =
            size * static_cast<std::int64_t>(event.position) / 100 - buffer->owner->format->nBlockAlign;
        event.position = static_cast<DWORD>(std::clamp<std::int64_t>(bytes, 0, size ? size - 1 : 0));
        event.kind &= ~kEventBytes;
    }
    // Sorted once every position is in bytes: the poll walks the table in order.
    std::stable_sort(table.begin(), table.end(), [](const PositionEvent& a, const PositionEvent& b) {
        return ComparePositionEvents(a, b) < 0;
    });
    // Events already running on the buffer end first, so that no poller is left behind.
    bool running;
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        running = buffer->eventsActive || buffer->timerId || buffer->threadEnded;
    }
    if (running)
        StopPositionEvents(buffer);

    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!stop)
        return Fail(kSoundErrorCreateEvent, 0);
    HANDLE ended = nullptr;
    const bool polled = (m_deviceFlags & kSoundDevicePollEvents) != 0;
    if (!polled) {
        ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!ended) {
            CloseHandle(stop);
            return Fail(kSoundErrorCreateEvent, 0);
        }
    }
    // Held while the poller starts, so that its first poll finds the table and its id complete.
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    buffer->events = std::move(table);
    buffer->eventCount = count;
    buffer->nextEvent = 0;
    buffer->eventsActive = 1;
    buffer->stopEvent = stop;
    buffer->stopRequested = false;
    if (polled) {
        // Without 0x80 nothing polls: the buffer plays on and no event fires.
        if (m_deviceFlags & kSoundDeviceEventTimer) {
            buffer->timerId = timeSetEvent(m_timerPeriod, 0, &SoundTimerProc,
                                           reinterpret_cast<DWORD_PTR>(buffer), TIME_PERIODIC);
            // Without its timer a ring would loop its first bytes forever and never end.
            if (!buffer->timerId) {
                EndPositionEvents(buffer);
                return Fail(kSoundErrorCreateEvent, kPollerDetail);
            }
        }
        return 1;
    }
    buffer->threadEnded = ended;
    buffer->thread = CreateThread(nullptr, 0, &SoundFeederThread, buffer, 0, nullptr);
    if (!buffer->thread) {
        // No thread will ever say it has ended.
        CloseHandle(ended);
        buffer->threadEnded = nullptr;
        EndPositionEvents(buffer);
        return Fail(kSoundErrorCreateEvent, kPollerDetail);
    }
    return 1;
}

int CSoundLibrary::StopPositionEvents(BufferRecord* buffer) {
    if (!CheckBuffer(buffer, 1))
        return 0;
    HANDLE ended;
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        SignalStop(buffer);
        ended = buffer->threadEnded;
    }
    if (ended) {
        // The flag cannot be consumed: the feeder thread sees it at its next turn and ends.
        WaitForSingleObject(ended, INFINITE);
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        if (buffer->threadEnded == ended) {
            CloseHandle(ended);
            buffer->threadEnded = nullptr;
        }
    }
    EndPositionEvents(buffer);
    return 1;
}

void CSoundLibrary::EndPositionEvents(BufferRecord* buffer) {
    if (!buffer)
        return;
    UINT timer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        if (!buffer->eventsActive && !buffer->timerId && !buffer->stopEvent && buffer->events.empty())
            return;
        timer = buffer->timerId;
        buffer->timerId = 0;
    }
    // Waits for a poll in flight, unless this is that poll; no poll starts after it.
    if (timer)
        timeKillEvent(timer);
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    if (buffer->stopEvent) {
        CloseHandle(buffer->stopEvent);
        buffer->stopEvent = nullptr;
    }
    if (buffer->buffer)
        buffer->buffer->Stop();
    buffer->events.clear();
    buffer->eventCount = 0;
    buffer->nextEvent = 0;
    buffer->eventsActive = 0;
    buffer->flags &= ~kBufferPositionNotify;
}

void CSoundLibrary::PollPosition(BufferRecord* buffer) {
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    if (!buffer || buffer->tag != kBufferRecordTag || !buffer->eventsActive || !buffer->buffer)
        return;
    const int count = std::min(buffer->eventCount, static_cast<int>(buffer->events.size()));
    if (count <= 0 || buffer->nextEvent < 0 || buffer->nextEvent >= count)
        return;
    DWORD cursor = 0;
    if (FAILED(buffer->buffer->GetCurrentPosition(&cursor, nullptr)))
        return;
    const int index = buffer->nextEvent;
    const PositionEvent event = buffer->events[static_cast<std::size_t>(index)];
    const PositionEvent& before = buffer->events[static_cast<std::size_t>(index > 0 ? index - 1 : count - 1)];
    const std::int64_t span = static_cast<std::int64_t>(event.position) - before.position;
    const std::int64_t ahead = static_cast<std::int64_t>(event.position) - cursor;
    // Passed, or wrapped past it.
    const bool due = ahead < 0 || (ahead > span && span > 0);
    if (!due)
        return;
    if (event.callback)
        event.callback(this, buffer, event.value);
    if (!buffer->eventsActive)
        return;
    if (++buffer->nextEvent < count)
        return;
    if ((buffer->flags & kBufferLooping) && !buffer->stopRequested) {
        buffer->nextEvent = 0;
        return;
    }
    if (m_deviceFlags & kSoundDevicePollEvents)
        EndPositionEvents(buffer);
}

void SoundTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* buffer = reinterpret_cast<BufferRecord*>(user);
    if (buffer && buffer->library)
        buffer->library->PollPosition(buffer);
}

DWORD SoundFeederThread(LPVOID parameter) {
    auto* buffer = static_cast<BufferRecord*>(parameter);
    buffer->library->RunFeeder(buffer);
    return 0;
}

void CSoundLibrary::RunFeeder(BufferRecord* buffer) {
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_streamLock);
            if (buffer->stopRequested || buffer->nextEvent >= buffer->eventCount)
                break;
        }
        PollPosition(buffer);
        Sleep(m_timerPeriod);
    }
    HANDLE ended;
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        if (buffer->thread)
            CloseHandle(buffer->thread);
        buffer->thread = nullptr;
        ended = buffer->threadEnded;
    }
    // The last touch of the record: the waiting close may free it as soon as this is set.
    SetEvent(ended);
}

// ---- Refills -----------------------------------------------------------------------------------

void StreamChunkEvent(CSoundLibrary* library, BufferRecord* ring, DWORD position) {
    if (StreamRecord* stream = FiringStream(ring))
        library->RefillChunk(stream, ring, position);
}

void StreamEndEvent(CSoundLibrary* library, BufferRecord* ring, DWORD) {
    if (StreamRecord* stream = FiringStream(ring))
        library->CountEndPass(stream, ring);
}

void CSoundLibrary::RefillChunk(StreamRecord* stream, BufferRecord* ring, DWORD position) {
    if (stream->refillHook)
        stream->refillHook(this, stream, stream->user);
    const DWORD now = timeGetTime();
    const DWORD elapsed = now - stream->lastRefill;
    stream->lastRefill = now;
    // The poll fell a whole ring behind: play on from the chunk about to be refilled.
    if (elapsed > stream->ringMilliseconds)
        SetBufferPosition(ring, position);

    const DWORD chunkBytes = stream->chunkBytes;
    const DWORD start = position + 1 - chunkBytes;
    const DWORD left = stream->dataSize > stream->consumed ? stream->dataSize - stream->consumed : 0;
    const DWORD n = std::min(chunkBytes, left);
    BYTE* chunk = stream->chunk.data();
    if (n > 0 && !stream->read(chunk, n, stream->user)) {
        // Nothing is written: the ring replays what it holds until the stop ends it.
        SignalStop(ring);
        return;
    }
    if (n == chunkBytes) {
        stream->consumed += n;
    } else if (stream->flags & kStreamLoops) {
        if (stream->loopHook)
            stream->loopHook(this, stream, stream->user);
        stream->seek(stream->dataStart, 1, stream->user);
        if (!stream->read(chunk + n, chunkBytes - n, stream->user)) {
            SignalStop(ring);
            return;
        }
        stream->consumed = chunkBytes - n;
    } else {
        stream->consumed += n;
        std::memset(chunk + n, 0, chunkBytes - n);
    }
    if (!WriteBuffer(ring, start, chunkBytes, chunk))
        SignalStop(ring);
}

void CSoundLibrary::CountEndPass(StreamRecord* stream, BufferRecord* ring) {
    if (stream->flags & kStreamLoops)
        return;
    // Below 0 at the (size / ring + 1)-th pass: exactly the data size has played.
    if (--stream->ringsLeft >= 0)
        return;
    SignalStop(ring);
    ring->buffer->Stop();
    if (stream->endHook)
        stream->endHook(this, stream, stream->user);
}

// ---- Streams -----------------------------------------------------------------------------------

bool CSoundLibrary::CheckStream(StreamRecord* stream, int argument) const {
    // Only a record of this library is looked at: a freed one is never read.
    bool ours = std::any_of(m_streams.begin(), m_streams.end(),
                            [stream](const std::unique_ptr<StreamRecord>& s) { return s.get() == stream; });
    if (stream && ours && stream->tag == kStreamRecordTag)
        return true;
    Fail(kSoundErrorBadArgument, argument);
    return false;
}

int CSoundLibrary::OpenStream(const char* path, DWORD flags, StreamRecord** out, SoundOpenCallback open,
                              SoundReadCallback read, SoundSeekCallback seek, SoundCloseCallback close,
                              void* user) {
    ClearError();
    if (!path)
        return Fail(kSoundErrorBadArgument, 1);
    if (!out)
        return Fail(kSoundErrorBadArgument, 3);
    if (!open || !read || !seek || !close)
        return Fail(kSoundErrorBadArgument, 4);
    *out = nullptr;
    if (!NeedsDevice())
        return 0;
    std::unique_ptr<StreamRecord> stream(new (std::nothrow) StreamRecord);
    if (!stream)
        return Fail(kSoundErrorOutOfMemory, 0);
    DWORD size = 0, rate = 0, bits = 0, channels = 0;
    if (!open(path, &size, &rate, &bits, &channels, user))
        return Fail(kSoundErrorOpenCallback, 0);

    stream->tag = kStreamRecordTag;
    stream->dataSize = size;
    stream->flags = flags;
    stream->open = open;
    stream->read = read;
    stream->seek = seek;
    stream->close = close;
    stream->user = user;

    const std::uint64_t bytesPerSecond = static_cast<std::uint64_t>(bits / 8) * rate * channels;
    std::uint64_t chunkCount = kStreamChunkCount;
    std::uint64_t chunkBytes = ((bytesPerSecond + 31) / 32 + 3) / 4 * 4;
    if (flags & kStreamAlternative) {
        chunkCount = static_cast<std::uint64_t>(std::max(m_streamChunkCount, 0));
        chunkBytes = m_streamChunkBytes;
    }
    const std::uint64_t ringBytes = chunkCount * chunkBytes;
    // A format with no bytes, or a ring no buffer can hold, cannot stream.
    if (bytesPerSecond == 0 || ringBytes == 0 || ringBytes > DSBSIZE_MAX) {
        close(user);
        return Fail(kSoundErrorOpenCallback, 0);
    }
    stream->chunkCount = static_cast<int>(chunkCount);
    stream->chunkBytes = static_cast<DWORD>(chunkBytes);
    stream->ringMilliseconds = static_cast<DWORD>(ringBytes * 1000 / bytesPerSecond);

    if (size < ringBytes) {
        // Under one ring: loaded whole and played as a sound.
        close(user);
        auto sound = std::make_unique<SoundRecord>();
        if (!LoadSound(path, sound.get(), open, read, close, user, 0))
            return 0;
        DWORD playFlags = flags | ((flags & kStreamLoops) ? kStreamLoop : 0);
        if (!Play2D(sound.get(), playFlags)) {
            int code = GetLastError(), detail = GetLastErrorDetail();
            FreeSound(sound.get());
            return Fail(code, detail);
        }
        stream->sound = std::move(sound);
    } else if (!OpenRing(stream.get(), path, flags, size, rate, bits, channels)) {
        return 0;
    }
    *out = stream.get();
    m_streams.push_back(std::move(stream));
    return 1;
}

int CSoundLibrary::OpenRing(StreamRecord* stream, const char* path, DWORD flags, DWORD size, DWORD rate,
                            DWORD bits, DWORD channels) {
    const DWORD chunkBytes = stream->chunkBytes;
    const DWORD ringBytes = chunkBytes * static_cast<DWORD>(stream->chunkCount);
    // From here on every failure closes the file once and frees what was made.
    auto abandon = [this, stream] {
        int code = GetLastError(), detail = GetLastErrorDetail();
        if (stream->ring)
            FreeStreamRing(stream);
        stream->close(stream->user);
        stream->tag = 0;
        return Fail(code, detail);
    };

    BufferRecord* ring =
        CreateStandaloneBuffer(ringBytes, rate, bits, channels, kKind2D | kKindPositionNotify);
    if (!ring)
        return abandon();
    ring->flags |= kBufferResumesLooping | kBufferStreamRing;
    stream->ring = ring;

    std::vector<BYTE> block;
    try {
        block.resize(ringBytes);
        stream->chunk.resize(chunkBytes);
    } catch (const std::bad_alloc&) {
        Fail(kSoundErrorOutOfMemory, 0);
        return abandon();
    }
    stream->dataStart = stream->seek(0, 2, stream->user);
    if (!stream->read(block.data(), ringBytes, stream->user)) {
        Fail(kSoundErrorFirstStreamRead, 0);
        return abandon();
    }
    stream->consumed = ringBytes;

    // One event at the last byte of each chunk refills it; one at the data's end counts passes.
    const int count = stream->chunkCount;
    std::vector<PositionEvent> events(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        DWORD last = static_cast<DWORD>(i + 1) * chunkBytes - 1;
        events[static_cast<std::size_t>(i)] = {kEventBytes, last, &StreamChunkEvent, stream, last};
    }
    const DWORD frame = (bits / 8) * channels;
    DWORD end = size % ringBytes;
    for (int i = 0; i < count && frame > 0; ++i) {
        DWORD last = events[static_cast<std::size_t>(i)].position;
        // Never in a chunk event's frame: the two would compare equal to the poll.
        if (end / frame == last / frame) {
            end = (end / frame * frame + ringBytes - frame) % ringBytes;
            break;
        }
    }
    events[static_cast<std::size_t>(count)] = {kEventBytes, end, &StreamEndEvent, stream, end};
    stream->ringsLeft = static_cast<int>(size / ringBytes);

    if (!WriteBuffer(ring, 0, ringBytes, block.data()) ||
        !StartPositionEvents(ring, count + 1, events.data()))
        return abandon();
    if (flags & kStreamLoop) {
        stream->flags |= kStreamLoops;
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        ring->flags |= kBufferStreamLoops;
    }
    stream->lastRefill = timeGetTime();
    // A ring always plays looping.
    if (!StartBuffer(ring, stream->flags | kBufferLooping, 0))
        return abandon();
    DebugPrint("Streaming file %s : %x", path, PointerBits(stream));
    return 1;
}

void CSoundLibrary::FreeStreamRing(StreamRecord* stream) {
    BufferRecord* ring = stream->ring;
    // Ends the events first: no poll runs once this returns.
    StopPositionEvents(ring);
    ReleaseBuffer(ring);
    FreeBufferRecord(GetBufferIndex(ring));
    stream->ring = nullptr;
}

void CSoundLibrary::CloseStreamRecord(StreamRecord* stream) {
    if (stream->sound) {
        StopSound(stream->sound.get());
        FreeSound(stream->sound.get());
        stream->sound.reset();
    } else if (stream->ring) {
        StopBuffer(stream->ring);
        // Stopping ended the events already unless the stop failed; ending them again does nothing.
        StopPositionEvents(stream->ring);
        stream->close(stream->user);
        stream->chunk.clear();
        stream->chunk.shrink_to_fit();
        FreeStreamRing(stream);
    }
    if (stream->flags & kStreamFreeUserValue) {
        std::free(stream->user);
        stream->user = nullptr;
    }
    stream->tag = 0;
    m_streams.erase(
        std::find_if(m_streams.begin(), m_streams.end(),
                     [stream](const std::unique_ptr<StreamRecord>& s) { return s.get() == stream; }));
}

int CSoundLibrary::CloseStream(StreamRecord* stream) {
    ClearError();
    if (!NeedsDevice() || !CheckStream(stream, 1))
        return 0;
    CloseStreamRecord(stream);
    ClearError();
    return 1;
}

int CSoundLibrary::StopStream(StreamRecord* stream) {
    ClearError();
    if (!NeedsDevice() || !CheckStream(stream, 1))
        return 0;
    return stream->sound ? StopSound(stream->sound.get()) : StopBuffer(stream->ring);
}

int CSoundLibrary::PauseStream(StreamRecord* stream) {
    ClearError();
    if (!NeedsDevice() || !CheckStream(stream, 1))
        return 0;
    return stream->sound ? PauseSound(stream->sound.get()) : PauseBuffer(stream->ring);
}

int CSoundLibrary::ResumeStream(StreamRecord* stream) {
    ClearError();
    if (!NeedsDevice() || !CheckStream(stream, 1))
        return 0;
    if (stream->sound)
        return ResumeSound(stream->sound.get());
    // The time paused is no lag of the refills: a pause longer than the ring must not move the
    // cursor back at the next refill and replay what was played. Held across the resume, so that no
    // refill runs in between.
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    if (stream->ring->flags & kBufferPaused)
        stream->lastRefill = timeGetTime();
    return ResumeBuffer(stream->ring);
}

int CSoundLibrary::SetStreamVolume(StreamRecord* stream, int volume) {
    ClearError();
    if (!NeedsDevice() || !CheckStream(stream, 1))
        return 0;
    return stream->sound ? SetSoundVolume(stream->sound.get(), volume)
                         : SetBufferVolume(stream->ring, volume);
}

int CSoundLibrary::SetStreamPan(StreamRecord* stream, int pan) {
    ClearError();
    if (!NeedsDevice() || !CheckStream(stream, 1))
        return 0;
    return stream->sound ? SetSoundPan(stream->sound.get(), pan) : SetBufferPan(stream->ring, pan);
}

int CSoundLibrary::IsStreamPlaying(StreamRecord* stream) {
    ClearError();
    if (!NeedsDevice() || !CheckStream(stream, 1))
        return 0;
    return stream->sound ? IsSoundPlaying(stream->sound.get()) : IsBufferPlaying(stream->ring);
}

// ---- The archive I/O procedure -----------------------------------------------------------------

int CSoundLibrary::InstallArchiveIOProc() {
    ClearError();
    if (!mmioInstallIOProcA(kArchiveIOProcCode, &ArchiveIOProc, MMIO_INSTALLPROC))
        return Fail(kSoundErrorIOProcedure, 1);
    m_ioProcInstalled = true;
    return 1;
}

int CSoundLibrary::RemoveArchiveIOProc() {
    ClearError();
    if (!mmioInstallIOProcA(kArchiveIOProcCode, &ArchiveIOProc, MMIO_REMOVEPROC))
        return Fail(kSoundErrorIOProcedure, 0);
    m_ioProcInstalled = false;
    return 1;
}

namespace {

// "dir\name.TBFM+wav" names "dir\name.wav": the extension loses its first six characters.
bool ArchivePathOf(const char* name, std::string* path) {
    std::string full = name;
    std::size_t drive = full.size() >= 2 && full[1] == ':' ? 2 : 0;
    std::size_t separator = full.find_last_of("\\/");
    std::size_t stem = separator == std::string::npos || separator < drive ? drive : separator + 1;
    std::size_t dot = full.find_last_of('.');
    if (dot == std::string::npos || dot < stem)
        return false;
    std::string extension = full.substr(dot);
    if (extension.size() < kIOProcSuffixLength)
        return false;
    std::string rest = extension.substr(kIOProcSuffixLength);
    *path = full.substr(0, dot);
    if (!rest.empty())
        *path += (rest[0] == '.' ? "" : ".") + rest;
    return true;
}

} // namespace

LRESULT ArchiveIOProc(LPSTR info, UINT message, LPARAM param1, LPARAM param2) {
    auto* mmio = reinterpret_cast<MMIOINFO*>(info);
    if (!mmio)
        return -1;
    auto* archive = reinterpret_cast<CBigFile*>(mmio->adwInfo[1]);
    const int handle = static_cast<int>(mmio->adwInfo[0]);
    auto track = [&] {
        std::int64_t at = archive->Tell(handle);
        if (at >= 0)
            mmio->lDiskOffset = static_cast<LONG>(at);
    };
    switch (message) {
    case MMIOM_OPEN: {
        std::string path;
        const char* name = reinterpret_cast<const char*>(param1);
        int opened = 0;
        if (!archive || !name || !ArchivePathOf(name, &path) ||
            !archive->Open(path.c_str(), &opened, CBigFile::kModeBinary))
            return MMIOERR_CANNOTOPEN;
        mmio->adwInfo[0] = static_cast<DWORD_PTR>(opened);
        mmio->lDiskOffset = 0;
        return 0;
    }
    case MMIOM_READ: {
        if (!archive || param2 < 0)
            return -1;
        std::uint32_t got = 0;
        if (!archive->Read(handle, reinterpret_cast<void*>(param1), static_cast<std::uint32_t>(param2), &got))
            return -1;
        track();
        // Fewer bytes than asked at the end of the entry; 0 once nothing is left.
        return static_cast<LRESULT>(got);
    }
    case MMIOM_SEEK: {
        if (!archive || param2 < 0 || param2 > 2)
            return -1;
        if (!archive->Seek(handle, param1, static_cast<int>(param2)))
            return -1;
        track();
        return static_cast<LRESULT>(archive->Tell(handle));
    }
    case MMIOM_CLOSE: {
        if (!archive)
            return 1;
        int closed = archive->Close(handle);
        mmio->adwInfo[0] = 0;
        return closed ? 0 : 1;
    }
    default:
        return -1;
    }
}
