/*
 * Implements DirectSound objects and buffers on a software mixer. A secondary buffer wraps one
 * mixer voice, and one audio output plays the voices of the whole process. Calls that read or
 * change playback first catch up with the output under the mix lock, so a change applies only from
 * the present moment on. Where locks nest, outputLock or gBuffersLock is taken first and the mix
 * lock second. A separate test state supplies the device list, hardware counts and forced
 * failures, and records property set writes.
 */
#include "host/DirectSound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "host/ComObject.h"
#include "host/DirectSoundMixer.h"
#include "host/Process.h"
#include "host/backend/headless/Audio.h"
#include "host/backend/sdl/Audio.h"

namespace {

// The primary buffer's size as GetCaps reports it: a tenth of a second of the mix.
constexpr DWORD kPrimaryBytes = kHostMixRate / 10 * kHostMixChannels * 2;
constexpr const char* kPrimaryDeviceName = "Primary Sound Driver";

// ---- Test control -----------------------------------------------------------------------------

struct CTestState {
    // Guards the other fields. It is not recursive, so TakeFailure, which takes it too, has to be
    // called before a method locks it itself.
    std::mutex lock;
    // Empty means the built-in primary device, see CurrentDevices.
    std::vector<HostSoundDevice> devices;
    DWORD hardwareAll = 0;
    DWORD hardwareStreaming = 0;
    bool propertySets = false;
    // For each call, the result to return and how many more times to return it.
    std::map<HostSoundCall, std::pair<HRESULT, int>> failures;
    std::vector<HostPropertySetWrite> writes;
};

CTestState& TestState() {
    // Allocated once and not freed, so sound calls made while static objects are destroyed still
    // find it.
    static auto* state = new CTestState();
    return *state;
}

// The failure a test asked for on this call, or S_OK.
HRESULT TakeFailure(HostSoundCall call) {
    // S_OK is zero, so callers can test the result directly and go on when no failure is set. With
    // a count of 2, the first call leaves 1, the second reaches 0 and erases the entry, and the
    // third succeeds.
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.failures.find(call);
    if (it == state.failures.end())
        return S_OK;
    // Copied out before the erase below invalidates the iterator.
    HRESULT result = it->second.first;
    if (--it->second.second <= 0)
        state.failures.erase(it);
    return result;
}

// Returns a copy, so callers use the list without holding the test lock. It has at least one
// entry, which DirectSoundCreate relies on for its default device.
std::vector<HostSoundDevice> CurrentDevices() {
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.devices.empty())
        return state.devices;
    HostSoundDevice primary;
    primary.description = kPrimaryDeviceName;
    return {primary};
}

bool PropertySetsAvailable() {
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.propertySets;
}

// The derived fields must agree with the basic ones: 16-bit stereo at 22050 Hz needs a block align
// of 2 * 16 / 8 = 4 and 22050 * 4 = 88200 bytes a second. Passing this check also means that the
// block align is not zero, and the buffer code divides by it.
bool IsValidPcm(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (format.nChannels != 1 && format.nChannels != 2)
        return false;
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)
        return false;
    if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX)
        return false;
    if (format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8)
        return false;
    return format.nAvgBytesPerSec == format.nSamplesPerSec * format.nBlockAlign;
}

// ---- The device ------------------------------------------------------------------------------

class CSoundBuffer;

// The process's one sound output. Every DirectSound object's buffers are voices of one mixer that
// one output plays, so that a cinematic's sound plays beside the game's even where the driver offers
// a single device. The output opens at the first buffer of any object and closes when the last object
// goes. Never destroyed: objects may be released, and SDL's audio thread may still mix, while static
// destructors run at exit.
struct CProcessSound : CHostMixSource {
    // Taken before `lock`; guards the object count and the opening and closing of the output, so
    // that a new output never opens while the old one is closing.
    std::mutex outputLock;
    // Counts DirectSound objects, not buffers. A buffer that outlives its object does not keep the
    // output open.
    int objects = 0;
    // Changed with both locks held; used with `lock` held.
    std::unique_ptr<IHostAudioOutput> output;
};

CProcessSound& ProcessSound() {
    static auto* sound = new CProcessSound();
    return *sound;
}

// What one DirectSound object and its buffers share. The process's lock guards it.
struct CDeviceCore {
    // The object is counted here and uncounted in Release, not in a destructor, because surviving
    // buffers can keep this core alive long after the object has gone.
    CDeviceCore() : process(ProcessSound()), lock(process.lock), mixer(process.mixer) {
        std::lock_guard<std::mutex> once(process.outputLock);
        ++process.objects;
    }

    // Renders what the output has played since the last call; the lock is held.
    void CatchUp() {
        // There is no output before the first buffer or after the last object, and then there is
        // nothing to render.
        if (process.output)
            process.output->CatchUp();
    }

