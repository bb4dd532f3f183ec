/*
 * Makes pseudo-random test contents and stands in for files on either side of a decoder. The
 * content makers draw from the caller's generator, so successive calls continue one sequence. The
 * input and output classes register static callbacks with `this` as the user pointer, which the
 * callbacks cast back; the object must therefore stay in place while the decoder uses it. Tests
 * steer failures through the public fields and check the counters or the call list afterwards.
 */
#include "media/archive/ArchiveTestSupport.h"

#include <algorithm>
#include <cstring>

std::string MakeTextContent(std::mt19937& rng, std::size_t size) {
    static const char* const kWords[] = {"ZoneClicNotify",
                                         "local",
                                         "function",
                                         "end",
                                         "if",
                                         "then",
                                         "return",
                                         "Decor",
                                         "Scene",
                                         "view",
                                         "Fond.jpg",
                                         "SetStateLevel",
                                         "nil",
                                         "=",
                                         "(",
                                         ")",
                                         "1",
                                         "0",
                                         "--",
                                         "Salon",
                                         "Orangerie"};
    std::string out;
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> breakLine(0, 9);
    while (out.size() < size) {
        out += kWords[word(rng)];
        out += breakLine(rng) == 0 ? "\r\n" : " ";
    }
    // The loop may overshoot by part of a word or line end; cutting here gives exactly `size`
    // bytes, so the last word can be incomplete.
    out.resize(size);
    return out;
}

std::string MakeNoiseContent(std::mt19937& rng, std::size_t size) {
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

std::string MakeRunContent(std::mt19937& rng, std::size_t size) {
    std::string out;
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int> length(1, 300);
    while (out.size() < size) {
        int n = length(rng);
        switch (kind(rng)) {
        case 0:
            out.append(static_cast<std::size_t>(n), static_cast<char>(rng() & 0xFF));
            break;
        case 1: {
            // One to five random bytes repeated over n bytes: a three-byte pattern with n = 7
            // gives abcabca.
            std::string pattern = MakeNoiseContent(rng, 1 + rng() % 5);
            for (int i = 0; i < n; ++i)
                out += pattern[static_cast<std::size_t>(i) % pattern.size()];
            break;
        }
        default:
            // n % 20 can be 0, which adds nothing; the loop then simply draws again.
            out += MakeNoiseContent(rng, static_cast<std::size_t>(n % 20));
            break;
        }
    }
    out.resize(size);
    return out;
}

std::string MakeAnyContent(std::mt19937& rng, std::size_t maxSize) {
    // The + 1 makes `maxSize` itself possible, and 0 as well.
    std::size_t size = rng() % (maxSize + 1);
    switch (rng() % 3) {
    case 0:
        return MakeTextContent(rng, size);
    case 1:
        return MakeNoiseContent(rng, size);
    default:
        return MakeRunContent(rng, size);
    }
}

CMemoryInput::CMemoryInput(std::string bytes, int capacity)
    : m_bytes(std::move(bytes)), m_capacity(capacity), m_buffer(static_cast<std::size_t>(capacity) + 8) {}

std::int64_t CMemoryInput::Attach(CBigFileDecoder& decoder) {
    // The codes -100 and -101 tell a failed Init or SetCallbacks apart from what Begin returns.
    if (decoder.Init(CBigFileDecoder::kVersion) != 0)
        return -100;
    if (decoder.SetCallbacks(Read, Seek, m_capacity, this) != 0)
        return -101;
    return decoder.Begin(CBigFileDecoder::kModeRead);
}

const std::uint8_t* CMemoryInput::Read(int count, void* user) {
    auto* self = static_cast<CMemoryInput*>(user);
    // Counted before any failure, so refused reads show in the total too.
    ++self->reads;
    if (self->failNextRead) {
        // The failure is used up here: the read after it works again.
        self->failNextRead = false;
        return nullptr;
    }
    if (count < 0 || static_cast<std::size_t>(count) > self->m_buffer.size())
        return nullptr;
    // Clearing the whole buffer first is what makes bytes past the end read as zeros and keeps
    // earlier data from showing through.
    std::fill(self->m_buffer.begin(), self->m_buffer.end(), 0);
    std::size_t available =
        self->m_position < self->m_bytes.size() ? self->m_bytes.size() - self->m_position : 0;
    std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(count));
    std::memcpy(self->m_buffer.data(), self->m_bytes.data() + self->m_position, n);
    // Moves by the count asked for, not the bytes found: with 10 bytes held, two reads of 8 give 8
    // bytes, then 2 and six zeros, and leave the position at 16.
    self->m_position += static_cast<std::size_t>(count);
    return self->m_buffer.data();
}

const std::uint8_t* CMemoryInput::Seek(int offset, void* user) {
    auto* self = static_cast<CMemoryInput*>(user);
    ++self->seeks;
    self->m_position = static_cast<std::size_t>(offset);
    // The buffer still holds the last read's bytes; only the next Read fills it from the new
    // position.
    return self->m_buffer.data();
}

int CMemoryOutput::Attach(CBigFileDecoder& decoder, int capacity) {
    if (int init = decoder.Init(CBigFileDecoder::kVersion); init != 0)
        return init;
    return decoder.SetWriteCallbacks(Write, Seek, capacity, this);
}

bool CMemoryOutput::Write(const std::uint8_t* data, int count, void* user) {
    auto* self = static_cast<CMemoryOutput*>(user);
    // Recorded before the failure test, so a refused write is listed as well.
    self->calls.push_back("write " + std::to_string(count));
    if (self->writesBeforeFailure == 0)
        return false;
    if (self->writesBeforeFailure > 0)
        --self->writesBeforeFailure;
    auto n = static_cast<std::size_t>(count);
    // Grows only when the write passes the end. After a seek to 4 in 10 bytes, writing 3 replaces
    // bytes 4 to 6 and the size stays 10; a gap left by seeking past the end is filled with zeros.
    if (self->bytes.size() < self->position + n)
        self->bytes.resize(self->position + n);
    std::memcpy(self->bytes.data() + self->position, data, n);
    self->position += n;
    return true;
}

const std::uint8_t* CMemoryOutput::Seek(int offset, void* user) {
    auto* self = static_cast<CMemoryOutput*>(user);
    self->calls.push_back("seek " + std::to_string(offset));
    if (self->failSeek)
        return nullptr;
    self->position = static_cast<std::size_t>(offset);
    // Points at the start of the output, not at the new position, and a later write that grows the
    // string may move it.
    return reinterpret_cast<const std::uint8_t*>(self->bytes.data());
}
