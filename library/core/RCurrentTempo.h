#pragma once

// CurrentTempo: the host's tempo in beats per minute as the latest processing block saw it, for
// the user interface (the value-entry dialog turns note lengths into milliseconds with it).
// 120 until a block has run. Written on the audio thread, read anywhere: relaxed atomic.

#include <atomic>

inline std::atomic<double> CurrentTempo{120.0};
