/*
 * Appends line rectangles in call order and copies them out by zero-based index, leaving the
 * output untouched on failure.
 */
#include "media/text/TextLineList.h"

void CTextLineList::AddLine(int x, int y, int width, int height, int position) {
    m_Lines.push_back({RECT{x, y, x + width, y + height}, position});
}

bool CTextLineList::GetLine(int index, CTextLineEntry* out) const {
    if (!out || index < 0 || index >= GetCount())
        return false;
    *out = m_Lines[static_cast<size_t>(index)];
    return true;
}
