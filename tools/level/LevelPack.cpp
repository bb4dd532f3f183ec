/*
 * Turns a line-based text description into a level in memory and writes it out as a level file.
 * Each line is split into words, whose first is a keyword; the reader then adds to the last decor,
 * the last scene or the animation still being read, so the order of lines alone decides the
 * nesting. An animation's entry is added at once, but its data is encoded again when the next
 * entry, scene, decor or the end of the text shows that its sequences are complete. The first bad
 * line ends the reading, and the caller's level is replaced only on success.
 */
#include "tools/level/LevelPack.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>

namespace {

// Gives -1 for anything but a hex digit, which callers test before combining two digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits a line into words: runs of non-blank characters, or double-quoted texts with the escapes
// \" \\ \n \t and \xHH. A # outside quotes starts a comment.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* reason) {
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Counting the carriage return as blank lets files with CRLF line ends through, since only
        // the line feed is taken off before.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Seen only where a word would begin: a # inside an unquoted word, as in a#b, is part of
        // that word.
        if (c == '#')
            break;
        std::string word;
        if (c != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
            words->push_back(word);
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                word += c;
                continue;
            }
            // A backslash as the last character leaves the text open, so it is reported as
            // unterminated.
            if (i == line.size())
                break;
            c = line[i++];
            if (c == 'n') {
                word += '\n';
            } else if (c == 't') {
                word += '\t';
            } else if (c == 'x') {
                // Digits past the end of the line count as bad ones, which keeps both reads in
                // range. \x41 gives 4 * 16 + 1 = 65, the letter A.
                int high = i < line.size() ? HexDigit(line[i]) : -1;
                int low = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
                if (high < 0 || low < 0) {
                    *reason = "\\x needs two hex digits";
                    return false;
                }
                word += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                // Covers \" and \\, and lets any other escaped character stand for itself.
                word += c;
            }
        }
        if (!closed) {
            *reason = "unterminated quoted text";
            return false;
        }
        // Refuses forms such as "a"b, which could otherwise be read as either one word or two.
        if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            *reason = "a quoted text must end its word";
            return false;
        }
        words->push_back(word);
    }
    return true;
}

// The whole word must be used up: 1.5x fails at the x. The empty word needs its own test, because
// strtof would stop at once on the terminator and look successful. `out` is set only on success.
bool ParseFloat(const std::string& word, float* out) {
    if (word.empty())
        return false;
    char* end = nullptr;
    // strtof sets errno on a range error but doesn't clear it on success, so an old value would be
    // mistaken for a failure.
    errno = 0;
    float value = std::strtof(word.c_str(), &end);
    if (*end != '\0' || errno == ERANGE)
        return false;
    *out = value;
    return true;
}

