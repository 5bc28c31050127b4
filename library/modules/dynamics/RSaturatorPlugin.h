#pragma once

// RSaturatorPlugin: the catalogue module "Saturator" (always a basic module; class name
// "RSaturator", category "Distortion", long name "RLimiter"), and through CreateMultiBand its
// six-band variant "SatMB" (the shared multiband wrapper named "RSaturatorMB").
//
// This is the module's construction only: its names, its core options and the drum-machine
// switch that its parameters and processing read. It has no parameters and no processing of
// its own yet: a block passes through unchanged, and it reports no output ceiling until its
// ceiling switch sets one.
//
// Threads: built on the host's main thread.

#include "plugin/RAudioPlugin.h"

class RSaturatorPlugin : public RAudioPlugin
{
public:
    explicit RSaturatorPlugin(const RPluginCreationContext* context = nullptr);
    ~RSaturatorPlugin() override;

    // "Saturator" (a basic module) and "SatMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    int32_t GetTailSize() override { return 0; }

    // The creation context's plug-in name contains "RDrumMachine" in any letter case.
    bool DrumMachineHost = false;
    bool FeedOwnMeters = true;
};
