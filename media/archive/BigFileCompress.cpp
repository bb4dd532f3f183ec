// The codec's compressing direction: the streams CBigFileDecoder reads, written from plain bytes.
//
// The look-ahead is the 17 bytes from the window's write position. Every position behind it that
// still holds its bytes is in a binary search tree ordered by the 17 bytes that start there; a
// position's insertion also finds its longest match. The position 17 ahead of the write position
// is the oldest one, taken out of the tree before the next input byte overwrites it.
#include <cstring>
#include <limits>
#include <new>

#include "media/archive/BigFileDecoder.h"

namespace {

constexpr unsigned kWindowMask = CBigFileDecoder::kWindowSize - 1;
constexpr int kLookAhead = CBigFileDecoder::kLongestCopy;
constexpr int kMinMatch = 2;
constexpr int kLiteralBits = 9;
constexpr int kReferenceBits = CBigFileDecoder::kTokenBits;
// The closing padding: after the last token the current word is stored with its free low bits
// zero, and one more zero word follows when it had this many free bits or fewer. That is the
// format's own rule, kept so that the bytes written are the format's; it is not what ends decoding.
// The archive's readers ask for no more than the decoded size in the leading word, which is made
// before the padding is reached, and the decoder starts no token with fewer than 15 bits in hand
// (flag, position and length): 11 zero bits, an end token's flag and position, would not be read.
constexpr int kExtraWordFreeBits = 11;
constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();

inline void StoreLittle32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

} // namespace

// Window positions ordered by the up to 17 bytes that start at each. Position 0 is the empty link,
// so it never enters the tree and no match refers to it (a reference to position 0 ends a stream).
class CBigFileDecoder::CMatchTree {
public:
    // The top node, whose first link holds the root.
    static constexpr unsigned kTop = kWindowSize;
    static constexpr unsigned kNil = 0;
    static constexpr std::uint16_t kNotInTree = 0xFFFF;

    void Clear() {
        std::memset(m_first, 0, sizeof m_first);
        std::memset(m_second, 0, sizeof m_second);
        std::memset(m_parent, 0xFF, sizeof m_parent);
    }

    // Inserts `r` and returns the longest agreement met on the way: a later node with the same
    // length replaces an earlier one. A node that agrees in all 17 bytes leaves the tree and `r`
    // takes its place.
    void Insert(const std::uint8_t* window, unsigned r, unsigned* matchPosition, int* matchLength) {
        *matchPosition = kNil;
        *matchLength = 0;
        m_first[r] = m_second[r] = kNil;
        unsigned p = m_first[kTop];
        if (p == kNil) {
            m_first[kTop] = static_cast<std::uint16_t>(r);
            m_parent[r] = kTop;
            return;
        }
        for (;;) {
            int i = 0;
            std::uint8_t a = 0;
            std::uint8_t b = 0;
            for (; i < kLookAhead; ++i) {
                a = window[(r + i) & kWindowMask];
                b = window[(p + i) & kWindowMask];
                if (a != b)
                    break;
            }
            if (i >= *matchLength) {
                *matchLength = i;
                *matchPosition = p;
            }
            if (i == kLookAhead) {
                Replace(p, r);
                return;
            }
            // The low 8 bits of the difference: bit 7 set takes the second link.
            std::uint16_t* link = (static_cast<std::uint8_t>(a - b) & 0x80) ? m_second : m_first;
            if (link[p] == kNil) {
                link[p] = static_cast<std::uint16_t>(r);
                m_parent[r] = static_cast<std::uint16_t>(p);
                return;
            }
            p = link[p];
        }
    }

    void Delete(unsigned p) {
        if (p == kNil || m_parent[p] == kNotInTree)
            return;
        unsigned q;
        if (m_second[p] == kNil) {
            q = m_first[p];
        } else if (m_first[p] == kNil) {
            q = m_second[p];
        } else {
            // The greatest node below the first link takes p's place.
            q = m_first[p];
            if (m_second[q] != kNil) {
                do {
                    q = m_second[q];
                } while (m_second[q] != kNil);
                m_second[m_parent[q]] = m_first[q];
                if (m_first[q] != kNil)
                    m_parent[m_first[q]] = m_parent[q];
                m_first[q] = m_first[p];
                m_parent[m_first[p]] = static_cast<std::uint16_t>(q);
            }
            m_second[q] = m_second[p];
            m_parent[m_second[p]] = static_cast<std::uint16_t>(q);
        }
        if (q != kNil)
            m_parent[q] = m_parent[p];
        Relink(m_parent[p], p, q);
        m_parent[p] = kNotInTree;
    }

private:
    void Relink(unsigned parent, unsigned from, unsigned to) {
        if (m_second[parent] == from)
            m_second[parent] = static_cast<std::uint16_t>(to);
        else
            m_first[parent] = static_cast<std::uint16_t>(to);
    }