    // Opens the process's output, at the first buffer of the first object. Only the object's own
    // calls come here, while it lives. A buffer's calls, Play among them, never open the output: a
    // buffer that outlives its object, out of the mix since, plays into nothing and leaves open no
    // output that no object would be left to close.
    void EnsureOutput() {
        // Held for the whole opening, so two threads cannot both open an output. The mix lock is
        // held only to look at the pointer and later to store it. Callers must not hold the mix
        // lock, since outputLock comes first.
        std::lock_guard<std::mutex> once(process.outputLock);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (process.output)
                return;
        }
        std::unique_ptr<IHostAudioOutput> opened;
        if (HostGetBackend() == HostBackend::Sdl)
            opened = HostOpenSdlAudio(process);
        // Covers the headless backend and also an SDL output that could not be opened, so buffers
        // still have an output to run against.
        if (!opened)
            opened = HostOpenHeadlessAudio(process);
        std::lock_guard<std::mutex> guard(lock);
        process.output = std::move(opened);
    }

    // The buffer joins the mix, unless its object is gone; the lock is held.
    void AddVoice(CHostVoice* voice) {
        if (released)
            return;
        voices.push_back(voice);
        mixer.Add(voice);
    }
    // The lock is held.
    void RemoveVoice(CHostVoice* voice) {
        // Also runs for a voice that Release has already taken out, when its buffer is destroyed
        // later. Nothing is found in the list then, and the mixer is asked to remove the voice a
        // second time.
        voices.erase(std::remove(voices.begin(), voices.end(), voice), voices.end());
        mixer.Remove(voice);
    }

    // The DirectSound object is gone: its buffers leave the mix, and the output closes with the
    // last object.
    void Release() {
        std::lock_guard<std::mutex> once(process.outputLock);
        // Declared outside the inner block so that the output outlives the mix lock and is
        // destroyed only after it is let go.
        std::unique_ptr<IHostAudioOutput> closing;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Renders what is due while the voices are still in the mix; otherwise their last
            // stretch would be lost.
            CatchUp();
            released = true;
            for (CHostVoice* voice : voices)
                mixer.Remove(voice);
            voices.clear();
            // With two objects alive the count falls to 1 and the output plays on for the other
            // one.
            if (--process.objects == 0)
                closing = std::move(process.output);
        }
        // Outside the mix lock: an SDL output waits for its callback, which takes it.
        closing.reset();
    }

    // These three refer to the process-wide sound, which is not destroyed, so they stay valid
    // however long a buffer keeps the core.
    CProcessSound& process;
    std::mutex& lock;
    CHostSoundMixer& mixer;

    // Guarded by `lock`.
    DWORD cooperativeLevel = 0;
    // The format reported until SetFormat replaces it: 22050 frames of 4 bytes make 88200 bytes a
    // second.
    WAVEFORMATEX primaryFormat = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    bool primaryPlaying = false;
    // Not a counted reference. The primary buffer's destructor clears it.
    CSoundBuffer* primary = nullptr;
    bool released = false;
    // This object's buffers in the mix.
    std::vector<CHostVoice*> voices;
};

// Guards the set of live buffers. HostLoseSoundBuffers takes the device lock while holding this
// one, so the reverse order could deadlock. A buffer must therefore not be constructed with the
// device lock held, as the constructor takes this lock.
std::mutex gBuffersLock;
std::set<CSoundBuffer*>& LiveBuffers() {
    static auto* buffers = new std::set<CSoundBuffer*>();
    return *buffers;
}

// A secondary buffer is one voice with its own or shared sample data. A primary buffer has no data
// and does not enter the mix; its format and playing state live in the core. Holding the core by
// shared pointer lets a buffer be used after its DirectSound object is gone, though it is no
// longer heard.
class CSoundBuffer final : public CHostComObject<IDirectSoundBuffer> {
public:
    // Registers nothing: the creator calls Attach with the device's lock held.
    CSoundBuffer(std::shared_ptr<CDeviceCore> core, bool primary, DWORD flags, const WAVEFORMATEX& format,
                 std::shared_ptr<std::vector<BYTE>> data)
        : m_core(std::move(core)), m_primary(primary), m_flags(flags), m_format(format) {
        m_voice.data = std::move(data);
        m_voice.channels = format.nChannels;
        m_voice.bitsPerSample = format.wBitsPerSample;
        m_voice.blockAlign = format.nBlockAlign;
        m_voice.frequency = format.nSamplesPerSec;
        // A primary buffer passes no data. The division drops an incomplete last frame: 1002 bytes
        // at 4 bytes a frame give 250 frames.
        if (m_voice.data)
            m_voice.frames = static_cast<DWORD>(m_voice.data->size() / format.nBlockAlign);
        m_voice.UpdateGains();
        std::lock_guard<std::mutex> guard(gBuffersLock);
        LiveBuffers().insert(this);
    }

