#pragma once

#include "modules/filtermodulation/RSweeperFilterBlock.h"

// The settings a block's Setup reads, in one call.
inline RSweeperFilterSettings Settings(double f, double fs, double q, double g = 0.0, double c = 0.0)
{
    RSweeperFilterSettings s;
    s.frequency = f;
    s.sampleRate = fs;
    s.q = q;
    s.gain = g;
    s.character = c;
    return s;
}