    void Replace(unsigned p, unsigned r) {
        m_parent[r] = m_parent[p];
        m_first[r] = m_first[p];
        m_second[r] = m_second[p];
        if (m_first[p] != kNil)
            m_parent[m_first[p]] = static_cast<std::uint16_t>(r);
        if (m_second[p] != kNil)
            m_parent[m_second[p]] = static_cast<std::uint16_t>(r);
        Relink(m_parent[p], p, r);
        m_parent[p] = kNotInTree;
    }

    std::uint16_t m_first[kWindowSize + 1];
    std::uint16_t m_second[kWindowSize + 1];
    std::uint16_t m_parent[kWindowSize + 1];
};

// Here, where the match tree is complete.
CBigFileDecoder::CBigFileDecoder() = default;
CBigFileDecoder::~CBigFileDecoder() = default;

void CBigFileDecoder::Free() {
    m_window.reset();
    m_tree.reset();
    m_outBuffer.reset();
    m_outBufferSize = 0;
}

int CBigFileDecoder::SetWriteCallbacks(WriteCallback write, SeekCallback seek, int capacity, void* user) {
    int result = SetStreamCallbacks(seek, capacity, user);
    if (result == 0)
        m_write = write;
    return result;
}

bool CBigFileDecoder::PrepareWriting(bool compress) {
    if (!m_window)
        return false;
    if (compress && !m_tree) {
        m_tree.reset(new (std::nothrow) CMatchTree);
        if (!m_tree)
            return false;
    }
    int size = m_capacity & ~3;
    if (m_outBufferSize != size) {
        m_outBuffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
        m_outBufferSize = m_outBuffer ? size : 0;
        if (!m_outBuffer)
            return false;
    }
    ResetCoding();
    m_output = m_outBuffer.get();
    m_outputLeft = m_outBufferSize;
    m_failed = false;
    return true;
}

void CBigFileDecoder::ResetCoding() {
    // Cleared so that the output depends on the input alone, not on what the codec did before.
    std::memset(m_window.get(), 0, kWindowSize);
    if (m_tree)
        m_tree->Clear();
    m_windowPos = 1;
    m_outWord = 0;
    m_outFree = 32;
    m_codeInput = nullptr;
    m_codeInputLeft = 0;
    m_lookAhead = 0;
    m_matchPosition = 0;
    m_matchLength = 0;
    m_advanceLeft = 0;
    m_loaded = false;
    m_sizeReserved = false;
    m_totalIn = 0;
    m_totalOut = 0;
}

void CBigFileDecoder::StoreWord(std::uint32_t word) {
    StoreLittle32(m_output, word);
    m_output += 4;
    m_outputLeft -= 4;
    m_totalOut += 4;
}

CBigFileDecoder::ECoded CBigFileDecoder::Code(bool finishing) {
    std::uint8_t* window = m_window.get();
    CMatchTree& tree = *m_tree;
    if (!m_loaded) {
        // The first 17 bytes fill the look-ahead from position 1 before any is coded, however
        // the input comes in pieces.
        while (m_lookAhead < kLookAhead && m_codeInputLeft > 0) {
            window[(1 + m_lookAhead) & kWindowMask] = *m_codeInput++;
            --m_codeInputLeft;
            ++m_lookAhead;
        }
        if (m_lookAhead < kLookAhead && !finishing)
            return ECoded::NeedInput;
        m_loaded = true;
        if (m_lookAhead > 0)
            tree.Insert(window, m_windowPos, &m_matchPosition, &m_matchLength);
    }
    for (;;) {
        // Each position advanced over: the oldest position leaves the tree, the next input byte
        // takes its place (or, finishing, the look-ahead shrinks), the new position goes in.
        while (m_advanceLeft > 0) {
            unsigned ahead = (m_windowPos + kLookAhead) & kWindowMask;
            if (m_codeInputLeft > 0) {
                tree.Delete(ahead);
                window[ahead] = *m_codeInput++;
                --m_codeInputLeft;
            } else if (finishing) {
                tree.Delete(ahead);
                --m_lookAhead;
            } else {
                return ECoded::NeedInput;
            }
            m_windowPos = (m_windowPos + 1) & kWindowMask;
            m_matchPosition = 0;
            m_matchLength = 0;
            if (m_lookAhead > 0 && m_windowPos != CMatchTree::kNil)
                tree.Insert(window, m_windowPos, &m_matchPosition, &m_matchLength);
            --m_advanceLeft;
        }
        if (m_lookAhead == 0)
            return ECoded::Done;

        int length = m_matchLength < m_lookAhead ? m_matchLength : m_lookAhead;
        std::uint32_t token;
        int bits;
        if (length >= kMinMatch) {
            token = m_matchPosition << 4 | static_cast<std::uint32_t>(length - kMinMatch);
            bits = kReferenceBits;
        } else {
            token = 0x100u | window[m_windowPos];
            bits = kLiteralBits;
            length = 1;
        }
        // A token fills at most one word: it needs room for that word.
        if (bits >= m_outFree) {
            if (m_outputLeft < 4)
                return ECoded::OutputFull;
            int rest = bits - m_outFree;
            StoreWord(m_outWord | token >> rest);
            m_outWord = rest ? token << (32 - rest) : 0;
            m_outFree = 32 - rest;
        } else {
            m_outFree -= bits;
            m_outWord |= token << m_outFree;
        }
        m_advanceLeft = length;
    }
}

