// Text mode as the game's files are read: each CR directly before an LF is dropped, any other CR is
// kept. The rule for every reader of text, whatever it reads from: bytes come in blocks, and a CR
// that ends one block is held until the next one (or the end of the bytes) settles it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

class CTextMode {
public:
    struct Step {
        std::size_t read;    // bytes of the block used
        std::size_t written; // bytes of text made
    };

    // Turns bytes of `in` into text at `out`, which has room for `room` bytes, until either is used
    // up. A CR that ends `in` is read and held: it is text only once the next block (or Finish)
    // shows what follows it.
    Step Translate(std::string_view in, char* out, std::size_t room) {
        std::size_t r = 0;
        std::size_t w = 0;
        if (m_heldCR) {
            if (in.empty() || room == 0)
                return {0, 0};
            m_heldCR = false;
            m_lastPair = in[0] == '\n';
            out[w++] = m_lastPair ? '\n' : '\r';
            r = m_lastPair ? 1 : 0;
        }
        const std::size_t n = in.size();
        while (r < n && w < room) {
            // The bytes up to the next CR are copied whole.
            const std::size_t limit = std::min(n - r, room - w);
            const auto* cr = static_cast<const char*>(std::memchr(in.data() + r, '\r', limit));
            const std::size_t run = cr ? static_cast<std::size_t>(cr - (in.data() + r)) : limit;
            if (run > 0) {
                std::memcpy(out + w, in.data() + r, run);
                r += run;
                w += run;
                m_lastPair = false;
            }
            if (!cr)
                break;
            if (r + 1 == n) {
                m_heldCR = true;
                ++r;
                break;
            }
            m_lastPair = in[r + 1] == '\n';
            out[w++] = m_lastPair ? '\n' : '\r';
            r += m_lastPair ? 2 : 1;
        }
        return {r, w};
    }

    // At the end of the bytes: the CR held, if any, is text after all. Writes it to `out` (room for
    // one byte) and returns the bytes written.
    std::size_t Finish(char* out) {
        if (!m_heldCR)
            return 0;
        m_heldCR = false;
        m_lastPair = false;
        *out = '\r';
        return 1;
    }

    // A CR read and not yet text.
    bool Holding() const { return m_heldCR; }
    // Whether the last byte of text made was a CR LF of the bytes (two bytes read for one).
    bool LastWasPair() const { return m_lastPair; }
    // Forgets the CR held, as when the bytes start again elsewhere.
    void Reset() {
        m_heldCR = false;
        m_lastPair = false;
    }

private:
    bool m_heldCR = false;
    bool m_lastPair = false;
};