    ~CSoundBuffer() override {
        {
            std::lock_guard<std::mutex> guard(gBuffersLock);
            LiveBuffers().erase(this);
        }
        std::lock_guard<std::mutex> guard(m_core->lock);
        if (m_primary) {
            // A primary that lost the race in CreatePrimary was not attached, and its destruction
            // must not clear the pointer to the one that won.
            if (m_core->primary == this)
                m_core->primary = nullptr;
        } else {
            // Done under the device lock, so the mixer cannot be reading the voice while it goes
            // away.
            m_core->RemoveVoice(&m_voice);
        }
    }

    // Kept apart from the constructor, which takes gBuffersLock and so cannot run under the device
    // lock that this call needs. The core and the mixer receive plain pointers, not references
    // that keep the buffer alive.
    void Attach() {
        if (m_primary)
            m_core->primary = this;
        else
            m_core->AddVoice(&m_voice);
    }

    // A new buffer over the same data, not yet attached; the device lock is not held.
    CSoundBuffer* Duplicate() {
        std::shared_ptr<std::vector<BYTE>> data;
        CHostVoice settings;
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            data = m_voice.data;
            // A snapshot taken under the lock, from which only volume, pan and frequency are
            // carried over. The play position and playing state are not. Because the sample data
            // is shared, bytes written through one buffer are heard in the other.
            settings = m_voice;
        }
        auto* copy = new CSoundBuffer(m_core, false, m_flags, m_format, std::move(data));
        copy->m_voice.volume = settings.volume;
        copy->m_voice.pan = settings.pan;
        copy->m_voice.frequency = settings.frequency;
        copy->m_voice.UpdateGains();
        return copy;
    }

    const std::shared_ptr<CDeviceCore>& Core() const { return m_core; }
    bool IsPrimary() const { return m_primary; }
    DWORD Flags() const { return m_flags; }

    // The device lock guards the 3D parameters.
    DS3DLISTENER listener{};
    // Used by C3DBuffer on a secondary buffer, as the listener above is by CListener on the
    // primary. The values are kept for reading back and are not passed on to the voice.
    HostSoundVector position{};
    float minimumDistance = 1.0f;
    float maximumDistance = 1.0e9f;

    // Stops the voice and makes Lock and Play fail until Restore. The sample data stays as it was.
    // The caller holds gBuffersLock, which comes before the device lock.
    void MarkLost() {
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        m_lost = true;
        m_voice.playing = false;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override;

    HRESULT GetCaps(DSBCAPS* caps) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::BufferCaps))
            return failure;
        if (!caps || caps->dwSize != sizeof(DSBCAPS))
            return DSERR_INVALIDPARAM;
        caps->dwFlags = m_primary ? m_flags : (m_flags | DSBCAPS_LOCSOFTWARE);
        // A primary buffer has no sample data to measure, so it reports the fixed size.
        caps->dwBufferBytes = m_primary ? kPrimaryBytes : static_cast<DWORD>(m_voice.data->size());
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }

    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::GetCurrentPosition))
            return failure;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        DWORD cursor;
        // The primary's cursor comes from the frames the shared mixer has rendered, wrapped at the
        // reported size. With a 22050 Hz stereo mix the size is 8820 bytes, so 2300 frames of 4
        // bytes give 9200 % 8820 = 380.
        if (m_primary)
            cursor = static_cast<DWORD>(m_core->mixer.FramesRendered() * m_core->primaryFormat.nBlockAlign %
                                        kPrimaryBytes);
        else
            cursor = m_voice.position * m_voice.blockAlign;
        // Everything from the play cursor on is still to be read, so writing may start there.
        if (playCursor)
            *playCursor = cursor;
        if (writeCursor)
            *writeCursor = cursor;
        return DS_OK;
    }

    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override {
        // Without a format pointer the call is a size query, and then sizeWritten is required.
        if (!format) {
            if (!sizeWritten)
                return DSERR_INVALIDPARAM;
            *sizeWritten = sizeof(WAVEFORMATEX);
            return DS_OK;
        }
        if (sizeAllocated < sizeof(WAVEFORMATEX))
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        *format = m_primary ? m_core->primaryFormat : m_format;
        if (sizeWritten)
            *sizeWritten = sizeof(WAVEFORMATEX);
        return DS_OK;
    }

    HRESULT GetVolume(LONG* volume) override {
        if (!volume)
            return DSERR_INVALIDPARAM;
        // The control flags are fixed at creation. Without the matching one the call fails, even
        // though the voice does hold a volume.
        if (!(m_flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(m_core->lock);
        *volume = m_voice.volume;
        return DS_OK;
    }

    HRESULT GetPan(LONG* pan) override {
        if (!pan)
            return DSERR_INVALIDPARAM;
        if (!(m_flags & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(m_core->lock);
        *pan = m_voice.pan;
        return DS_OK;
    }

    HRESULT GetFrequency(DWORD* frequency) override {
        if (!frequency)
            return DSERR_INVALIDPARAM;
        if (!(m_flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(m_core->lock);
        *frequency = m_voice.frequency;
        return DS_OK;
    }

    HRESULT GetStatus(DWORD* status) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::GetStatus))
            return failure;
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        // Read after catching up, so the answer reflects what the output has played so far.
        bool playing = m_primary ? m_core->primaryPlaying : m_voice.playing;
        // Play accepts the primary only with the looping flag, so a playing primary is by
        // definition looping.
        bool looping = m_primary || m_voice.looping;
        *status = 0;
        if (playing)
            *status |= DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
        if (m_lost)
            *status |= DSBSTATUS_BUFFERLOST;
        return DS_OK;
    }

    // Hands out one or two portions of a ring buffer. Locking 300 bytes at offset 900 of a
    // 1000-byte buffer gives 100 bytes up to the end and 200 from the start. Several locks may be
    // open at once, each with its own staging copy.
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                 DWORD flags) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::Lock))
            return failure;
        if (m_primary)
            return DSERR_PRIOLEVELNEEDED;
        if (!part1 || !bytes1)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        if (m_lost)
            return DSERR_BUFFERLOST;
        std::vector<BYTE>& data = *m_voice.data;
        const DWORD size = static_cast<DWORD>(data.size());
        // Replaces the caller's offset with the play position in bytes, which CatchUp has just
        // brought up to date.
        if (flags & DSBLOCK_FROMWRITECURSOR)
            offset = m_voice.position * m_voice.blockAlign;
        // Changes only the length, not the offset. From offset 900 of 1000 bytes the portions are
        // 100 and 900 bytes.
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = size;
        if (offset >= size || bytes == 0 || bytes > size)
            return DSERR_INVALIDPARAM;
        DWORD first = std::min(bytes, size - offset);
        // Without a place for the second portion the lock ends at the end of the buffer.
        DWORD second = part2 ? bytes - first : 0;
        // The caller writes into a copy that Unlock puts back under the lock, so the mixer never
        // reads bytes while they are being written.
        CPendingLock& pending = m_locks.emplace_back();
        pending.offset = offset;
        pending.first = first;
        pending.second = second;
        // Starts with the bytes now in the buffer, so whatever the caller leaves untouched is
        // written back unchanged.
        pending.staging.assign(data.begin() + offset, data.begin() + offset + first);
        pending.staging.insert(pending.staging.end(), data.begin(), data.begin() + second);
        *part1 = pending.staging.data();
        *bytes1 = first;
        if (part2)
            *part2 = second ? pending.staging.data() + first : nullptr;
        if (bytes2)
            *bytes2 = second;
        return DS_OK;
    }

    // Copies the staged bytes into the sample data and ends the lock. There is no check for a lost
    // buffer here, so a lock taken before the loss can still be completed.
    HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::Unlock))
            return failure;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        // The staging address given out as part1 is what identifies the lock.
        auto it = m_locks.begin();
        while (it != m_locks.end() && static_cast<void*>(it->staging.data()) != part1)
            ++it;
        // A primary buffer has no pending locks, so it leaves here, before its missing sample data
        // would be used.
        if (it == m_locks.end() || !part1)
            return DSERR_INVALIDPARAM;
        // A second portion must be the very pointer that Lock gave out. On this error the lock
        // stays pending, and Unlock can be called again.
        if (part2 && bytes2 && (it->second == 0 || part2 != it->staging.data() + it->first))
            return DSERR_INVALIDPARAM;
        std::vector<BYTE>& data = *m_voice.data;
        // Lengths beyond the locked portions are cut to them, and shorter ones write only that
        // much. The second portion goes to the start of the buffer.
        std::memcpy(data.data() + it->offset, it->staging.data(), std::min(bytes1, it->first));
        if (part2)
            std::memcpy(data.data(), it->staging.data() + it->first, std::min(bytes2, it->second));
        m_locks.erase(it);
        return DS_OK;
    }

    HRESULT Play(DWORD reserved, DWORD, DWORD flags) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::Play))
            return failure;
        if (reserved != 0)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        // Time that passed before this call is rendered first, so the sound does not start in the
        // past.
        m_core->CatchUp();
        if (m_lost)
            return DSERR_BUFFERLOST;
        if (m_primary) {
            if (!(flags & DSBPLAY_LOOPING))
                return DSERR_INVALIDPARAM;
            m_core->primaryPlaying = true;
            return DS_OK;
        }
        // The position is left alone: a stopped sound resumes where it was, and Play on a sounding
        // buffer changes only whether it loops.
        m_voice.playing = true;
        m_voice.looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD position) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::SetCurrentPosition))
            return failure;
        if (m_primary)
            return DSERR_INVALIDCALL;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        if (position >= m_voice.data->size())
            return DSERR_INVALIDPARAM;
        // Rounds down to a whole frame: byte 10 at 4 bytes a frame is frame 2.
        DWORD frame = position / m_voice.blockAlign;
        // A position inside an incomplete last frame passes the size check above. With 1002 bytes,
        // position 1001 gives frame 250, but the last frame is 249.
        m_voice.position = m_voice.frames ? std::min(frame, m_voice.frames - 1) : 0;
        // Drops the part of a frame left over from earlier playback, so the sound starts exactly
        // on the chosen frame.
        m_voice.fraction = 0;
        return DS_OK;
    }

    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::SetFormat))
            return failure;
        if (!m_primary)
            return DSERR_INVALIDCALL;
        if (!format)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        // Needs at least the priority level, set beforehand through SetCooperativeLevel on the
        // DirectSound object.
        if (m_core->cooperativeLevel < DSSCL_PRIORITY)
            return DSERR_PRIOLEVELNEEDED;
        if (!IsValidPcm(*format))
            return DSERR_BADFORMAT;
        // The mix stays 22050 Hz 16-bit stereo; the format is kept for GetFormat.
        m_core->primaryFormat = *format;
        return DS_OK;
    }

    HRESULT SetVolume(LONG volume) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::SetVolume))
            return failure;
        if (!(m_flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        // What has been played up to now is mixed with the old volume; the new one applies from
        // here on.
        m_core->CatchUp();
        m_voice.volume = volume;
        m_voice.UpdateGains();
        return DS_OK;
    }

    HRESULT SetPan(LONG pan) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::SetPan))
            return failure;
        if (!(m_flags & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        m_voice.pan = pan;
        m_voice.UpdateGains();
        return DS_OK;
    }

    HRESULT SetFrequency(DWORD frequency) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::SetFrequency))
            return failure;
        if (!(m_flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        // Replaced before the range check, so that the special value is accepted. A duplicate
        // returns to the same rate, since it takes over the format of its source.
        if (frequency == DSBFREQUENCY_ORIGINAL)
            frequency = m_format.nSamplesPerSec;
        if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        m_voice.frequency = frequency;
        return DS_OK;
    }

    HRESULT Stop() override {
        if (HRESULT failure = TakeFailure(HostSoundCall::Stop))
            return failure;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->CatchUp();
        // Only the playing state is cleared. The position stays, so a later Play goes on from
        // there.
        if (m_primary)
            m_core->primaryPlaying = false;
        else
            m_voice.playing = false;
        return DS_OK;
    }

    HRESULT Restore() override {
        if (HRESULT failure = TakeFailure(HostSoundCall::Restore))
            return failure;
        std::lock_guard<std::mutex> guard(m_core->lock);
        // The sample data survived the loss, so nothing needs reloading. Playback does not resume
        // by itself, and restoring a buffer that was not lost succeeds as well.
        m_lost = false;
        return DS_OK;
    }

private:
    // The staging bytes hold the first portion followed directly by the second. The offset belongs
    // to the first portion; the second begins at byte 0 of the buffer.
    struct CPendingLock {
        std::vector<BYTE> staging;
        DWORD offset = 0;
        DWORD first = 0;
        DWORD second = 0;
    };

    std::shared_ptr<CDeviceCore> m_core;
    // This flag, the creation flags and the format do not change after construction, so methods
    // read them without the lock.
    const bool m_primary;
    const DWORD m_flags;
    const WAVEFORMATEX m_format;
    // The mixer holds this voice's address from Attach until RemoveVoice, so it must stay in place
    // for that time. After Attach, it is changed only with the device lock held.
    CHostVoice m_voice;
    bool m_lost = false;
    // A list, because adding or removing one lock leaves the others where they are, and their
    // staging pointers are in the caller's hands.
    std::list<CPendingLock> m_locks;
};

