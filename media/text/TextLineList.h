// The rectangle of every drawn line, with the position of its first character in the text.
#pragma once

#include <cstddef>
#include <vector>

#include "host/Win32Types.h"

struct CTextLineEntry {
    RECT Rect;
    int Position;
};

class CTextLineList {
public:
    // Stores the rectangle x, y, x + width, y + height.
    void AddLine(int x, int y, int width, int height, int position);
    bool GetLine(int index, CTextLineEntry* out) const;
    int GetCount() const { return static_cast<int>(m_Lines.size()); }
    void Clear() { m_Lines.clear(); }

private:
    std::vector<CTextLineEntry> m_Lines;
};
