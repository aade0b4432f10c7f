// Entries installed with nothing of the driver's own to do: the driver never enables DirectDraw,
// so its disable entry has nothing to undo.
#include "v310rkd.h"

namespace {

void FbDisableDirectDraw(DHPDEV) {}

}  // namespace

const DvDdiRoutine kDvFallbackRoutines[] = {
    {INDEX_DrvDisableDirectDraw, DvFn(&FbDisableDirectDraw)},
};
const ULONG kDvFallbackRoutineCount = sizeof kDvFallbackRoutines / sizeof kDvFallbackRoutines[0];