bool CBigFileDecoder::PutPadding() {
    // The free low bits are already zero; the extra zero word is the format's (kExtraWordFreeBits).
    std::int64_t needed = m_outFree <= kExtraWordFreeBits ? 8 : 4;
    if (m_outputLeft < needed)
        return false;
    StoreWord(m_outWord);
    if (needed == 8)
        StoreWord(0);
    m_outWord = 0;
    m_outFree = 32;
    return true;
}

bool CBigFileDecoder::Flush() {
    if (m_failed)
        return false;
    auto count = static_cast<int>(m_output - m_outBuffer.get());
    if (count > 0 && !m_write(m_outBuffer.get(), count, m_user)) {
        m_failed = true;
        return false;
    }
    m_output = m_outBuffer.get();
    m_outputLeft = m_outBufferSize;
    return true;
}

bool CBigFileDecoder::ReserveSizeWord() {
    // The leading word's place: End() writes the size into it.
    if (m_sizeReserved)
        return true;
    if (m_outputLeft < 4 && !Flush())
        return false;
    StoreWord(0);
    m_sizeReserved = true;
    return true;
}

std::int64_t CBigFileDecoder::Write(const void* buffer, std::int64_t count) {
    if (!m_started)
        return kErrorBeginState;
    if (!m_writing)
        return kErrorNotReading;
    if (m_failed)
        return kErrorInput;
    if (count <= 0)
        return 0;
    if (count > kMaxSize - m_totalIn)
        return kErrorCapacity;
    if (!ReserveSizeWord())
        return kErrorInput;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (m_mode == kModeStore) {
        std::int64_t left = count;
        while (left > 0) {
            if (m_outputLeft == 0 && !Flush())
                return kErrorInput;
            std::int64_t n = left < m_outputLeft ? left : m_outputLeft;
            std::memcpy(m_output, in, static_cast<std::size_t>(n));
            m_output += n;
            m_outputLeft -= n;
            m_totalOut += n;
            in += n;
            left -= n;
        }
    } else {
        m_codeInput = in;
        m_codeInputLeft = count;
        while (Code(false) == ECoded::OutputFull) {
            if (!Flush())
                return kErrorInput;
        }
        m_codeInput = nullptr;
    }
    m_totalIn += count;
    return 0;
}

std::int64_t CBigFileDecoder::FinishWriting() {
    if (m_failed || !ReserveSizeWord())
        return kErrorInput;
    if (m_mode == kModeCompress) {
        m_codeInputLeft = 0;
        while (Code(true) == ECoded::OutputFull) {
            if (!Flush())
                return kErrorInput;
        }
        if (!PutPadding() && (!Flush() || !PutPadding()))
            return kErrorInput;
    }
    if (!Flush())
        return kErrorInput;
    auto size = static_cast<std::int32_t>(m_mode == kModeCompress ? m_totalIn : -m_totalIn);
    std::uint8_t word[4];
    StoreLittle32(word, static_cast<std::uint32_t>(size));
    if (!m_seek(0, m_user) || !m_write(word, 4, m_user)) {
        m_failed = true;
        return kErrorInput;
    }
    return m_mode == kModeCompress ? m_totalOut : m_totalIn;
}

std::int64_t CBigFileDecoder::Compress(const void* input, std::int64_t count, void* output,
                                       std::int64_t capacity) {
    if (m_started)
        return kErrorBeginState;
    if (count < 0 || count > kMaxSize)
        return kErrorCapacity;
    if (!m_window)
        return kErrorMemory;
    if (!m_tree) {
        m_tree.reset(new (std::nothrow) CMatchTree);
        if (!m_tree)
            return kErrorMemory;
    }
    if (capacity < kSizeWordBytes)
        return kErrorCapacity;
    ResetCoding();
    auto* out = static_cast<std::uint8_t*>(output);
    StoreLittle32(out, static_cast<std::uint32_t>(count));
    m_output = out + kSizeWordBytes;
    m_outputLeft = capacity - kSizeWordBytes;
    m_codeInput = static_cast<const std::uint8_t*>(input);
    m_codeInputLeft = count;
    bool fits = Code(true) == ECoded::Done && PutPadding();
    std::int64_t written = m_output - out;
    m_output = nullptr;
    m_outputLeft = 0;
    m_codeInput = nullptr;
    m_codeInputLeft = 0;
    return fits ? written : kErrorCapacity;
}
