// Our writers of a cinematic's subtitle pair: the binary timing file ("STTB") that gives each subtitle
// its interval, and the text file ("STTT") that holds the texts in numbered sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CSubtitleTimingRecord {
    std::int32_t index = 0;
    std::int32_t value = 0;
    // Whole seconds from the start of the video, both ends shown.
    std::int32_t start = 0;
    std::int32_t end = 0;
};

// The timing file: signature, version, the count, then the records as given (tests may give a count
// that does not match them).
std::string BuildSubtitleTiming(std::int32_t count, const std::vector<CSubtitleTimingRecord>& records,
                                const std::string& signature = "STTB",
                                const std::string& version = "v01.00.00");

struct CSubtitleSection {
    // Written as the section name "[%08d]".
    int number = 0;
    std::vector<std::string> lines;
};

struct CSubtitleTextDescription {
    std::string signature = "STTT";
    std::string version = "v01.00.00";
    std::string countLine;
    // In the order given, each followed by one empty line (not after the last one when
    // blankAfterLast is false).
    std::vector<CSubtitleSection> sections;
    bool blankAfterLast = true;
    // "\n" or "\r\n".
    std::string lineEnd = "\r\n";
};

// The text file: the [HEADER] section with signature, version and count lines, then the sections.
std::string BuildSubtitleText(const CSubtitleTextDescription& text);

struct CSubtitle {
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::vector<std::string> lines;
};

// A matching pair for the subtitles in order (subtitle i times and fills section i). False when a
// file cannot be written.
bool WriteSubtitlePair(const std::string& textPath, const std::string& timingPath,
                       const std::vector<CSubtitle>& subtitles, const std::string& lineEnd = "\r\n");
