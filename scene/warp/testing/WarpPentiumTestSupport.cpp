/*
 * Puts a static function in the span slot of gRasterState for a recorder's lifetime and turns each
 * call into a WarpSpanCall, read from gSpanState and gRasterState. A static function has no
 * object, so it finds the active recorder through gRecorder. Recorders may nest, each restoring
 * the slot and recorder it replaced, so they must be destroyed in reverse order of construction.
 */
#include "scene/warp/testing/WarpPentiumTestSupport.h"

#include "raster/SpanState.h"

namespace {

CWarpPentiumSpanRecorder* gRecorder = nullptr;

std::int32_t RowOf(const std::uint8_t* row, const std::uint8_t* base, std::int32_t pitch) {
    if (pitch == 0)
        return -1;
    const std::int64_t bytes = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(row) -
                                                         reinterpret_cast<std::uintptr_t>(base));
    return static_cast<std::int32_t>(bytes / pitch);
}

} // namespace

CWarpPentiumSpanRecorder::CWarpPentiumSpanRecorder(bool forward)
    : m_previous(gRasterState.SpanRoutine), m_forward(forward), m_outer(gRecorder) {
    gRecorder = this;
    gRasterState.SpanRoutine = &Record;
}

CWarpPentiumSpanRecorder::~CWarpPentiumSpanRecorder() {
    gRasterState.SpanRoutine = m_previous;
    gRecorder = m_outer;
}

void CWarpPentiumSpanRecorder::Record() {
    const RasterState& s = gRasterState;
    const SpanState& ss = gSpanState;
    WarpSpanCall call{};
    call.row =
        s.TargetImage ? RowOf(ss.PixelRow, s.ColorBase, s.ColorPitch) : RowOf(ss.DepthRow, s.ZBase, s.ZPitch);
    call.start = ss.FirstX;
    call.end = ss.EndX;
    call.zRow = ss.DepthRow;
    if (ss.SpanEdge)
        call.edge = *ss.SpanEdge;
    call.dudx = s.UStepX;
    call.dvdx = s.VStepX;
    call.dwdx = s.ZStepX;
    gRecorder->calls.push_back(call);
    // The record is stored first, so it keeps the values as they were before the forwarded span
    // runs.
    if (gRecorder->m_forward && gRecorder->m_previous)
        gRecorder->m_previous();
}