// Keeps its buffer alive while it lives.
template <class Interface>
class CBufferPart : public CHostComObject<Interface> {
public:
    explicit CBufferPart(CSoundBuffer* buffer) : m_buffer(buffer) { m_buffer->AddRef(); }
    ~CBufferPart() override { m_buffer->Release(); }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Forwarded, so a part offers the same interfaces as its buffer. Asking for a 3D interface
        // again makes a new part over the same stored values.
        return m_buffer->QueryInterface(iid, object);
    }

protected:
    CSoundBuffer* m_buffer;
    // The device lock, the same one the buffer's own methods take.
    std::mutex& Lock() { return m_buffer->Core()->lock; }
};

// Stores and returns the listener parameters as one block. The second argument of SetAllParameters
// is ignored, so new values can be read back at once.
class CListener final : public CBufferPart<IDirectSound3DListener> {
public:
    using CBufferPart::CBufferPart;

    HRESULT GetAllParameters(DS3DLISTENER* parameters) override {
        if (!parameters || parameters->dwSize != sizeof(DS3DLISTENER))
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(Lock());
        *parameters = m_buffer->listener;
        return DS_OK;
    }

    HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::ListenerParameters))
            return failure;
        if (!parameters || parameters->dwSize != sizeof(DS3DLISTENER))
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(Lock());
        m_buffer->listener = *parameters;
        return DS_OK;
    }
};

