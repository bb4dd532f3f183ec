// Registered spans of a text and, after a layout, the rectangles each covers, line by line.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <vector>

#include "host/Win32Types.h"

struct CTextZone {
    int Position; // of the first character in the text
    int Length;   // in characters
    int Id;
};

struct CTextZoneRect {
    RECT Rect;
    int Line;
    int Position; // of the first character in the text
    int Count;    // characters
    const CTextZone* Zone;
};

class CTextZoneList {
public:
    // Refuses (false, nothing added) a span that touches or overlaps a registered one: its start or
    // end inside another's start..end (both included), or it contains another.
    bool AddZone(int position, int length, int id);
    const std::deque<CTextZone>& Zones() const { return m_Zones; }

    void AddRect(const CTextZoneRect& rect);
    // All rectangles, line index by line index, in the order they were made; null at the end.
    const CTextZoneRect* First();
    const CTextZoneRect* Next();

    void ClearRects();
    void Clear();

private:
    std::deque<CTextZone> m_Zones;
    std::map<int, std::vector<CTextZoneRect>> m_Rects;
    // Where First and Next stand: the next rectangle is m_Index of the first line at or after m_Line.
    int m_Line = 0;
    size_t m_Index = 0;
    bool m_AtEnd = true;
};
