// Test harness of the Pentium-class warp routines: a recorder of the span calls their walkers make
// through the span state, in the core harness's record format.
#pragma once

#include <vector>

#include "raster/RasterState.h"
#include "scene/warp/testing/WarpTestSupport.h"

// Records every call of the span slot made by a Pentium-class walker (row, FirstX, EndX, the span
// edge, the Z row), and passes it on to the span that was in the slot when forwarding is on.
// Installs itself for its lifetime (after SelectVariant, which fills the slot).
class CWarpPentiumSpanRecorder {
public:
    explicit CWarpPentiumSpanRecorder(bool forward = false);
    ~CWarpPentiumSpanRecorder();
    CWarpPentiumSpanRecorder(const CWarpPentiumSpanRecorder&) = delete;
    CWarpPentiumSpanRecorder& operator=(const CWarpPentiumSpanRecorder&) = delete;

    std::vector<WarpSpanCall> calls;

private:
    static void Record();

    RasterRoutine m_previous;
    bool m_forward;
    CWarpPentiumSpanRecorder* m_outer;
};
