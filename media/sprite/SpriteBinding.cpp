/*
 * Binds the sprite library's entry points into one static state and loads sprite and animation
 * files through it. Spr_AddRef leads to Spr_Init, Spr_InitDll and Spr_LoadDll, which fills the
 * entry table; the wrappers fetch their entry from that table at each call and fall back to a
 * failure value when it is null. LoadFile reads through the hooks or the standard file functions,
 * checks the header against what was read, and then converts the buffer in place with the bound
 * exports. The library therefore has to be bound before a file is loaded, and the hooks have to be
 * set after binding, because every load of the library clears them.
 */
#include "media/sprite/SpriteBinding.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "host/DirectDraw.h"
#include "host/FilePath.h"
#include "host/Library.h"
#include "media/spritelib/PxlLibrary.h"

// Spr_InitDll indexes this table with the processor class, so the order of the names is fixed by
// the numbers Spr_GetCpuClass returns.
const char SprCpuNames[kSprCpuClassCount][kSprCpuNameSize] = {"i386",       "i486",       "Pentium",
                                                              "PentiumMMX", "PentiumPro", "PentiumII"};

namespace {

// CPUID leaf 1 reports MMX in bit 23 of EDX.
constexpr std::uint32_t kCpuidMmx = 1u << 23;

constexpr std::size_t kSignatureSize = 8;
// The flags word and the data length that start every loaded buffer.
constexpr std::size_t kDataHeaderSize = 8;
constexpr std::uint32_t kFlagConvertData = 1u << 7;
constexpr std::uint32_t kFlagShortBlock = 1u << 2;
constexpr std::uint32_t kFlagLongBlock = 1u << 3;
constexpr std::size_t kShortBlockSize = 512;
constexpr std::size_t kLongBlockSize = 1024;

const char* const kSpriteSignatures[] = {"SPRTARN ", "SPRTARN1"};
const char* const kAnimationSignatures[] = {"SPWTARN "};

// `module` is set only once every slot of `procs` is filled, so a non-null module means a complete
// table.
struct BindingState {
    HMODULE module = nullptr;
    FARPROC procs[kSprExportCount] = {};
    SprOpenHook open = nullptr;
    SprReadHook read = nullptr;
    SprCloseHook close = nullptr;
    CFileManager* files = nullptr;
    std::int32_t value = 0;
    SprChannelFormat format;
    char errorText[kSprErrorTextSize] = {};
    int uses = 0;
};

BindingState& State() {
    static BindingState state;
    return state;
}

// Text longer than 255 characters is cut, and the result is always terminated; null clears the
// text.
void SetErrorText(const char* text) {
    BindingState& s = State();
    std::snprintf(s.errorText, sizeof s.errorText, "%s", text ? text : "");
}

// The compiler cannot check that the type fits the slot: each caller must pair the right Proc with
// its index, and test the result for null.
template <class Proc>
Proc Entry(SprExport e) {
    return HostProc<Proc>(State().procs[e]);
}

void UnsetEntries() {
    BindingState& s = State();
    for (FARPROC& p : s.procs)
        p = nullptr;
}

// Reads little-endian byte by byte, so the pointer needs no alignment: 30 00 00 00 in hex gives
// 48.
std::uint32_t Get32(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
}

// The shift is the lowest set bit and the loss is how many bits an 8-bit channel drops. For 0x07E0
// the first set bit is 5 and the run is 6 long, giving shift 5 and loss 2.
void MaskShiftLoss(DWORD mask, std::uint8_t* shift, std::uint8_t* loss) {
    // Without this exit the search for the first set bit would never end.
    if (mask == 0) {
        *shift = 0;
        *loss = 8;
        return;
    }
    int s = 0;
    while (!(mask & (1u << s)))
        ++s;
    int run = 0;
    // The bound of 32 stops the run for a mask that reaches bit 31, where a further shift would be
    // undefined.
    while (s + run < 32 && (mask & (1u << (s + run))))
        ++run;
    *shift = static_cast<std::uint8_t>(s);
    *loss = static_cast<std::uint8_t>(8 - run);
}

// The open file of a load, through the hooks or the standard file functions.
class CSpriteFile {
public:
    // Closes the file on the early returns of LoadFile, such as a refused signature.
    ~CSpriteFile() { Close(); }

