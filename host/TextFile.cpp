#include "host/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace {

// A small file is read whole into the first buffer, which costs little to make; each fill that
// fills the buffer doubles it, so that a large file is read in 64 KB blocks.
constexpr std::size_t kFirstBuffer = std::size_t{1} << 12;
constexpr std::size_t kLargestBuffer = std::size_t{1} << 16;

} // namespace

std::unique_ptr<CTextFile> CTextFile::Open(const std::string& path, bool update) {
    int descriptor;
    do
        descriptor = ::open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<CTextFile>(new CTextFile(descriptor, update));
}

CTextFile::~CTextFile() {
    ::close(m_descriptor);
}

std::int64_t CTextFile::FilePosition() const {
    return m_bufferOffset + static_cast<std::int64_t>(m_begin) - (m_mode.Holding() ? 1 : 0);
}

int CTextFile::Fill() {
    m_bufferOffset += static_cast<std::int64_t>(m_end);
    if (m_capacity < kLargestBuffer && m_end == m_capacity) {
        // A larger buffer only saves calls: refused, the one there is serves.
        const std::size_t wanted = m_capacity ? m_capacity * 2 : kFirstBuffer;
        if (char* grown = new (std::nothrow) char[wanted]) {
            m_buffer.reset(grown);
            m_capacity = wanted;
        } else if (!m_buffer) {
            throw std::bad_alloc();
        }
    }
    m_begin = 0;
    m_end = 0;
    ssize_t got;
    do
        got = ::pread(m_descriptor, m_buffer.get(), m_capacity, m_bufferOffset);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_error = true;
        return -1;
    }
    m_end = static_cast<std::size_t>(got);
    m_filledShort = m_end < m_capacity;
    return got > 0 ? 1 : 0;
}

std::size_t CTextFile::Read(void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    std::size_t got = 0;
    for (; got < size && !m_putBack.empty(); ++got) {
        out[got] = m_putBack.back();
        m_putBack.pop_back();
        // Once the first byte put back is read again, the byte read last is that byte, from
        // where it starts, when it was the byte read before.
        if (m_putBack.empty()) {
            if (!m_putBackIsLast)
                m_lastStart = -1;
            m_putBackIsLast = false;
        }
    }
    if (m_eof)
        return got;
    while (got < size) {
        // A fill that came up short met the end: the file is not asked again for it.
        const int filled = m_begin < m_end ? 1 : m_filledShort ? 0 : Fill();
        if (filled <= 0) {
            m_filledShort = false;
            if (filled < 0)
                break;
            // A CR that ends the file is text as it is.
            if (m_mode.Finish(out + got) == 1) {
                m_lastStart = FilePosition() - 1;
                ++got;
            }
            m_eof = true;
            break;
        }
        const std::string_view bytes(m_buffer.get() + m_begin, m_end - m_begin);
        const CTextMode::Step step = m_mode.Translate(bytes, out + got, size - got);
        m_begin += step.read;
        got += step.written;
        if (step.written > 0)
            m_lastStart = FilePosition() - (m_mode.LastWasPair() ? 2 : 1);
    }
    if (got > 0)
        m_lastByte = static_cast<unsigned char>(out[got - 1]);
    return got;
}

int CTextFile::GetChar() {
    unsigned char byte;
    return Read(&byte, 1) == 1 ? byte : EOF;
}

int CTextFile::UngetChar(int byte) {
    if (byte == EOF)
        return EOF;
    const auto put = static_cast<unsigned char>(byte);
    if (m_putBack.empty())
        m_putBackIsLast = m_lastStart >= 0 && put == m_lastByte;
    m_putBack.push_back(static_cast<char>(put));
    m_eof = false;
    return put;
}

std::int64_t CTextFile::Tell() const {
    const auto putBack = static_cast<std::int64_t>(m_putBack.size());
    const std::int64_t position = (m_putBackIsLast ? m_lastStart + 1 : FilePosition()) - putBack;
    return position < 0 ? -1 : position;
}

bool CTextFile::Seek(std::int64_t offset, int origin) {
    std::int64_t base;
    if (origin == SEEK_SET)
        base = 0;
    else if (origin == SEEK_CUR)
        base = Tell();
    else if (origin == SEEK_END)
        base = GetSize();
    else
        base = -1;
    std::int64_t target;
    if (base < 0 || __builtin_add_overflow(base, offset, &target) || target < 0) {
        errno = EINVAL;
        return false;
    }
    m_putBack.clear();
    m_putBackIsLast = false;
    m_lastStart = -1;
    m_mode.Reset();
    m_eof = false;
    // Within the bytes held, the buffer stays: a look at the first bytes and a seek back read
    // nothing again.
    if (target >= m_bufferOffset && target <= m_bufferOffset + static_cast<std::int64_t>(m_end)) {
        m_begin = static_cast<std::size_t>(target - m_bufferOffset);
    } else {
        m_bufferOffset = target;
        m_begin = 0;
        m_end = 0;
        m_filledShort = false;
    }
    return true;
}

std::size_t CTextFile::Write(const void* buffer, std::size_t size) {
    if (!m_update) {
        m_error = true;
        errno = EBADF;
        return 0;
    }
    std::int64_t position = Tell();
    if (position < 0)
        position = 0;
    // What is buffered may be written over: the reads after the write start from the file again.
    Seek(position, SEEK_SET);
    m_bufferOffset = position;
    m_begin = 0;
    m_end = 0;
    m_filledShort = false;
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_descriptor, bytes + done, size - done, m_bufferOffset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = true;
            break;
        }
        done += static_cast<std::size_t>(n);
        m_bufferOffset += n;
    }
    return done;
}

std::int64_t CTextFile::GetSize() const {
    struct stat st {};
    if (::fstat(m_descriptor, &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}