// Position and distances live in the buffer rather than here, so two parts made from one buffer
// see the same values. Distances are stored without a range check, and the last argument of the
// setters is ignored.
class C3DBuffer final : public CBufferPart<IDirectSound3DBuffer> {
public:
    using CBufferPart::CBufferPart;

    HRESULT GetPosition(HostSoundVector* position) override {
        if (!position)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(Lock());
        *position = m_buffer->position;
        return DS_OK;
    }
    HRESULT SetPosition(float x, float y, float z, DWORD) override {
        std::lock_guard<std::mutex> guard(Lock());
        m_buffer->position = {x, y, z};
        return DS_OK;
    }
    HRESULT SetMinDistance(float distance, DWORD) override {
        std::lock_guard<std::mutex> guard(Lock());
        m_buffer->minimumDistance = distance;
        return DS_OK;
    }
    HRESULT SetMaxDistance(float distance, DWORD) override {
        std::lock_guard<std::mutex> guard(Lock());
        m_buffer->maximumDistance = distance;
        return DS_OK;
    }
};

bool IsReverbSet(REFGUID set) {
    return set == DSPROPSETID_EAX_ReverbProperties || set == DSPROPSETID_EAXBUFFER_ReverbProperties;
}

class CPropertySet final : public CBufferPart<IKsPropertySet> {
public:
    using CBufferPart::CBufferPart;

