/*
 * Builds the two halves of a subtitle pair as byte strings and writes them to disk.
 * WriteSubtitlePair numbers the subtitles from 0 and uses that number both as the timing record's
 * index and as the text section's name, which is what ties the files together. The two Build
 * functions touch no files, so their results can also be examined or altered in memory.
 */
#include "tools/video/SubtitleWriter.h"

#include <cstdio>
#include <fstream>

namespace {

// Emits the lowest byte first whatever the host's byte order: 258 becomes 02 01 00 00. Going
// through unsigned makes -1 four FF bytes.
void PutInt32(std::string& out, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Binary mode keeps line ends and timing bytes exactly as built. A failed open also yields false,
// since the stream stays in its failed state.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

} // namespace

std::string BuildSubtitleTiming(std::int32_t count, const std::vector<CSubtitleTimingRecord>& records,
                                const std::string& signature, const std::string& version) {
    // No separator or terminator follows either string. With the defaults the count sits at offset
    // 13 and each record adds 16 bytes, so two records make 49 bytes.
    std::string out = signature + version;
    PutInt32(out, count);
    for (const CSubtitleTimingRecord& record : records) {
        PutInt32(out, record.index);
        PutInt32(out, record.value);
        PutInt32(out, record.start);
        PutInt32(out, record.end);
    }
    return out;
}

std::string BuildSubtitleText(const CSubtitleTextDescription& text) {
    const std::string& end = text.lineEnd;
    std::string out = "[HEADER]" + end + text.signature + end + text.version + end + text.countLine + end;
    for (std::size_t i = 0; i < text.sections.size(); ++i) {
        char name[32];
        // Number 7 gives "[00000007]"; even the longest int fits the buffer.
        std::snprintf(name, sizeof(name), "[%08d]", text.sections[i].number);
        out += name + end;
        for (const std::string& line : text.sections[i].lines)
            out += line + end;
        if (text.blankAfterLast || i + 1 < text.sections.size())
            out += end;
    }
    return out;
}

bool WriteSubtitlePair(const std::string& textPath, const std::string& timingPath,
                       const std::vector<CSubtitle>& subtitles, const std::string& lineEnd) {
    std::vector<CSubtitleTimingRecord> records;
    CSubtitleTextDescription text;
    text.countLine = std::to_string(subtitles.size());
    text.lineEnd = lineEnd;
    for (std::size_t i = 0; i < subtitles.size(); ++i) {
        const CSubtitle& subtitle = subtitles[i];
        records.push_back({static_cast<std::int32_t>(i), 0, subtitle.start, subtitle.end});
        text.sections.push_back({static_cast<int>(i), subtitle.lines});
    }
    // The text file is attempted only once the timing file has been written.
    return WriteFile(timingPath, BuildSubtitleTiming(static_cast<std::int32_t>(subtitles.size()), records)) &&
           WriteFile(textPath, BuildSubtitleText(text));
}
