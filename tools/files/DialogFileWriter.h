// Our writer of dialogue files: "DLG", "v01.00.00", a kept value, the index, then each line's
// voice file name directly followed by its subtitle text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDialogFileWriter {
public:
    explicit CDialogFileWriter(std::uint32_t keptValue = 0) : m_keptValue(keptValue) {}
    void Add(std::uint32_t id, const std::string& voice, const std::string& text);
    // A line placed at `offset` from the start of the file (zeros fill any gap before it).
    void AddAt(std::uint32_t id, const std::string& voice, const std::string& text, std::uint32_t offset);
    // An index entry pointing anywhere, with no line of its own (for damaged files).
    void AddEntry(std::uint32_t id, std::uint32_t nameLength, std::uint32_t textLength, std::uint32_t offset);
    std::string Build() const;
    bool WriteTo(const std::string& path) const;

private:
    enum class EPlace { Next, At, Nowhere };
    struct Line {
        std::uint32_t id;
        std::string voice;
        std::string text;
        EPlace place;
        std::uint32_t offset;
        std::uint32_t nameLength;
        std::uint32_t textLength;
    };
    std::uint32_t m_keptValue;
    std::vector<Line> m_lines;
};