    HRESULT Get(REFGUID, ULONG, void*, ULONG, void*, ULONG, ULONG*) override { return DSERR_UNSUPPORTED; }

    HRESULT Set(REFGUID set, ULONG id, void*, ULONG, void* data, ULONG dataLength) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::PropertySet))
            return failure;
        if (!IsReverbSet(set))
            return DSERR_UNSUPPORTED;
        // A write without data is allowed when its length is zero; it is recorded with an empty
        // byte list.
        if (!data && dataLength)
            return DSERR_INVALIDPARAM;
        HostPropertySetWrite write{set, id, {}};
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // The bytes are copied, since the caller's memory need not outlast the call. The record
        // can be read through HostSoundPropertySetWrites.
        write.data.assign(bytes, bytes + dataLength);
        CTestState& state = TestState();
        std::lock_guard<std::mutex> guard(state.lock);
        state.writes.push_back(std::move(write));
        return DS_OK;
    }

    HRESULT QuerySupport(REFGUID set, ULONG, ULONG* support) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::PropertySet))
            return failure;
        if (!support)
            return DSERR_INVALIDPARAM;
        if (!IsReverbSet(set))
            return DSERR_UNSUPPORTED;
        *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return DS_OK;
    }
};

HRESULT CSoundBuffer::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (HRESULT failure = TakeFailure(HostSoundCall::QueryInterface))
        return failure;
    if (iid == IID_IDirectSoundBuffer) {
        AddRef();
        *object = static_cast<IDirectSoundBuffer*>(this);
        return DS_OK;
    }
    // The 3D interfaces depend on the flag given at creation: the listener comes only from a
    // primary buffer, positions and property sets only from a secondary one. Each request creates
    // a part that holds its own reference to the buffer.
    bool is3D = (m_flags & DSBCAPS_CTRL3D) != 0;
    if (iid == IID_IDirectSound3DListener && m_primary && is3D) {
        *object = static_cast<IDirectSound3DListener*>(new CListener(this));
        return DS_OK;
    }
    if (iid == IID_IDirectSound3DBuffer && !m_primary && is3D) {
        *object = static_cast<IDirectSound3DBuffer*>(new C3DBuffer(this));
        return DS_OK;
    }
    if (iid == IID_IKsPropertySet && !m_primary && is3D && PropertySetsAvailable()) {
        *object = static_cast<IKsPropertySet*>(new CPropertySet(this));
        return DS_OK;
    }
    return DSERR_NOINTERFACE;
}

