/*
 * Turns a compressed or stored stream back into plain bytes and moves the reading position within
 * it. Init and the callbacks come before Begin, which reads the header and lets the sign of the
 * size word choose between token decoding and plain copying. Read and Seek set m_wanted and call
 * Run, which alternates decoding with fetching until the count is met, the stream ends or a fetch
 * fails. The window, unread bits and a half-done copy stay in members, so a call can stop inside a
 * token's copy. Begin and End also open and close writing.
 */
#include "media/archive/BigFileDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr unsigned kWindowMask = CBigFileDecoder::kWindowSize - 1;
// The longest token: flag, 10-bit position, 4-bit length.
constexpr int kLongestToken = 15;
constexpr int kHeaderBytes = 8;

inline std::uint32_t LoadLittle32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

int CBigFileDecoder::Init(int version) {
    if (version != kVersion)
        return kErrorVersion;
    m_window.reset(new (std::nothrow) std::uint8_t[kWindowSize]);
    if (!m_window)
        return kErrorMemory;
    std::memset(m_window.get(), 0, kWindowSize);
    return 0;
}

int CBigFileDecoder::SetCallbacks(ReadCallback read, SeekCallback seek, int capacity, void* user) {
    int result = SetStreamCallbacks(seek, capacity, user);
    if (result == 0)
        m_read = read;
    return result;
}

// Both directions share these three settings, so the latest registration replaces them for both. A
// refused capacity leaves the earlier ones in place.
int CBigFileDecoder::SetStreamCallbacks(SeekCallback seek, int capacity, void* user) {
    if (capacity < kMinCapacity)
        return kErrorCapacity;
    m_seek = seek;
    m_capacity = capacity;
    m_user = user;
    return 0;
}

std::int64_t CBigFileDecoder::Begin(int mode) {
    if (m_started)
        return kErrorBeginState;
    if (mode == kModeCompress || mode == kModeStore) {
        if (!m_write || !m_seek)
            return kErrorNoCallback;
        if (!PrepareWriting(mode == kModeCompress))
            return kErrorMemory;
        m_writing = true;
        m_started = true;
        m_mode = mode;
        m_position = 0;
        return 0;
    }
    if (!m_read)
        return kErrorNoCallback;
    if (!m_window)
        return kErrorMemory;
    m_writing = false;
    m_started = true;
    const std::uint8_t* head = m_read(kHeaderBytes, m_user);
    if (!head) {
        m_started = false;
        return kErrorInput;
    }
    auto first = static_cast<std::int32_t>(LoadLittle32(head));
    m_pendingCount = -1;
    m_ended = false;
    m_wanted = 0;
    // A window position no byte has been written to since the start reads as zero, so that
    // decoding again after a backward seek gives the same bytes.
    std::memset(m_window.get(), 0, kWindowSize);
    m_windowPos = 1;
    if (first < 0) {
        m_mode = kModeStored;
        // Widened before the negation because the most negative 32-bit value has no positive
        // counterpart in 32 bits.
        m_size = -static_cast<std::int64_t>(first);
        m_input = head + 4;
        m_inputLeft = 4;
        m_bits = 0;
        m_bitCount = 0;
    } else {
        m_mode = kModeRead;
        m_size = first;
        // Unread bits sit at the top of m_bits, so the first data word goes into the upper half.
        m_bits = static_cast<std::uint64_t>(LoadLittle32(head + 4)) << 32;
        m_bitCount = 32;
        m_input = nullptr;
        m_inputLeft = 0;
    }
    m_position = 0;
    return m_size;
}

// Asks for 8 bytes when 5 are wanted at capacity 16384, and for 16 when 100 are wanted at capacity
// 17. The returned pointer is read until the next fetch, so the callback's buffer must stay
// unchanged that long.
bool CBigFileDecoder::FetchInput() {
    // Input is taken in whole words so that no token is split between two fetches.
    std::int64_t count = m_wanted < m_capacity ? (m_wanted & ~std::int64_t{3}) + 4 : (m_capacity & ~3);
    const std::uint8_t* input = m_read(static_cast<int>(count), m_user);
    if (!input)
        return false;
    m_input = input;
    m_inputLeft = count;
    return true;
}

