// The PII family: the P5 family's setup and walkers, taking a row's first column by comparing the
// left edge with the clip's left column before truncating it.
#include "scene/warp/WarpPentium.h"
#include "scene/warp/WarpPentiumInternal.h"

void DrawPolygonPII() {
    WarpPentiumSetup();
}

void EdgeWalkPII() {
    WarpPentiumWalk(WarpStartRule::PII, false);
}

void EdgeWalkMaskedPII() {
    WarpPentiumWalk(WarpStartRule::PII, true);
}
