#include "scene/video/SubtitleTrack.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/FilePath.h"

namespace {

constexpr char kTimingSignature[] = "STTB";
constexpr char kTextSignature[] = "STTT";
constexpr char kVersion[] = "v01.00.00";
constexpr char kHeaderSection[] = "[HEADER]";
constexpr long kTimingHeaderBytes = 17;
constexpr long kTimingRecordBytes = 16;

struct CFileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, CFileCloser>;

bool ReadInt32(FILE* file, std::int32_t& value) {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4)
        return false;
    value = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

// One line of a text-mode file without its line end; a CR left before the end is dropped too. Only
// the line's first characters are kept (more than a section may hold). False at the end of the
// file with nothing read.
bool ReadLine(CTextFile& file, std::string& line) {
    line.clear();
    int c = file.GetChar();
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        if (line.size() <= CSubtitleTrack::kMaxSectionBytes)
            line += static_cast<char>(c);
        c = file.GetChar();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads lines until one that begins with the section name; false at the end of the file.
bool FindSection(CTextFile& file, const char* name) {
    std::string line;
    while (ReadLine(file, line))
        if (StartsWith(line, name))
            return true;
    return false;
}

// The number at the start of the line, as atoi reads it; out-of-range values saturate.
long long LeadingNumber(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    long long value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        if (value < 100'000'000'000LL)
            value = value * 10 + (line[i] - '0');
    return negative ? -value : value;
}

} // namespace

CSubtitleTrack::CSubtitleTrack() : m_currentText(m_emptyText.c_str()) {}

void CSubtitleTrack::Clear() {
    m_entries.clear();
    m_count = 0;
    m_currentStart = -1.0;
    m_currentEnd = -1.0;
    m_currentText = m_emptyText.c_str();
}

bool CSubtitleTrack::Load(const char* textFile, const char* timingFile) {
    Clear();
    return ReadTiming(timingFile) && ReadText(textFile);
}

bool CSubtitleTrack::ReadTiming(const char* path) {
    if (!path)
        return false;
    FilePtr file(HostFopen(path, "rb"));
    if (!file)
        return false;
    char signature[4];
    char version[9];
    if (std::fread(signature, 1, sizeof(signature), file.get()) != sizeof(signature) ||
        std::memcmp(signature, kTimingSignature, sizeof(signature)) != 0)
        return false;
    if (std::fread(version, 1, sizeof(version), file.get()) != sizeof(version) ||
        std::memcmp(version, kVersion, sizeof(version)) != 0)
        return false;
    std::int32_t count = 0;
    if (!ReadInt32(file.get(), count))
        return false;
    // The count sizes the entries: it may not promise more records than the file holds.
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    long size = std::ftell(file.get());
    if (size < kTimingHeaderBytes || count < 0 || count > (size - kTimingHeaderBytes) / kTimingRecordBytes)
        return false;
    if (std::fseek(file.get(), kTimingHeaderBytes, SEEK_SET) != 0)
        return false;
    m_entries.assign(static_cast<std::size_t>(count), CEntry{});
    m_count = count;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t index, value, start, end;
        if (!ReadInt32(file.get(), index) || !ReadInt32(file.get(), value) || !ReadInt32(file.get(), start) ||
            !ReadInt32(file.get(), end))
            return false;
        // A record names the entry it times; one naming no entry is ignored.
        if (index < 0 || index >= count)
            continue;
        CEntry& entry = m_entries[static_cast<std::size_t>(index)];
        entry.start = start;
        entry.end = end;
        entry.value = value;
    }
    return true;
}

bool CSubtitleTrack::ReadText(const char* path) {
    if (!path)
        return false;
    std::unique_ptr<CTextFile> file = HostOpenText(path, "r");
    if (!file)
        return false;
    std::string line;
    if (!FindSection(*file, kHeaderSection))
        return false;
    if (!ReadLine(*file, line) || line != kTextSignature)
        return false;
    if (!ReadLine(*file, line) || line != kVersion)
        return false;
    if (!ReadLine(*file, line) || LeadingNumber(line) != m_count)
        return false;
    for (int i = 0; i < m_count; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "[%08d]", i);
        if (!FindSection(*file, name))
            return false;
        // The section's lines up to an empty line (or the end of the file), joined with CR LF.
        std::string text;
        bool first = true;
        while (ReadLine(*file, line) && !line.empty()) {
            if (!first)
                text += "\r\n";
            text += line;
            first = false;
            if (text.size() > kMaxSectionBytes)
                text.resize(kMaxSectionBytes);
        }
        m_entries[static_cast<std::size_t>(i)].text = std::move(text);
    }
    return true;
}

const char* CSubtitleTrack::SetTime(double seconds) {
    m_time = seconds;
    if (m_currentStart <= seconds && seconds <= m_currentEnd)
        return m_currentText;
    for (const CEntry& entry : m_entries) {
        if (entry.start <= seconds && seconds <= entry.end) {
            m_currentStart = entry.start;
            m_currentEnd = entry.end;
            m_currentText = entry.text.c_str();
            return m_currentText;
        }
    }
    m_currentStart = -1.0;
    m_currentEnd = -1.0;
    m_currentText = m_emptyText.c_str();
    return m_currentText;
}