// Both bounds are inclusive. Base 0 takes the prefixes of C: 0x10 is 16 and 010 is 8. As with
// floats, the word must be used up and `out` is left alone on failure.
bool ParseInt(const std::string& word, long long low, long long high, long long* out) {
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(word.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE || value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool ParseInt32(const std::string& word, std::int32_t* out) {
    long long value = 0;
    if (!ParseInt(word, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                  &value))
        return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

bool ParseByte(const std::string& word, std::uint8_t* out) {
    long long value = 0;
    if (!ParseInt(word, 0, 255, &value))
        return false;
    *out = static_cast<std::uint8_t>(value);
    return true;
}

// Two digits make one byte, so an odd number of digits is refused. An empty word is valid and
// gives no bytes. After a bad digit `out` holds the bytes read before it.
bool ParseHexBytes(const std::string& word, std::string* out) {
    if (word.size() % 2 != 0)
        return false;
    out->clear();
    for (std::size_t i = 0; i < word.size(); i += 2) {
        int high = HexDigit(word[i]);
        int low = HexDigit(word[i + 1]);
        if (high < 0 || low < 0)
            return false;
        *out += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The state of a description being read: the decor, scene and animation that lines add to.
class CDescriptionReader {
public:
    explicit CDescriptionReader(LevelFile* level) : m_level(level) {}

    // Needs at least one word. In each case the argument count is checked first, since the later
    // steps index `w` without looking at its size, and the need for a decor or scene comes before
    // anything that calls back() on their lists. `reason` is kept for Fail and is used only during
    // this call.
    bool Line(const std::vector<std::string>& w, std::string* reason) {
        m_reason = reason;
        const std::string& key = w[0];
        std::size_t args = w.size() - 1;
        if (key == "level")
            return Args(args, 1) && Level(w[1]);
        if (key == "decor")
            return Args(args, 1) && Decor(w[1]);
        if (key == "ambience")
            return Args(args, 1) && NeedDecor() && (CurrentDecor().ambienceFile = w[1], true);
        if (key == "sound")
            return Args(args, 2) && NeedDecor() && (CurrentDecor().sounds.push_back({w[1], w[2]}), true);
        if (key == "scene")
            return Args(args, 1) && NeedDecor() && Scene(w[1]);
        if (key == "script")
            return Args(args, 1) && NeedScene() && (CurrentScene().scriptFile = w[1], true);
        if (key == "volume")
            return Args(args, 1) && NeedScene() && Number(w[1], &CurrentScene().volume);
        if (key == "warp")
            return Args(args, 2) && NeedScene() && Add(WarpItem(w[1], w[2]));
        // The name, twelve corner numbers and three target names make 16.
        if (key == "zone")
            return Args(args, 16) && NeedScene() && Zone(w);
        if (key == "view")
            return Args(args, 9) && NeedScene() && View(w);
        if (key == "spw")
            return Args(args, 4) && NeedScene() && Spw(w);
        // No check for a scene is needed: an animation can be pending only when its spw line has
        // already found one.
        if (key == "sequence")
            return Args(args, 15) && Sequence(w);
        if (key == "raw")
            return (args == 3 || args == 4 || Fail("raw takes 3 or 4 arguments")) && NeedScene() && Raw(w);
        return Fail("unknown keyword '" + key + "'");
    }

    // Writes the pending animation's data into its entry.
    void Finish() {
        if (!m_spw)
            return;
        CurrentScene().items.back().data = EncodeSpwData(*m_spw);
        m_spw.reset();
    }

private:
    // Always gives false, so checks can be written as `test || Fail(...)`.
    bool Fail(const std::string& reason) {
        *m_reason = reason;
        return false;
    }
    bool Args(std::size_t given, std::size_t wanted) {
        return given == wanted || Fail("expected " + std::to_string(wanted) + " argument(s)");
    }
    bool NeedDecor() { return !m_level->decors.empty() || Fail("no decor before this line"); }
    bool NeedScene() {
        return (NeedDecor() && !CurrentDecor().scenes.empty()) || Fail("no scene before this line");
    }
    bool Number(const std::string& word, float* out) {
        return ParseFloat(word, out) || Fail("bad number '" + word + "'");
    }
    bool Integer(const std::string& word, std::int32_t* out) {
        return ParseInt32(word, out) || Fail("bad 32-bit integer '" + word + "'");
    }
    bool Flag(const std::string& word, std::uint8_t* out) {
        return ParseByte(word, out) || Fail("bad byte '" + word + "'");
    }
    // Valid only after NeedDecor or NeedScene has passed, as back() on an empty list is undefined.
    // The reference doesn't survive adding another decor.
    LevelDecor& CurrentDecor() { return m_level->decors.back(); }
    LevelScene& CurrentScene() { return CurrentDecor().scenes.back(); }

    bool Level(const std::string& name) {
        if (m_haveName)
            return Fail("the level is named twice");
        m_haveName = true;
        m_level->name = name;
        return true;
    }
    bool Decor(const std::string& name) {
        // Comes first, while the last scene is still the one that holds the pending animation.
        Finish();
        m_level->decors.push_back({});
        CurrentDecor().name = name;
        return true;
    }
    bool Scene(const std::string& name) {
        Finish();
        CurrentDecor().scenes.push_back({});
        CurrentScene().name = name;
        return true;
    }
    bool Add(const LevelItem& item) {
        Finish();
        CurrentScene().items.push_back(item);
        return true;
    }
    bool Zone(const std::vector<std::string>& w) {
        LevelZoneData zone;
        zone.name = w[1];
        // Corners come from words 2 to 13, which leaves 14 to 16 for the targets.
        for (std::size_t i = 0; i < zone.corners.size(); ++i)
            if (!Number(w[2 + i], &zone.corners[i]))
                return false;
        zone.targetDecor = w[14];
        zone.targetScene = w[15];
        zone.targetView = w[16];
        return Add(ZoneItem(zone));
    }
    bool View(const std::vector<std::string>& w) {
        LevelViewData view;
        view.name = w[1];
        for (std::size_t i = 0; i < 4; ++i)
            if (!Number(w[2 + i], &view.orientation[i]))
                return false;
        for (std::size_t i = 0; i < 3; ++i)
            if (!Number(w[6 + i], &view.translation[i]))
                return false;
        // The entry is added only after the last number has been read, so a bad line adds nothing.
        return Number(w[9], &view.fieldOfView) && Add(ViewItem(view));
    }
    bool Spw(const std::vector<std::string>& w) {
        LevelSpwData spw;
        spw.name = w[1];
        spw.spwFile = w[2];
        if (!Flag(w[3], &spw.clickable))
            return false;
        spw.startSequence = w[4];
        // Add has to come before m_spw is set: it finishes the previous animation, and with the
        // new one already stored it would write that over the older entry. The data encoded here
        // has no sequences yet and is replaced by Finish.
        if (!Add(SpwItem(spw)))
            return false;
        m_spw = spw;
        return true;
    }
    bool Sequence(const std::vector<std::string>& w) {
        // Lines such as volume or sound add no entry and leave the animation pending, so they may
        // stand between it and its sequences.
        if (!m_spw)
            return Fail("a sequence must follow its spw line");
        LevelSpwSequence s;
        s.name = w[1];
        // The words follow the order of the fields, with three part flags, seven integers and
        // three notify flags. The chain stops at the first bad word, whose reason is the one
        // reported.
        bool ok = Flag(w[2], &s.reserved) && Flag(w[3], &s.partEnabled[0]) && Flag(w[4], &s.partEnabled[1]) &&
                  Flag(w[5], &s.partEnabled[2]) && Integer(w[6], &s.part1First) &&
                  Integer(w[7], &s.part1Last) && Integer(w[8], &s.part2First) &&
                  Integer(w[9], &s.part2Last) && Integer(w[10], &s.part2Loops) &&
                  Integer(w[11], &s.part3First) && Integer(w[12], &s.part3Last) &&
                  Flag(w[13], &s.notifyPartEnd[0]) && Flag(w[14], &s.notifyPartEnd[1]) &&
                  Flag(w[15], &s.notifyPartEnd[2]);
        if (!ok)
            return false;
        m_spw->sequences.push_back(s);
        return true;
    }
    bool Raw(const std::vector<std::string>& w) {
        LevelItem item = RawItem(w[1], w[2], "");
        if (!ParseHexBytes(w[3], &item.data))
            return Fail("bad hex bytes '" + w[3] + "'");
        // Five words mean that the optional fourth argument is there: a size stated apart from the
        // bytes given, even a negative one, for making damaged files.
        if (w.size() == 5) {
            if (!Integer(w[4], &item.dataSize))
                return false;
            item.hasDataSize = true;
        }
        return Add(item);
    }

    LevelFile* m_level;
    std::string* m_reason = nullptr;
    bool m_haveName = false;
    // The animation whose sequences are being read; its entry is the scene's last.
    std::optional<LevelSpwData> m_spw;
};

} // namespace

bool ParseLevelDescription(const std::string& text, LevelFile* level, std::string* message) {
    // Read into a local level, so that a failure leaves the caller's untouched.
    LevelFile parsed;
    CDescriptionReader reader(&parsed);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number agrees with a text editor's.
        ++number;
        std::vector<std::string> words;
        std::string reason;
        bool ok = SplitWords(line, &words, &reason);
        if (ok && words.empty())
            continue;
        if (ok)
            ok = reader.Line(words, &reason);
        if (!ok) {
            *message = std::to_string(number) + ": " + reason + "\n";
            return false;
        }
    }
    // An animation at the end of the text has no later line to finish it.
    reader.Finish();
    *level = std::move(parsed);
    return true;
}

int LevelPackMain(const std::vector<std::string>& args, std::string* message) {
    if (args.size() != 2) {
        *message = kLevelPackUsage;
        return 2;
    }
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        *message = "cannot read " + args[0] + "\n";
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LevelFile level;
    std::string reason;
    // The description is read in full before the output is opened for writing, so a bad one leaves
    // an existing output file as it was. The reason already starts with the line number, giving
    // FILE:LINE: reason.
    if (!ParseLevelDescription(text, &level, &reason)) {
        *message = args[0] + ":" + reason;
        return 1;
    }
    if (!WriteLevelFile(args[1], level)) {
        *message = "cannot write " + args[1] + "\n";
        return 1;
    }
    return 0;
}
