// A cinematic's subtitles: a binary timing file ("STTB") gives each subtitle the interval in which it
// shows, a text file ("STTT") its text in numbered sections. The video player asks the track once
// per frame which text to show at the stream's time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSubtitleTrack {
public:
    // The longest text of one section, in bytes; the rest of its lines is dropped.
    static constexpr std::size_t kMaxSectionBytes = 65536;

    CSubtitleTrack();

    // Frees the previous entries, reads the timing file, then the text file; true only when both
    // succeed. A failure keeps what was read before it: entries with times and no text show a blank.
    bool Load(const char* textFile, const char* timingFile);
    // The text to show at `seconds`: the current entry's while the time stays in its interval, else
    // the first entry in index order whose interval holds it, else an empty text. Never null; valid
    // until the next SetTime or Load.
    const char* SetTime(double seconds);

    int GetCount() const { return m_count; }

private:
    struct CEntry {
        std::string text;
        double start = 0.0;
        double end = 0.0;
        std::int32_t value = 0;
    };

    bool ReadTiming(const char* path);
    bool ReadText(const char* path);
    void Clear();

    std::vector<CEntry> m_entries;
    int m_count = 0;
    double m_time = 0.0;
    double m_currentStart = -1.0;
    double m_currentEnd = -1.0;
    // Before m_currentText, which starts pointing into it.
    std::string m_emptyText;
    const char* m_currentText;
};
