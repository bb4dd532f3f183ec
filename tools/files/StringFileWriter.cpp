/*
 * Gathers texts and raw entries, then writes header, table and texts as one string. Each table
 * entry holds id, offset and length, and the texts are joined without separators, so the lengths
 * alone mark where one ends.
 */
#include "tools/files/StringFileWriter.h"

#include <fstream>

namespace {

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

void CStringFileWriter::Add(std::uint32_t id, const std::string& text) {
    m_entries.push_back({id, false, 0, 0, text});
}

void CStringFileWriter::AddEntry(std::uint32_t id, std::uint32_t offset, std::uint32_t length) {
    m_entries.push_back({id, true, offset, length, {}});
}

std::string CStringFileWriter::Build() const {
    constexpr std::uint32_t kHeader = 19;
    constexpr std::uint32_t kEntry = 12;
    auto tableEnd = static_cast<std::uint32_t>(kHeader + kEntry * m_entries.size());
    // Zero means no base was set. Three entries then give 19 + 3 * 12 = 55.
    std::uint32_t base = m_base ? m_base : tableEnd;
    std::string out = "MBv01.00.00";
    Put32(out, base);
    Put32(out, static_cast<std::uint32_t>(m_entries.size()));
    std::string texts;
    for (const auto& e : m_entries) {
        Put32(out, e.id);
        // Counted from the base, not from the file start, so the first text has offset 0. Raw
        // entries add no text and leave the following offsets unchanged.
        Put32(out, e.raw ? e.offset : static_cast<std::uint32_t>(texts.size()));
        Put32(out, e.raw ? e.length : static_cast<std::uint32_t>(e.text.size()));
        texts += e.text;
    }
    if (base > out.size())
        out.resize(base, '\0');
    return out + texts;
}

bool CStringFileWriter::WriteTo(const std::string& path) const {
    std::string bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
