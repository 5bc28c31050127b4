// The tap-kernel instances of "Default" mode under "Tape" (one table per translation unit, so the
// instances compile in parallel).
#include "modules/delay/RDelayTapKernelBody.h"

DELAY_TAP_KERNEL_TABLE(Default, Tape)
