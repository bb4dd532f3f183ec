// The fields of the level's own records (levels, decors, scenes, sounds), read with the rule for
// short reads.
//
// Past the end of the data a text reads as empty and a count as 0, so a file that ends between two
// fields loads as a smaller level. Three kinds of short read fail the level instead:
// - inside a record that a count announced, a field that was begun and cannot be read whole: the
//   data ends in the middle of it, so the file was cut and not merely written short;
// - a field the record cannot do without (a scene's volume) that is not there whole;
// - anywhere, a field that comes short while the file says data is left: the data cannot be read
//   (a damaged archive entry), and every later read would come short too, whatever a count says.
#pragma once

#include <cstdint>
#include <string>

#include "scene/base/LevelFileReader.h"

enum class LevelField {
    // Between records: the end of the data, also within the field, reads as what was read.
    Between,
    // Inside an announced record: the data may end before the field, not within it.
    Inside,
    // Inside an announced record, and the record has no meaning without it.
    Required,
};

// Reads one field with `read`, which says whether the field was read whole, and applies the rule.
template <typename ReadField>
bool ReadLevelField(int fileHandle, LevelField where, ReadField read) {
    const bool endedBefore = where == LevelField::Inside && !LevelDataLeft(fileHandle);
    const bool whole = read();
    return whole || endedBefore || (where == LevelField::Between && !LevelDataLeft(fileHandle));
}

inline bool ReadLevelRecordText(int fileHandle, std::string& text, LevelField where) {
    bool valid = true;
    bool read = ReadLevelField(fileHandle, where, [&] {
        bool whole = false;
        valid = ReadLevelText(fileHandle, text, whole);
        return whole;
    });
    return valid && read;
}

inline bool ReadLevelRecordCount(int fileHandle, std::uint32_t& count, LevelField where) {
    std::int32_t value = 0;
    bool read = ReadLevelField(fileHandle, where, [&] { return ReadLevelInt32(fileHandle, value); });
    count = static_cast<std::uint32_t>(value);
    return read;
}

inline bool ReadLevelRecordFloat(int fileHandle, float& value, LevelField where) {
    return ReadLevelField(fileHandle, where, [&] { return ReadLevelFloat(fileHandle, value); });
}