class CDirectSound final : public CHostComObject<IDirectSound> {
public:
    CDirectSound() : m_core(std::make_shared<CDeviceCore>()) {}
    // Takes this object's buffers out of the mix. The core itself lives on while buffers still
    // refer to it.
    ~CDirectSound() override { m_core->Release(); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return DSERR_INVALIDPARAM;
        *object = nullptr;
        if (iid != IID_IDirectSound)
            return DSERR_NOINTERFACE;
        AddRef();
        *object = static_cast<IDirectSound*>(this);
        return DS_OK;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              void* outer) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::CreateSoundBuffer))
            return failure;
        if (!description || !buffer)
            return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer)
            return DSERR_NOAGGREGATION;
        if (description->dwSize != sizeof(DSBUFFERDESC))
            return DSERR_INVALIDPARAM;
        const DWORD flags = description->dwFlags;
        if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE))
            return DSERR_INVALIDPARAM;
        // Branches off before the format checks, since a primary buffer must come without a
        // format.
        if (flags & DSBCAPS_PRIMARYBUFFER)
            return CreatePrimary(*description, buffer);
        const WAVEFORMATEX* format = description->lpwfxFormat;
        if (!format)
            return DSERR_INVALIDPARAM;
        if (!IsValidPcm(*format))
            return DSERR_BADFORMAT;
        if (description->dwBufferBytes < DSBSIZE_MIN || description->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        // 3D positioning needs a single channel.
        if ((flags & DSBCAPS_CTRL3D) && format->nChannels != 1)
            return DSERR_INVALIDPARAM;
        std::shared_ptr<std::vector<BYTE>> data;
        try {
            // Silence is the middle value 0x80 for unsigned 8-bit samples and 0 for signed 16-bit
            // ones.
            BYTE silence = format->wBitsPerSample == 8 ? 0x80 : 0;
            data = std::make_shared<std::vector<BYTE>>(description->dwBufferBytes, silence);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        // Comes after the checks, so a refused request opens no output. It takes outputLock and
        // therefore must run before the device lock below.
        m_core->EnsureOutput();
        auto* created = new CSoundBuffer(m_core, false, flags, *format, std::move(data));
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            m_core->CatchUp();
            created->Attach();
        }
        *buffer = created;
        return DS_OK;
    }

    HRESULT GetCaps(DSCAPS* caps) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::DeviceCaps))
            return failure;
        if (!caps || caps->dwSize != sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        // Clears the size field as well, so it has to be set again.
        std::memset(caps, 0, sizeof(DSCAPS));
        caps->dwSize = sizeof(DSCAPS);
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_EMULDRIVER | DSCAPS_SECONDARYMONO |
                        DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        // The hardware counts are whatever a test has set, and zero otherwise. Free equals maximum
        // because no buffer takes up a hardware slot.
        CTestState& state = TestState();
        std::lock_guard<std::mutex> guard(state.lock);
        caps->dwMaxHwMixingAllBuffers = state.hardwareAll;
        caps->dwMaxHwMixingStaticBuffers = state.hardwareAll;
        caps->dwMaxHwMixingStreamingBuffers = state.hardwareStreaming;
        caps->dwFreeHwMixingAllBuffers = state.hardwareAll;
        caps->dwFreeHwMixingStaticBuffers = state.hardwareAll;
        caps->dwFreeHwMixingStreamingBuffers = state.hardwareStreaming;
        return DS_OK;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::DuplicateSoundBuffer))
            return failure;
        if (!original || !duplicate)
            return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        // The cast gives null for a buffer of another implementation, which is then refused.
        auto* source = dynamic_cast<CSoundBuffer*>(original);
        // A source from another DirectSound object is refused, as its core differs. A primary
        // buffer has no sample data to share.
        if (!source || source->Core() != m_core || source->IsPrimary())
            return DSERR_INVALIDCALL;
        // No output needs opening here: the source was created by this same object, which opened
        // the output then and still keeps it.
        CSoundBuffer* copy = source->Duplicate();
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            m_core->CatchUp();
            copy->Attach();
        }
        *duplicate = copy;
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::CooperativeLevel))
            return failure;
        if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(m_core->lock);
        // Only SetFormat on the primary buffer looks at this level.
        m_core->cooperativeLevel = level;
        return DS_OK;
    }

    HRESULT GetSpeakerConfig(DWORD* configuration) override {
        if (HRESULT failure = TakeFailure(HostSoundCall::SpeakerConfig))
            return failure;
        if (!configuration)
            return DSERR_INVALIDPARAM;
        *configuration = DSSPEAKER_STEREO;
        return DS_OK;
    }