// Returns how many bytes it produced; fewer than m_wanted means the input ran out or the end token
// came. Without kStore the window is still filled, since later references copy from it.
template <bool kStore>
std::int64_t CBigFileDecoder::DecodeBits(std::uint8_t* out) {
    std::uint8_t* window = m_window.get();
    unsigned pos = m_windowPos;
    const std::int64_t wanted = m_wanted;
    std::int64_t produced = 0;

    // A copy cut short by the previous call goes on first, as its bytes precede the next token's.
    if (m_pendingCount > 0) {
        unsigned source = m_pendingSource;
        int left = m_pendingCount;
        while (left > 0 && produced < wanted) {
            std::uint8_t b = window[source];
            source = (source + 1) & kWindowMask;
            window[pos] = b;
            pos = (pos + 1) & kWindowMask;
            if constexpr (kStore)
                out[produced] = b;
            ++produced;
            --left;
        }
        m_windowPos = pos;
        if (left > 0) {
            m_pendingCount = left;
            m_pendingSource = source;
            return produced;
        }
        m_pendingCount = -1;
    }

    std::uint64_t bits = m_bits;
    int count = m_bitCount;
    const std::uint8_t* in = m_input;
    std::int64_t inLeft = m_inputLeft;
    while (produced < wanted) {
        if (count < kLongestToken) {
            while (count <= 32 && inLeft >= 4) {
                // With 14 bits held, the new word is shifted left by 18 to lie right below them,
                // giving 46.
                bits |= static_cast<std::uint64_t>(LoadLittle32(in)) << (32 - count);
                in += 4;
                inLeft -= 4;
                count += 32;
            }
            if (count < kLongestToken)
                break;
        }
        if (bits >> 63) {
            auto b = static_cast<std::uint8_t>(bits >> 55);
            bits <<= 9;
            count -= 9;
            window[pos] = b;
            pos = (pos + 1) & kWindowMask;
            if constexpr (kStore)
                out[produced] = b;
            ++produced;
            continue;
        }
        // Bits 62 to 53 hold the position and 52 to 49 the length less 2, so a copy runs from 2 to
        // 17 bytes.
        unsigned source = static_cast<unsigned>(bits >> 53) & kWindowMask;
        int length = static_cast<int>((bits >> 49) & 0xF) + 2;
        bits <<= kLongestToken;
        count -= kLongestToken;
        if (source == 0) {
            m_ended = true;
            break;
        }
        std::int64_t room = wanted - produced;
        int n = length <= room ? length : static_cast<int>(room);
        // One byte at a time, because source and target may overlap: copying 5 bytes from position
        // 1 to position 2 reads bytes this loop has just written.
        for (int i = 0; i < n; ++i) {
            std::uint8_t b = window[source];
            source = (source + 1) & kWindowMask;
            window[pos] = b;
            pos = (pos + 1) & kWindowMask;
            if constexpr (kStore)
                out[produced + i] = b;
        }
        produced += n;
        if (n < length) {
            m_pendingCount = length - n;
            m_pendingSource = source;
            break;
        }
    }
    m_bits = bits;
    m_bitCount = count;
    m_input = in;
    m_inputLeft = inLeft;
    m_windowPos = pos;
    return produced;
}

template <bool kStore>
std::int64_t CBigFileDecoder::CopyStored(std::uint8_t* out) {
    // Input comes in whole words and may run past the stored data, so the size limits the copy
    // too.
    std::int64_t n = std::min({m_wanted, m_inputLeft, m_size - m_position});
    if (m_position >= m_size) {
        m_ended = true;
        return 0;
    }
    if constexpr (kStore)
        std::memcpy(out, m_input, static_cast<std::size_t>(n));
    m_input += n;
    m_inputLeft -= n;
    return n;
}

template <bool kStore>
bool CBigFileDecoder::Run(std::uint8_t* out) {
    // Decoding comes before fetching: a stored read can leave 1 to 3 bytes of a word, which must
    // be used before FetchInput replaces the pointer.
    while (m_wanted > 0 && !m_ended) {
        std::int64_t produced = m_mode == kModeRead ? DecodeBits<kStore>(out) : CopyStored<kStore>(out);
        m_position += produced;
        m_wanted -= produced;
        if constexpr (kStore)
            out += produced;
        if (m_wanted > 0 && !m_ended && m_inputLeft < 4 && !FetchInput())
            return false;
    }
    return true;
}

// Returns the number of bytes not delivered: 0 means all of them, and a stream that ends early
// gives the shortfall.
std::int64_t CBigFileDecoder::Read(void* buffer, std::int64_t count) {
    if (m_writing || (m_mode != kModeRead && m_mode != kModeStored))
        return kErrorNotReading;
    if (!m_started)
        return kErrorBeginState;
    if (count <= 0)
        return 0;
    m_wanted = count;
    bool ok = Run<true>(static_cast<std::uint8_t*>(buffer));
    std::int64_t left = m_wanted;
    m_wanted = 0;
    return ok ? left : kErrorInput;
}

std::int64_t CBigFileDecoder::Seek(std::int64_t offset, int whence) {
    // Never begun at all is "not begun"; begun for writing is "not reading".
    if (m_mode == kModeNone || !m_started)
        return kErrorBeginState;
    if (m_writing || (m_mode != kModeRead && m_mode != kModeStored))
        return kErrorNotReading;
    std::int64_t distance;
    switch (whence) {
    case 0:
        distance = offset - m_position;
        break;
    case 1:
        distance = offset;
        break;
    case 2:
        // The offset counts back from the end: size 100, position 30 and offset 10 give a distance
        // of 60, landing on 90.
        distance = m_size - offset - m_position;
        break;
    default:
        return m_position;
    }
    if (distance < 0) {
        std::int64_t target = m_position + distance;
        if (!m_seek)
            return kErrorNoCallback;
        if (!m_seek(0, m_user))
            return kErrorInput;
        // The window cannot be unwound, so going back means decoding again from the start, and
        // Begin refuses a codec that is still started. A target before the start becomes 0.
        m_started = false;
        std::int64_t begun = Begin(kModeRead);
        if (begun < 0)
            return begun;
        distance = std::max<std::int64_t>(0, target);
    }
    m_wanted = distance;
    bool ok = Run<false>(nullptr);
    std::int64_t left = m_wanted;
    m_wanted = 0;
    if (!ok)
        return kErrorInput;
    if (left > 0)
        return kErrorStreamEnded;
    return m_position;
}

std::int64_t CBigFileDecoder::End() {
    if (!m_started)
        return 0;
    // The codec is ended even when FinishWriting fails, so Begin can be called again.
    std::int64_t result = m_writing ? FinishWriting() : 0;
    m_started = false;
    return result;
}

std::int64_t CBigFileDecoder::GetPosition() const {
    return m_started ? m_position : kErrorBeginState;
}