    bool Open(const char* path) {
        BindingState& s = State();
        if (s.open) {
            // The hooks are copied at open, so the handle is read and closed by the same set that
            // produced it.
            m_read = s.read;
            m_close = s.close;
            m_files = s.files;
            m_handle = s.open(path, s.files);
            return m_handle != 0;
        }
        m_file = HostFopen(path, "rb");
        if (!m_file)
            return false;
        // If the end cannot be found the length stays 0, and ReadRest then reports nothing read.
        if (std::fseek(m_file, 0, SEEK_END) == 0) {
            const long end = std::ftell(m_file);
            m_length = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
        std::fseek(m_file, 0, SEEK_SET);
        return true;
    }

    // Reads exactly up to size bytes; the count read.
    std::size_t Read(void* buffer, std::size_t size) {
        if (m_file)
            return std::fread(buffer, 1, size, m_file);
        const int got = m_read(m_handle, buffer, static_cast<int>(size), static_cast<int>(size), m_files);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    // Everything after the signature, if it fits in capacity bytes; the count read, 0 when nothing
    // was read or the rest does not fit.
    std::size_t ReadRest(void* buffer, std::size_t capacity) {
        if (m_file) {
            // Also keeps the subtraction below from wrapping for a file shorter than the
            // signature.
            if (m_length <= kSignatureSize)
                return 0;
            const std::uint64_t rest = m_length - kSignatureSize;
            if (rest > capacity)
                return 0;
            return std::fread(buffer, 1, static_cast<std::size_t>(rest), m_file);
        }
        // The hook takes an int, so a larger capacity is lowered to INT_MAX instead of turning
        // negative.
        const int cap = capacity > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
        const int got = m_read(m_handle, buffer, 0, cap, m_files);
        // A hook that claims more than fits has not kept to its contract: treat it as a failed read.
        return got > 0 && got <= cap ? static_cast<std::size_t>(got) : 0;
    }

    // Clears what it closes, so the destructor does nothing after an explicit Close.
    void Close() {
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        } else if (m_handle != 0) {
            m_close(m_handle, m_files);
            m_handle = 0;
        }
    }

private:
    FILE* m_file = nullptr;
    std::uint64_t m_length = 0;
    int m_handle = 0;
    SprReadHook m_read = nullptr;
    SprCloseHook m_close = nullptr;
    CFileManager* m_files = nullptr;
};

// N is deduced from the signature list, so sprites and animations share this code. The steps run
// from cheap refusals to conversion: library bound, file opened, signature known, sizes
// consistent, and only then is the buffer rewritten.
template <std::size_t N>
int LoadFile(const char* path, void* buffer, std::size_t capacity, const char* const (&signatures)[N]) {
    BindingState& s = State();
    // Without the library the data could not be converted for the display.
    if (!s.module)
        return kSprExportMissing;
    if (!path) {
        SetErrorText("");
        return kSprFileError;
    }
    CSpriteFile file;
    if (!file.Open(path)) {
        SetErrorText(path);
        return kSprFileError;
    }
    char signature[kSignatureSize] = {};
    // The count is not needed: a short file leaves zero bytes in the array, and no accepted
    // signature contains any.
    file.Read(signature, kSignatureSize);
    bool accepted = false;
    for (const char* candidate : signatures)
        accepted = accepted || std::memcmp(signature, candidate, kSignatureSize) == 0;
    if (!accepted)
        return kSprBadSignature;

    // A null buffer counts as nothing read, so it ends as a file error, but only after the
    // signature was accepted.
    const std::size_t got = buffer ? file.ReadRest(buffer, capacity) : 0;
    file.Close();
    if (got < kDataHeaderSize) {
        SetErrorText(path);
        return kSprFileError;
    }
    // The blocks to convert must have been read, and the library checks every offset against the
    // length the data states, so that length must not pass what was read.
    const std::uint32_t flags = Get32(buffer);
    const std::uint32_t stated = Get32(static_cast<const std::uint8_t*>(buffer) + 4);
    // With both flags set this is 8 + 512 + 1024 = 1544, so a read of 1543 bytes is refused.
    const std::size_t blocks = kDataHeaderSize + ((flags & kFlagShortBlock) ? kShortBlockSize : 0) +
                               ((flags & kFlagLongBlock) ? kLongBlockSize : 0);
    if (got < blocks || stated < kDataHeaderSize || stated > got) {
        SetErrorText(path);
        return kSprFileError;
    }

    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if ((flags & kFlagConvertData) && s.format.mode == kSprMode565)
        Spr_Conv32_64(buffer);
    // The long block follows the short one only if that is present, so its offset is 512 or 0,
    // counted from the start of the buffer.
    std::size_t block = 0;
    if (flags & kFlagShortBlock) {
        Spr_ConvPal32(bytes);
        block += kShortBlockSize;
    }
    if (flags & kFlagLongBlock)
        Spr_ConvPal16(bytes + block);
    // The conversions rewrite the data in place: whatever they did, every later read goes by the
    // stated length, which must still lie within what was read.
    const std::uint32_t converted = Get32(bytes + 4);
    if (converted < kDataHeaderSize || converted > got) {
        SetErrorText(path);
        return kSprFileError;
    }
    return kSprOk;
}

} // namespace

// Without CPUID the class is 1. Otherwise bits 8 to 11 of EAX hold the family: 0x600 gives 6,
// which is class 5 with MMX and 4 without.
int Spr_GetCpuClass(ICpuProvider& cpu) {
    if (!cpu.HasCpuid())
        return 1;
    const CpuidRegisters r = cpu.Cpuid(1);
    const bool mmx = (r.edx & kCpuidMmx) != 0;
    switch ((r.eax >> 8) & 0xF) {
    case 4:
        return 1;
    case 5:
        return mmx ? 3 : 2;
    case 6:
        return mmx ? 5 : 4;
    default:
        return -1;
    }
}

int SprMakeChannelFormat(DWORD flags, DWORD rgbBitCount, DWORD redMask, DWORD greenMask, DWORD blueMask,
                         SprChannelFormat* out) {
    if (flags != DDPF_RGB || !out)
        return kSprBadFormat;
    // Built in a local, so the caller's format stays untouched when the flags are refused.
    SprChannelFormat f;
    // At 16 bits or fewer, bit 15 in use means 5-6-5: the masks 0x7C00, 0x03E0 and 0x001F join to
    // 0x7FFF and give 5-5-5.
    if (rgbBitCount > 16)
        f.mode = kSprModeDeep;
    else
        f.mode = ((redMask | greenMask | blueMask) & 0x8000) ? kSprMode565 : kSprMode555;
    MaskShiftLoss(redMask, &f.redShift, &f.redLoss);
    MaskShiftLoss(greenMask, &f.greenShift, &f.greenLoss);
    MaskShiftLoss(blueMask, &f.blueShift, &f.blueLoss);
    *out = f;
    return kSprOk;
}

int Spr_Init(int version, const DDPIXELFORMAT* format, int value) {
    if (!format)
        return kSprBadFormat;
    SprChannelFormat channels;
    const int code = SprMakeChannelFormat(format->dwFlags, format->dwRGBBitCount, format->dwRBitMask,
                                          format->dwGBitMask, format->dwBBitMask, &channels);
    if (code != kSprOk)
        return code;
    return Spr_InitDll(version, &channels, value);
}

int Spr_InitDll(int version, const SprChannelFormat* format, int value) {
    if (version != kSprVersion)
        return kSprBadVersion;
    const int cpuClass = Spr_GetCpuClass();
    // Class -1, an unknown family, takes the P5 build like the older classes.
    const int code = Spr_LoadDll(cpuClass == 4 || cpuClass == 5 ? kSprLibraryP6 : kSprLibraryP5);
    if (code != kSprOk)
        return code;
    BindingState& s = State();
    // Stored before the library's own initialisation runs, so LoadFile knows the mode even when
    // that reports a failure. A null format stores the default here, while the library is still
    // handed the null.
    s.format = format ? *format : SprChannelFormat{};
    s.value = value;
    // An unknown class has no row of its own and uses the first name.
    const int row = cpuClass < 0 ? 0 : cpuClass;
    return Entry<SprDllInitProc>(kSprDllInit)(SprCpuNames[row], format, value);
}

int Spr_LoadDll(const char* fileName) {
    // Freeing comes first, so a load that fails leaves neither the old library nor its hooks
    // behind.
    Spr_FreeDll();
    PxlRegister();
    BindingState& s = State();
    HMODULE module = LoadLibraryA(fileName);
    if (!module) {
        SetErrorText(fileName);
        return kSprLoadFailed;
    }
    for (int i = 0; i < kSprExportCount; ++i) {
        FARPROC proc = GetProcAddress(module, kSprExportNames[i].exportName);
        if (!proc) {
            // `module` is not in the state yet, so it is released here, and the slots filled by
            // earlier rounds are cleared.
            FreeLibrary(module);
            UnsetEntries();
            SetErrorText(kSprExportNames[i].recordedName);
            return kSprExportMissing;
        }
        s.procs[i] = proc;
    }
    s.module = module;
    return kSprOk;
}

int Spr_FreeDll() {
    BindingState& s = State();
    if (s.module) {
        // The library's own free has to run while its code is still loaded.
        if (auto free = Entry<SprDllFreeProc>(kSprDllFree))
            free();
        FreeLibrary(s.module);
        s.module = nullptr;
    }
    // The use count, format and value are left alone; only the entries and hooks go.
    UnsetEntries();
    s.open = nullptr;
    s.read = nullptr;
    s.close = nullptr;
    return kSprOk;
}

int Spr_AddRef(int version, const DDPIXELFORMAT* format, int value, SprOpenHook open, SprReadHook read,
               SprCloseHook close, CFileManager* files) {
    BindingState& s = State();
    // Counted before anything can fail, which keeps each call paired with one Spr_Release.
    ++s.uses;
    if (s.module)
        return kSprOk;
    // The hooks go in whatever the initialisation said: a library that loaded but reported a
    // failure must still read the game's files through them.
    const int code = Spr_Init(version, format, value);
    const int hooks = Spr_SetFileCallbacks(open, read, close, files);
    return code != kSprOk ? code : hooks;
}

int Spr_Release() {
    BindingState& s = State();
    // Keeps a surplus release from taking the count below zero.
    if (s.uses == 0)
        return 0;
    if (--s.uses == 0)
        Spr_FreeDll();
    return s.uses;
}

int Spr_GetUseCount() {
    return State().uses;
}

int Spr_SetFileCallbacks(SprOpenHook open, SprReadHook read, SprCloseHook close, CFileManager* files) {
    // All three are checked before any is stored, so a refused call cannot leave a mixed set.
    if (!open || !read || !close)
        return kSprBadFormat;
    BindingState& s = State();
    s.open = open;
    s.read = read;
    s.close = close;
    s.files = files;
    return kSprOk;
}

int Spr_LoadFile(const char* path, void* buffer, std::size_t capacity) {
    return LoadFile(path, buffer, capacity, kSpriteSignatures);
}

int Spw_LoadFile(const char* path, void* buffer, std::size_t capacity) {
    return LoadFile(path, buffer, capacity, kAnimationSignatures);
}

int Spr_Aff(const void* data, const SprTarget* target, int x, int y, int frame) {
    auto proc = Entry<SprAffProc>(kAffSpr);
    return proc && proc(data, target, x, y, frame) != 0 ? kSprOk : kSprDrawFailed;
}

int Spw_Aff(const void* data, const SprTarget* target, int frame, int face) {
    auto proc = Entry<SpwAffProc>(kAffSpw);
    return proc && proc(data, target, frame, face) != 0 ? kSprOk : kSprDrawFailed;
}

int Spr_Collision(const void* data, SprPoint point, int x, int y, int frame) {
    auto proc = Entry<SprCollisionProc>(kSprCollision);
    return proc ? proc(data, point, x, y, frame) : 0;
}

int Spw_Collision(const void* data, SprPoint point, int frame, int face) {
    auto proc = Entry<SpwCollisionProc>(kSpwCollision);
    return proc ? proc(data, point, frame, face) : 0;
}

int Spr_Gett(const void* data, int frame, std::int32_t* out) {
    auto proc = Entry<SprGetPairProc>(kGetSprT);
    if (proc)
        return proc(data, frame, out);
    // Gives the caller a defined pair even if it ignores the result.
    if (out) {
        out[0] = 0;
        out[1] = 0;
    }
    return 0;
}

int Spr_GetNb(const void* data) {
    auto proc = Entry<SprGetNbProc>(kGetNbSpr);
    return proc ? proc(data) : 0;
}

int Spr_Modoff(void* data, int x, int y, int frame) {
    auto proc = Entry<SprModoffProc>(kModSprOff);
    return proc ? proc(data, x, y, frame) : 0;
}

int Spr_ConvPal32(void* block) {
    auto proc = Entry<SprConvPalProc>(kSprConvPal32);
    return proc ? proc(block) : 0;
}

int Spr_ConvPal16(void* block) {
    auto proc = Entry<SprConvPalProc>(kSprConvPal16);
    return proc ? proc(block) : 0;
}

int Spr_Conv32_64(void* data) {
    auto proc = Entry<SprConvDataProc>(kConvSpr32To64);
    return proc ? proc(data) : 0;
}

// Points into the static state, so the text changes with the next recorded failure.
const char* Spr_GetErrorText() {
    return State().errorText;
}
