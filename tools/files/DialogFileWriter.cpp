/*
 * Queues dialogue lines in memory and turns them into file bytes in one pass. Build writes the
 * header and one index entry per queued line, in call order, then appends the packed lines, and
 * last patches in the lines that have a fixed offset. WriteTo stores the same bytes on disk.
 */
#include "tools/files/DialogFileWriter.h"

#include <fstream>

namespace {

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

void CDialogFileWriter::Add(std::uint32_t id, const std::string& voice, const std::string& text) {
    m_lines.push_back({id, voice, text, EPlace::Next, 0, 0, 0});
}

void CDialogFileWriter::AddAt(std::uint32_t id, const std::string& voice, const std::string& text,
                              std::uint32_t offset) {
    m_lines.push_back({id, voice, text, EPlace::At, offset, 0, 0});
}

void CDialogFileWriter::AddEntry(std::uint32_t id, std::uint32_t nameLength, std::uint32_t textLength,
                                 std::uint32_t offset) {
    // Voice and text stay empty, so the lengths for the index travel in their own fields.
    m_lines.push_back({id, {}, {}, EPlace::Nowhere, offset, nameLength, textLength});
}

std::string CDialogFileWriter::Build() const {
    constexpr std::uint32_t kHeader = 20;
    constexpr std::uint32_t kEntry = 16;
    std::string out = "DLGv01.00.00";
    Put32(out, m_keptValue);
    Put32(out, static_cast<std::uint32_t>(m_lines.size()));
    auto linesStart = static_cast<std::uint32_t>(kHeader + kEntry * m_lines.size());
    std::string lines;
    for (const auto& line : m_lines) {
        bool raw = line.place == EPlace::Nowhere;
        // Only packed lines advance this position. With two queued lines the data starts at 20 + 2
        // * 16 = 52; if the first takes 12 bytes, the next packed one starts at 64.
        std::uint32_t offset =
            line.place == EPlace::Next ? linesStart + static_cast<std::uint32_t>(lines.size()) : line.offset;
        Put32(out, line.id);
        Put32(out, raw ? line.nameLength : static_cast<std::uint32_t>(line.voice.size()));
        Put32(out, raw ? line.textLength : static_cast<std::uint32_t>(line.text.size()));
        Put32(out, offset);
        if (line.place == EPlace::Next)
            lines += line.voice + line.text;
    }
    out += lines;
    // Must follow the append above: a fixed line overwrites whatever lies at its offset, even
    // header or index, and a later one wins over an earlier one.
    for (const auto& line : m_lines) {
        if (line.place != EPlace::At)
            continue;
        std::string bytes = line.voice + line.text;
        // Growing first matters because replace throws when the offset lies past the end.
        if (out.size() < line.offset + bytes.size())
            out.resize(line.offset + bytes.size(), '\0');
        out.replace(line.offset, bytes.size(), bytes);
    }
    return out;
}

bool CDialogFileWriter::WriteTo(const std::string& path) const {
    std::string bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
