#include "tools/archive/LzssEncoder.h"

#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kWindow = 1024;
constexpr unsigned kMask = kWindow - 1;
// The look-ahead: the longest match.
constexpr int kLookAhead = 17;
constexpr int kNil = 0;
// Index of the tree's virtual top node, whose first link holds the root.
constexpr int kTop = kWindow;
constexpr int kNotInTree = -1;

void AppendLittle32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Window positions in a binary tree ordered by the up-to-17 bytes that start at each one.
class CMatchTree {
public:
    explicit CMatchTree(const std::array<std::uint8_t, kWindow>& window) : m_window(window) {
        m_first.fill(kNil);
        m_second.fill(kNil);
        m_parent.fill(kNotInTree);
    }

    // Inserts `r` and returns the longest agreement met on the way in (position, length).
    void Insert(int r, int* matchPosition, int* matchLength) {
        *matchPosition = 0;
        *matchLength = 0;
        m_first[r] = m_second[r] = kNil;
        int p = m_first[kTop];
        if (p == kNil) {
            m_first[kTop] = r;
            m_parent[r] = kTop;
            return;
        }
        for (;;) {
            int i = 0;
            while (i < kLookAhead && At(r + i) == At(p + i))
                ++i;
            if (i >= *matchLength) {
                *matchLength = i;
                *matchPosition = p;
            }
            if (i == kLookAhead) {
                Replace(p, r);
                return;
            }
            auto difference = static_cast<std::uint8_t>(At(r + i) - At(p + i));
            auto& link = (difference & 0x80) ? m_second : m_first;
            if (link[p] == kNil) {
                link[p] = r;
                m_parent[r] = p;
                return;
            }
            p = link[p];
        }
    }

    void Delete(int p) {
        if (p == kNil || m_parent[p] == kNotInTree)
            return;
        int q;
        if (m_second[p] == kNil) {
            q = m_first[p];
        } else if (m_first[p] == kNil) {
            q = m_second[p];
        } else {
            q = m_first[p];
            if (m_second[q] != kNil) {
                do {
                    q = m_second[q];
                } while (m_second[q] != kNil);
                m_second[m_parent[q]] = m_first[q];
                if (m_first[q] != kNil)
                    m_parent[m_first[q]] = m_parent[q];
                m_first[q] = m_first[p];
                m_parent[m_first[p]] = q;
            }
            m_second[q] = m_second[p];
            m_parent[m_second[p]] = q;
        }
        if (q != kNil)
            m_parent[q] = m_parent[p];
        Relink(m_parent[p], p, q);
        m_parent[p] = kNotInTree;
    }

private:
    std::uint8_t At(int position) const { return m_window[static_cast<unsigned>(position) & kMask]; }

    void Relink(int parent, int from, int to) {
        if (m_second[parent] == from)
            m_second[parent] = to;
        else
            m_first[parent] = to;
    }

    // `r` takes the place of `p`, which leaves the tree.
    void Replace(int p, int r) {
        m_parent[r] = m_parent[p];
        m_first[r] = m_first[p];
        m_second[r] = m_second[p];
        if (m_first[p] != kNil)
            m_parent[m_first[p]] = r;
        if (m_second[p] != kNil)
            m_parent[m_second[p]] = r;
        Relink(m_parent[p], p, r);
        m_parent[p] = kNotInTree;
    }

    const std::array<std::uint8_t, kWindow>& m_window;
    std::array<int, kWindow + 1> m_first{};
    std::array<int, kWindow + 1> m_second{};
    std::array<int, kWindow + 1> m_parent{};
};

} // namespace

void CLzssTokenWriter::Bits(std::uint32_t value, int count) {
    while (count > 0) {
        int take = count < m_free ? count : m_free;
        std::uint32_t part = (value >> (count - take)) & ((take == 32) ? 0xFFFFFFFFu : ((1u << take) - 1));
        m_word |= (take == 32) ? part : part << (m_free - take);
        m_free -= take;
        count -= take;
        if (m_free == 0) {
            AppendLittle32(m_words, m_word);
            m_word = 0;
            m_free = 32;
        }
    }
}

void CLzssTokenWriter::Literal(std::uint8_t byte) {
    Bits(1, 1);
    Bits(byte, 8);
}

void CLzssTokenWriter::Reference(unsigned position, unsigned length) {
    Bits(0, 1);
    Bits(position & kMask, kPositionBits);
    Bits((length - kMinMatch) & 0xF, kLengthBits);
}

std::string CLzssTokenWriter::Finish(std::int32_t declaredSize) {
    std::string out;
    AppendLittle32(out, static_cast<std::uint32_t>(declaredSize));
    out += m_words;
    AppendLittle32(out, m_word);
    // The end token needs flag and position: 11 zero bits.
    if (m_free <= 1 + kPositionBits)
        AppendLittle32(out, 0);
    m_words.clear();
    m_word = 0;
    m_free = 32;
    return out;
}

std::string LzssEncode(std::string_view input) {
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("LzssEncode: input too long");
    std::array<std::uint8_t, kWindow> window{};
    CMatchTree tree(window);
    CLzssTokenWriter writer;

    std::size_t next = 0;
    int r = 1;
    int length = 0;
    while (length < kLookAhead && next < input.size())
        window[static_cast<unsigned>(r + length++) & kMask] = static_cast<std::uint8_t>(input[next++]);
    int matchPosition = 0;
    int matchLength = 0;
    if (length > 0)
        tree.Insert(r, &matchPosition, &matchLength);

    while (length > 0) {
        if (matchLength > length)
            matchLength = length;
        int advance;
        if (matchLength >= CLzssTokenWriter::kMinMatch && matchPosition != kNil) {
            writer.Reference(static_cast<unsigned>(matchPosition), static_cast<unsigned>(matchLength));
            advance = matchLength;
        } else {
            writer.Literal(window[static_cast<unsigned>(r)]);
            advance = 1;
        }
        for (int i = 0; i < advance; ++i) {
            int ahead = static_cast<int>(static_cast<unsigned>(r + kLookAhead) & kMask);
            tree.Delete(ahead);
            if (next < input.size())
                window[static_cast<unsigned>(ahead)] = static_cast<std::uint8_t>(input[next++]);
            else
                --length;
            r = static_cast<int>(static_cast<unsigned>(r + 1) & kMask);
            matchLength = 0;
            matchPosition = kNil;
            // Position 0 is the empty link: it never enters the tree.
            if (length > 0 && r != kNil)
                tree.Insert(r, &matchPosition, &matchLength);
        }
    }
    return writer.Finish(static_cast<std::int32_t>(input.size()));
}

std::string LzssEncodeStored(std::string_view input) {
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("LzssEncodeStored: input too long");
    std::string out;
    AppendLittle32(out, static_cast<std::uint32_t>(-static_cast<std::int64_t>(input.size())));
    out.append(input);
    return out;
}
