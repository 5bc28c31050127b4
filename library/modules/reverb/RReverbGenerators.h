#pragma once

// The generator records of the reverb: four early-reflections generators and six late
// reverberation generators, members of RBriskReverbPlugin. Their parameters, lines and networks
// come with the early and late generator panels; until then the records hold only what the
// module's reset and block loops read.

class RReverbEarlyGenerator
{
public:
    bool Active = false;
};

class RLateReverbGenerator
{
public:
    // Changes only in the module's ProcessReset and the generators' set-up; an inactive
    // generator is skipped by the block processing.
    bool Active = false;
};
