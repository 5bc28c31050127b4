#pragma once

// The generator records of the reverb: four early-reflections generators and six late
// reverberation generators, members of RBriskReverbPlugin. The late generators' parameters and
// networks come with the late panel; until then that record holds only what the module's reset
// and block loops read.

#include "modules/reverb/RReverbEarlyGenerator.h"

class RLateReverbGenerator
{
public:
    // Changes only in the module's ProcessReset and the generators' set-up; an inactive
    // generator is skipped by the block processing.
    bool Active = false;
};
