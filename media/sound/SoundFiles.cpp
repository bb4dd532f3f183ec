#include "media/sound/SoundFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "media/files/FileManager.h"
#include "media/files/GameServices.h"

namespace {

constexpr const char* kReadMode = "rb";
// A whole sound is read in steps of this many bytes.
constexpr std::size_t kWholeReadStep = std::size_t{1} << 20;

// Opens through the game's file manager; a failed open gives its handle back at once.
bool OpenFile(const char* name, SoundFileRecord* record) {
    CFileManager* files = GetFileManager();
    if (!files)
        return false;
    int handle = 0;
    if (!files->Open(&handle, name, kReadMode)) {
        files->Close(handle);
        return false;
    }
    record->handle = handle;
    return true;
}

void CloseFile(SoundFileRecord* record) {
    if (CFileManager* files = GetFileManager())
        files->Close(record->handle);
    record->handle = 0;
}

// Frames the decoder is asked for by a read of `bytes` of 16-bit PCM.
std::uint32_t FramesOf(DWORD bytes, std::uint16_t channels) {
    return bytes / (2u * (channels ? channels : 1u));
}

bool ReportFormat(const std::uint8_t* apc, std::size_t size, SoundFileRecord* record, DWORD* bytes,
                  DWORD* rate, DWORD* bits, DWORD* channels) {
    std::uint32_t pcmSize = 0, fileRate = 0;
    std::int32_t stereo = 0;
    if (Apc_GetInfo(apc, size, &pcmSize, &fileRate, &stereo) != kApcOk)
        return false;
    record->bits = 16;
    record->channels = stereo ? 2 : 1;
    *bytes = pcmSize;
    *rate = fileRate;
    *bits = record->bits;
    *channels = record->channels;
    return true;
}

} // namespace

int SoundFileOpen(const char* name, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels, void* user) {
    auto* record = static_cast<SoundFileRecord*>(user);
    if (!record || !bytes || !rate || !bits || !channels || !OpenFile(name, record))
        return 0;
    auto fail = [record] {
        // The data goes with the handle: a file the decoder refuses leaves nothing behind.
        record->data.clear();
        record->data.shrink_to_fit();
        CloseFile(record);
        return 0;
    };
    std::int64_t size = GetFileManager()->GetSize(record->handle);
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
        return fail();
    record->size = static_cast<std::int32_t>(size);
    // Read as the bytes come: an archive entry may state more than its file holds, and that
    // size alone must not make a block of it.
    const auto wanted = static_cast<std::size_t>(size);
    try {
        record->data.clear();
        record->data.reserve(std::min(wanted, kWholeReadStep));
        while (record->data.size() < wanted) {
            const std::size_t at = record->data.size();
            const std::size_t step = std::min(kWholeReadStep, wanted - at);
            record->data.resize(at + step);
            const std::size_t got = GetFileManager()->Read(record->handle, record->data.data() + at, step);
            if (got != step)
                return fail();
        }
    } catch (const std::bad_alloc&) {
        return fail();
    }
    // A file shorter than the header is refused by the decoder like any other bad file.
    if (!ReportFormat(record->data.data(), record->data.size(), record, bytes, rate, bits, channels))
        return fail();
    return 1;
}

int SoundFileRead(void* destination, DWORD bytes, void* user) {
    auto* record = static_cast<SoundFileRecord*>(user);
    if (!destination || !record)
        return 0;
    return Apc_Decode(record->data.data(), record->data.size(), destination, bytes) == kApcOk ? 1 : 0;
}

int SoundFileClose(void* user) {
    auto* record = static_cast<SoundFileRecord*>(user);
    if (!record)
        return 0;
    CloseFile(record);
    record->data.clear();
    record->data.shrink_to_fit();
    return 1;
}

int StreamFileOpen(const char* name, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels, void* user) {
    auto* record = static_cast<SoundFileRecord*>(user);
    if (!record || !bytes || !rate || !bits || !channels || !OpenFile(name, record))
        return 0;
    std::size_t got = GetFileManager()->Read(record->handle, record->header.data(), record->header.size());
    if (!ReportFormat(record->header.data(), got, record, bytes, rate, bits, channels)) {
        CloseFile(record);
        return 0;
    }
    // The file now stands at the first ADPCM byte.
    record->restart = true;
    return 1;
}

int StreamFileRead(void* destination, DWORD bytes, void* user) {
    auto* record = static_cast<SoundFileRecord*>(user);
    CFileManager* files = GetFileManager();
    if (!record || !destination || !files)
        return 0;
    const std::uint32_t frames = FramesOf(bytes, record->channels);
    // A quarter of the PCM bytes: four bits of ADPCM a sample.
    const std::size_t adpcm = (static_cast<std::size_t>(bytes) + 3) / 4;
    const std::size_t front = record->restart ? kApcHeaderSize : 0;
    std::vector<std::uint8_t> block;
    try {
        block.resize(front + adpcm);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const std::size_t got = files->Read(record->handle, block.data() + front, adpcm);
    if (record->restart) {
        std::memcpy(block.data(), record->header.data(), kApcHeaderSize);
        if (Apc_InitStream(block.data(), front + got, &record->state) != kApcOk)
            return 0;
        record->restart = false;
    } else {
        record->state.data = block.data();
        record->state.dataEnd = block.data() + got;
        record->state.phase = 0;
    }
    auto* out = static_cast<std::int16_t*>(destination);
    std::uint32_t shortfall = 0;
    int result = Apc_DecodeStream(&out, &record->state, frames, &shortfall);
    // The block goes now: the state must not point into it.
    record->state.data = record->state.dataEnd = nullptr;
    if (result != kApcOk || shortfall > 0)
        return 0;
    if (record->state.framesLeft == 0)
        record->restart = true;
    return 1;
}

LONG StreamFileSeek(LONG offset, int origin, void* user) {
    auto* record = static_cast<SoundFileRecord*>(user);
    CFileManager* files = GetFileManager();
    int whence;
    switch (origin) {
    case 1:
        whence = SEEK_SET;
        break;
    case 2:
        whence = SEEK_CUR;
        break;
    case 4:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    // On the timer thread: the file manager seeks under its lock, so that a close on the main
    // thread cannot free the file meanwhile.
    return record && files && files->Seek(record->handle, offset, whence) ? 1 : 0;
}
