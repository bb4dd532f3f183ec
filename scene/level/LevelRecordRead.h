// The fields of the level's own records (levels, decors, scenes, sounds), read with the rule for
// short reads.
//
// Past the end of the data a text reads as empty and a count as 0, so a file cut between records
// loads as a smaller level. Two kinds of short read fail the level instead:
// - inside a record that a count announced, a field that cannot be read whole: the record is cut;
// - anywhere, a field that comes short while the file says data is left: the data cannot be read
//   (a damaged archive entry), and every later read would come short too, whatever a count says.
#pragma once

#include <cstdint>
#include <string>

#include "scene/base/LevelFileReader.h"

enum class LevelField {
    // Between records: the end of the data reads as empty.
    Between,
    // Inside an announced record: it must be read whole.
    Inside,
};

inline bool LevelFieldRead(int fileHandle, bool whole, LevelField where) {
    return whole || (where == LevelField::Between && !LevelDataLeft(fileHandle));
}

inline bool ReadLevelRecordText(int fileHandle, std::string& text, LevelField where) {
    bool whole = false;
    return ReadLevelText(fileHandle, text, whole) && LevelFieldRead(fileHandle, whole, where);
}

inline bool ReadLevelRecordCount(int fileHandle, std::uint32_t& count, LevelField where) {
    std::int32_t value = 0;
    bool whole = ReadLevelInt32(fileHandle, value);
    count = static_cast<std::uint32_t>(value);
    return LevelFieldRead(fileHandle, whole, where);
}

inline bool ReadLevelRecordFloat(int fileHandle, float& value, LevelField where) {
    return LevelFieldRead(fileHandle, ReadLevelFloat(fileHandle, value), where);
}