private:
    HRESULT CreatePrimary(const DSBUFFERDESC& description, IDirectSoundBuffer** buffer) {
        // The primary's size and format belong to the device, so a description that gives either
        // is refused.
        if (description.dwBufferBytes != 0 || description.lpwfxFormat)
            return DSERR_INVALIDPARAM;
        if (description.dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY))
            return DSERR_INVALIDPARAM;
        m_core->EnsureOutput();
        WAVEFORMATEX format;
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            // There is one primary buffer: asking again hands out the same one.
            if (m_core->primary) {
                // The core's pointer is not counted, so the caller gets a reference of its own.
                // The existing buffer keeps its original flags, whatever this request asked for.
                m_core->primary->AddRef();
                *buffer = m_core->primary;
                return DS_OK;
            }
            format = m_core->primaryFormat;
        }
        // Built outside the device lock because the constructor takes gBuffersLock. Another thread
        // may create the primary in that gap, hence the second look below.
        auto* created = new CSoundBuffer(m_core, true, description.dwFlags, format, nullptr);
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            if (!m_core->primary) {
                created->Attach();
                *buffer = created;
                return DS_OK;
            }
            // Made meanwhile on another thread: hand out that one.
            m_core->primary->AddRef();
            *buffer = m_core->primary;
        }
        // Must wait until the device lock is let go: the destructor takes that lock, and a
        // std::mutex cannot be locked twice by one thread.
        created->Release();
        return DS_OK;
    }

    std::shared_ptr<CDeviceCore> m_core;
};

} // namespace

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
    if (HRESULT failure = TakeFailure(HostSoundCall::Enumerate))
        return failure;
    if (!callback)
        return DSERR_INVALIDPARAM;
    // Walks a copy with no lock held, so the callback may itself call sound functions or change
    // the device list.
    for (const HostSoundDevice& device : CurrentDevices()) {
        GUID guid = device.guid;
        // A device without an id, such as the built-in primary, is announced with a null pointer.
        // The id passed is a local copy, valid only during the callback, and a zero return ends
        // the listing.
        if (!callback(device.hasGuid ? &guid : nullptr, device.description.c_str(), device.module.c_str(),
                      context))
            break;
    }
    return DS_OK;
}

HRESULT DirectSoundCreate(LPCGUID device, IDirectSound** directSound, void* outer) {
    if (HRESULT failure = TakeFailure(HostSoundCall::Create))
        return failure;
    if (!directSound)
        return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    if (outer)
        return DSERR_NOAGGREGATION;
    std::vector<HostSoundDevice> devices = CurrentDevices();
    // Points into the local device list, so it is good only inside this function.
    const HostSoundDevice* chosen = nullptr;
    if (!device) {
        // A null id means the default device, which is the first in the list.
        chosen = &devices.front();
    } else {
        // The search runs to the end, so of several entries with one id the last is taken.
        for (const HostSoundDevice& candidate : devices)
            if (candidate.hasGuid && candidate.guid == *device)
                chosen = &candidate;
    }
    // An unknown id and a listed device marked as not creatable give the same error.
    if (!chosen || !chosen->creatable)
        return DSERR_NODRIVER;
    *directSound = new CDirectSound();
    return DS_OK;
}

void HostSetSoundDevices(std::vector<HostSoundDevice> devices) {
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    // An empty list brings back the built-in primary device. Objects that already exist are not
    // affected.
    state.devices = std::move(devices);
}

void HostSetSoundHardwareBuffers(DWORD maxAllBuffers, DWORD maxStreamingBuffers) {
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.hardwareAll = maxAllBuffers;
    state.hardwareStreaming = maxStreamingBuffers;
}

void HostSetSoundPropertySets(bool available) {
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Looked up when the interface is requested, so property set objects handed out earlier go on
    // working.
    state.propertySets = available;
}

void HostFailSoundCall(HostSoundCall call, HRESULT result, int times) {
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    // A new request replaces the one pending for the same call, and a count of zero or less
    // cancels it.
    if (times > 0)
        state.failures[call] = {result, times};
    else
        state.failures.erase(call);
}

void HostLoseSoundBuffers() {
    std::lock_guard<std::mutex> guard(gBuffersLock);
    // Holding gBuffersLock for the whole walk keeps a buffer from being destroyed under it, as the
    // destructor must first remove itself from the set. Primary buffers are not lost.
    for (CSoundBuffer* buffer : LiveBuffers())
        if (!buffer->IsPrimary())
            buffer->MarkLost();
}

std::vector<HostPropertySetWrite> HostSoundPropertySetWrites() {
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Returns a copy and leaves the record in place; HostResetSoundTestState empties it.
    return state.writes;
}

std::size_t HostLiveSoundBuffers() {
    std::lock_guard<std::mutex> guard(gBuffersLock);
    // Counts primary and secondary buffers, including those kept alive only by a 3D or property
    // set part.
    return LiveBuffers().size();
}

// Puts the test controls back to their defaults. Live buffers and the open output are left alone,
// so a buffer marked lost stays lost until Restore.
void HostResetSoundTestState() {
    CTestState& state = TestState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.devices.clear();
    state.hardwareAll = 0;
    state.hardwareStreaming = 0;
    state.propertySets = false;
    state.failures.clear();
    state.writes.clear();
}
