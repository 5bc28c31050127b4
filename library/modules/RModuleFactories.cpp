/*
 * Connects the module names of the catalogue with the functions that create the modules. A
 * constant table pairs each name with a factory, and RegisterModuleFactories passes the pairs to
 * the catalogue one by one, then registers the side-chain equalizer separately.
 * RegisterFrameworkServices is the entry that runs this once per process, after the GUI services
 * have been registered.
 */
#include "modules/RModuleFactories.h"

#include "dsp/dynamics/RSideChainFilter.h"
#include "gui/plugin/RGUIServices.h"
#include "modules/amp/RBriskAmpPlugin.h"
#include "modules/chorus/RChorusPlugin.h"
#include "modules/delay/RDelayPlugin.h"
#include "modules/delay/RDoubleTrackerPlugin.h"
#include "modules/dynamics/RDynamicsPlugin.h"
#include "modules/dynamics/RLimiterMBPlugin.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "modules/dynamics/RSaturatorPlugin.h"
#include "modules/dynamics/RSideChainEqualizer.h"
#include "modules/equalizer/RBandPassPlugin.h"
#include "modules/equalizer/RDynamicEqPlugin.h"
#include "modules/filtermodulation/RSweeperPlugin.h"
#include "modules/gatestep/RGatestepPlugin.h"
#include "modules/granular/RGranularPlugin.h"
#include "modules/modulation/RFlangerPlugin.h"
#include "modules/modulation/RPhaserPlugin.h"
#include "modules/modulation/RRatioPlugin.h"
#include "modules/modulation/RTremoloPlugin.h"
#include "modules/modulation/RVelmoVolumePanoramaPlugin.h"
#include "modules/modulation/RVibratoPlugin.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "modules/wavefolder/RWaveFolderPlugin.h"
#include "plugin/RModuleCatalogue.h"

namespace {

// One pairing of name and factory. A module with extended or multiband variants has a row for
// each, often with another creation function of the same class, so the name alone decides which
// variant is built. A name changed in the catalogue has to be changed here too.
struct RModuleFactoryRow {
    const char* name;  // the catalogue row's name
    RModuleFactory factory;
};

// By family, in catalogue order.
constexpr RModuleFactoryRow kModuleFactories[] = {
    // dynamics
    {"Dynamics", &RDynamicsPlugin::Create},
    {"DynEx", &RDynamicsPlugin::CreateExtended},
    {"DynMB", &RDynamicsMBPlugin::Create},
    {"Limiter", &RLimiterPlugin::Create},
    {"LimiterEx", &RLimiterPlugin::CreateExtended},
    {"LimiterMB", &RLimiterMBPlugin::Create},
    {"Saturator", &RSaturatorPlugin::Create},
    {"SatMB", &RSaturatorPlugin::CreateMultiBand},
    // equalizer
    {"BandPass", &RBandPassPlugin::Create},
    {"Dyn Eq", &RDynamicEqPlugin::Create},
    {"Dyn Eq Ex", &RDynamicEqPlugin::CreateExtended},
    // filter modulation
    {"Sweeper", &RSweeperPlugin::CreateSweeper},
    {"SweeperEx", &RSweeperPlugin::CreateSweeperEx},
    // chorus
    {"Chorus", &RChorusPlugin::Create},
    {"ChorusMB", &DAzedorEVPlugin::Create},
    // modulation and utilities
    {"Flanger", &RFlangerPlugin::Create},
    {"FlangerMB", &RFlangerPlugin::CreateMultiBand},
    {"Phaser", &RPhaserPlugin::Create},
    {"PhaserMB", &RPhaserPlugin::CreateMultiBand},
    {"Tremolo", &RTremoloPlugin::Create},
    {"TremoloMB", &RTremoloPlugin::CreateMultiBand},
    {"Vibrato", &RVibratoPlugin::Create},
    {"VibratoMB", &RVibratoPlugin::CreateMultiBand},
    {"Ratio", &RRatioPlugin::Create},
    {"RatioMB", &RRatioPlugin::CreateMultiBand},
    {"VolPan", &RVelmoVolumePanoramaPlugin::Create},
    // delay
    {"Delay", &RDelayPlugin::Create},
    {"DelayMB", &RDelayPlugin::CreateMultiBand},
    {"DoubleTrk", &RDoubleTrackerPlugin::Create},
    // granular
    {"Granular", &RGranularPlugin::Create},
    {"GranulMB", &RGranularPlugin::CreateMultiBand},
    // reverb
    {"BReverb", &RBriskReverbPlugin::Create},
    // amp
    {"BriskAmp", &RBriskAmpPlugin::Create},
    {"BriskAmpEx", &RBriskAmpPlugin::CreateEx},
    // wave folder
    {"WFolder", &RWaveFolderPlugin::Create},
    {"WFoldMB", &RWaveFolderPlugin::CreateMultiBand},
    // rhythm sequencer
    {"Rhythm", &RGatestepPlugin::Create},
};

}  // namespace

// Has no guard of its own: every call passes the whole table on again. RegisterFrameworkServices
// supplies the once-only behaviour.
void RegisterModuleFactories()
{
    for (const RModuleFactoryRow& row : kModuleFactories)
        RegisterModuleCatalogueFactory(row.name, row.factory);
    // The side-chain equalizer has no row in the table; its creation function goes through a
    // registration call of its own.
    RegisterSideChainEqualizer(&CreateSideChainEqualizer);
}

// The initialiser of a function-local static runs once, and threads that arrive meanwhile wait
// until it is done, so on return both registrations are complete. If it throws, the static stays
// uninitialised and the next call runs both steps again from the beginning.
void RegisterFrameworkServices()
{
    // Once per process, whichever thread asks first.
    static const bool registered = [] {
        RegisterGUIServices();
        RegisterModuleFactories();
        // The value carries no information; it only gives the static something to be initialised
        // with.
        return true;
    }();
    (void)registered;
}
