// The tap-kernel instances of "PingPong" mode under "Tape" (one table per translation unit, so the
// instances compile in parallel).
#include "modules/delay/RDelayTapKernelBody.h"

DELAY_TAP_KERNEL_TABLE(PingPong, Tape)
