/*
 * Keeps non-touching text spans and, separately, their rectangles grouped by line. First rewinds a
 * cursor held in the object and Next advances it, so only one walk can be in progress at a time.
 */
#include "media/text/TextZoneList.h"

bool CTextZoneList::AddZone(int position, int length, int id) {
    if (position < 0 || length < 0)
        return false;
    // Summed in 64 bits, since position + length may exceed an int.
    long long end = static_cast<long long>(position) + length;
    for (const CTextZone& zone : m_Zones) {
        long long zoneStart = zone.Position;
        long long zoneEnd = zoneStart + zone.Length;
        // A zone at 5 of length 3 blocks starts 5 to 8; 9 is accepted.
        bool startInside = position >= zoneStart && position <= zoneEnd;
        bool endInside = end >= zoneStart && end <= zoneEnd;
        bool contains = position <= zoneStart && end >= zoneEnd;
        if (startInside || endInside || contains)
            return false;
    }
    m_Zones.push_back({position, length, id});
    return true;
}

void CTextZoneList::AddRect(const CTextZoneRect& rect) {
    m_Rects[rect.Line].push_back(rect);
}

const CTextZoneRect* CTextZoneList::First() {
    m_AtEnd = m_Rects.empty();
    m_Line = m_AtEnd ? 0 : m_Rects.begin()->first;
    m_Index = 0;
    return Next();
}

const CTextZoneRect* CTextZoneList::Next() {
    if (m_AtEnd)
        return nullptr;
    for (auto it = m_Rects.lower_bound(m_Line); it != m_Rects.end(); ++it) {
        if (it->first != m_Line) {
            m_Line = it->first;
            m_Index = 0;
        }
        // The index carries over between calls only within one line; reaching a later line
        // restarts it at 0.
        if (m_Index < it->second.size())
            return &it->second[m_Index++];
    }
    m_AtEnd = true;
    return nullptr;
}

void CTextZoneList::ClearRects() {
    m_Rects.clear();
    m_AtEnd = true;
    m_Index = 0;
}

void CTextZoneList::Clear() {
    ClearRects();
    m_Zones.clear();
}
