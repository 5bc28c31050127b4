#pragma once

// The generator records of the reverb: four early-reflections generators and six late
// reverberation generators, members of RBriskReverbPlugin.

#include "modules/reverb/RLateReverbGenerator.h"
#include "modules/reverb/RReverbEarlyGenerator.h"
