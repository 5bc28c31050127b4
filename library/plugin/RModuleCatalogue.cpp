#include "plugin/RModuleCatalogue.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "modules/amp/RBriskAmpPlugin.h"
#include "modules/chorus/RChorusPlugin.h"
#include "modules/delay/RDelayPlugin.h"
#include "modules/delay/RDoubleTrackerPlugin.h"
#include "modules/dynamics/RDynamicsPlugin.h"
#include "modules/dynamics/RLimiterMBPlugin.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "modules/dynamics/RSaturatorPlugin.h"
#include "modules/equalizer/RBandPassPlugin.h"
#include "modules/equalizer/RDynamicEqPlugin.h"
#include "modules/filtermodulation/RSweeperPlugin.h"
#include "modules/gatestep/RGatestepPlugin.h"
#include "modules/granular/RGranularPlugin.h"
#include "modules/modulation/RFlangerPlugin.h"
#include "modules/modulation/RPhaserPlugin.h"
#include "modules/modulation/RRatioPlugin.h"
#include "modules/modulation/RTremoloPlugin.h"
#include "modules/modulation/RVibratoPlugin.h"
#include "modules/modulation/RVelmoVolumePanoramaPlugin.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "modules/wavefolder/RWaveFolderPlugin.h"
#include "plugin/RAudioPluginOmnimod.h"

RModuleCatalogueEntry::RModuleCatalogueEntry(const RString& name, const RString& longName,
                                             const RString& displayName, const RString& category,
                                             RModuleFactory factory, const RString& extraText, int32_t inputCount,
                                             int32_t outputCount, bool midiInputDefault)
    : Name(name),
      LongName(longName.IsEmpty() ? name : longName),
      DisplayName(displayName.IsEmpty() ? LongName : displayName),
      Category(category),
      ExtraText(extraText),
      InputCount(inputCount),
      OutputCount(outputCount),
      MIDIInputDefault(midiInputDefault),
      Factory(factory)
{
}

bool SameModuleName(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

RModuleStandIn::RModuleStandIn(const RPluginCreationContext* context, const char* name, int32_t inputCount,
                               int32_t outputCount, bool basic)
    : RAudioPlugin(context)
{
    SetPluginName(name, RString());
    SetBusCounts(std::abs(inputCount), std::abs(outputCount));
    basicModule = basic;
}

int32_t RModuleStandIn::ProcessBasicPluginState(void*, void*, void* a3, float** outputs, int32_t samples, bool)
{
    RAudioPlugin::ProcessBasicPlugin(static_cast<float**>(a3), outputs, samples);
    return 0;
}

const RModuleCatalogueRow kModuleCatalogueRows[kModuleCatalogueRowCount] = {
    {"Dynamics", "Dynamics", nullptr, nullptr, 2, 1, true},
    {"Dynamics", "DynEx", "DynamicsEx", nullptr, 2, 1, false},
    {"Dynamics", "DynMB", "DynamicsMB", nullptr, 2, 1, false},
    {"Dynamics", "Limiter", nullptr, nullptr, 1, 1, true},
    {"Dynamics", "LimiterEx", nullptr, nullptr, 1, 1, false},
    {"Dynamics", "LimiterMB", nullptr, nullptr, 2, 1, false},
    {"EQ & filters", "BandPass", nullptr, nullptr, 1, 1, true},
    {"EQ & filters", "Dyn Eq", "DynamicsEq", "DynamicEq", 2, 1, true},
    {"EQ & filters", "Dyn Eq Ex", "DynamicsEqEx", "DynamicEqEx", 2, 1, false},
    {"EQ & filters", "Sweeper", nullptr, nullptr, 2, 1, true},
    {"EQ & filters", "SweeperEx", nullptr, nullptr, 2, 1, false},
    {"Modulation", "Chorus", nullptr, nullptr, 1, 1, true},
    {"Modulation", "ChorusMB", nullptr, nullptr, 2, 1, false},
    {"Modulation", "Flanger", nullptr, nullptr, 1, 1, true},
    {"Modulation", "FlangerMB", nullptr, nullptr, 2, 1, false},
    {"Modulation", "Phaser", nullptr, nullptr, 1, 1, true},
    {"Modulation", "PhaserMB", nullptr, nullptr, 2, 1, false},
    {"Modulation", "Tremolo", nullptr, nullptr, 1, 1, true},
    {"Modulation", "TremoloMB", nullptr, nullptr, 2, 1, false},
    {"Reverb & delay", "Delay", nullptr, nullptr, 1, 1, true},
    {"Reverb & delay", "DelayMB", nullptr, nullptr, 2, 1, false},
    {"Reverb & delay", "Granular", nullptr, nullptr, 2, -1, true},
    {"Reverb & delay", "GranulMB", "GranularMB", nullptr, 2, 1, false},
    {"Reverb & delay", "BReverb", "BriskReverb", nullptr, 2, 1, false},
    {"Distortion", "Saturator", nullptr, nullptr, 1, 1, true},
    {"Distortion", "SatMB", "SaturatorMB", nullptr, 2, 1, false},
    {"Distortion", "BriskAmp", nullptr, nullptr, 1, 1, true},
    {"Distortion", "BriskAmpEx", nullptr, nullptr, 2, 1, false},
    {"Distortion", "WFolder", "WaveFolder", nullptr, 1, 1, true},
    {"Distortion", "WFoldMB", "WaveFolderMB", nullptr, 2, 1, false},
    {"Stereo", "DoubleTrk", "DoubleTracker", nullptr, 1, 1, true},
    {"Spectral", "Vibrato", nullptr, nullptr, 1, 1, true},
    {"Spectral", "VibratoMB", nullptr, nullptr, 2, 1, false},
    {"Special", "Rhythm", "Gatestep", nullptr, 1, 1, true},
    {"Building blocks", "Ratio", nullptr, nullptr, 2, 1, true},
    {"Building blocks", "RatioMB", nullptr, nullptr, 2, 1, false},
    {"Modular", "Modular", nullptr, nullptr, 2, 1, true},
    {"Modular", "Modular16", nullptr, nullptr, 2, 1, true},
    {"Modular", "Modular32", nullptr, nullptr, 2, 1, true},
    {"Modular", "ModularEx", nullptr, nullptr, 2, 1, false},
    {"Modular", "Order", nullptr, nullptr, 2, 1, true},
    {"Utility", "VolPan", nullptr, "Volume & Panorama", 1, 1, true},
};

const RModuleAlias kModuleAliases[kModuleAliasCount] = {
    {"Tonalwarp", "DynamicEq"},
    {"ChannelMatrix", "ChannelMtx"},
    {"SplinarAnalogEq", "SplinarAEq"},
    {"NoiseGenerator", "NoiseGen"},
    {"EqualizerLinearPhase", "EqualizerLP"},
    {"AutoEqualizer", "Equalizer"},
    {"AutoEq", "Equalizer"},
    {"AutoEqualizerLinearPhase", "EqualizerLP"},
    {"AutoEqLP", "EqualizerLP"},
};

const RModuleAlias kMultiBandAliases[kMultiBandAliasCount] = {
    {"Limiter", "Saturator"},
    {"Filter", "Equalizer"},
};

namespace {

constexpr int32_t kFirstModularRow = 36;  // "Modular", "Modular16", "Modular32"

template <int32_t Row>
RAudioPlugin* CreateStandIn(const RPluginCreationContext& context)
{
    const RModuleCatalogueRow& row = kModuleCatalogueRows[Row];
    return new RModuleStandIn(&context, row.name, row.inputCount, row.outputCount, row.basic);
}

template <int32_t... Rows>
constexpr auto MakeStandInFactories(std::integer_sequence<int32_t, Rows...>)
{
    return std::array<RModuleFactory, sizeof...(Rows)>{&CreateStandIn<Rows>...};
}

// Every row starts as a stand-in; rows whose module class has landed get its factory.
constexpr auto MakeFactories()
{
    auto factories = MakeStandInFactories(std::make_integer_sequence<int32_t, kModuleCatalogueRowCount>());
    factories[0] = &RDynamicsPlugin::Create;          // "Dynamics"
    factories[1] = &RDynamicsPlugin::CreateExtended;  // "DynEx"
    factories[2] = &RDynamicsMBPlugin::Create;        // "DynMB"
    factories[3] = &RLimiterPlugin::Create;           // "Limiter"
    factories[4] = &RLimiterPlugin::CreateExtended;   // "LimiterEx"
    factories[5] = &RLimiterMBPlugin::Create;         // "LimiterMB"
    factories[6] = &RBandPassPlugin::Create;        // "BandPass"
    factories[7] = &RDynamicEqPlugin::Create;          // "Dyn Eq"
    factories[8] = &RDynamicEqPlugin::CreateExtended;  // "Dyn Eq Ex"
    factories[9] = &RSweeperPlugin::CreateSweeper;     // "Sweeper"
    factories[10] = &RSweeperPlugin::CreateSweeperEx;  // "SweeperEx"
    factories[11] = &RChorusPlugin::Create;         // "Chorus"
    factories[12] = &DAzedorEVPlugin::Create;       // "ChorusMB"
    factories[13] = &RFlangerPlugin::Create;           // "Flanger"
    factories[14] = &RFlangerPlugin::CreateMultiBand;  // "FlangerMB"
    factories[15] = &RPhaserPlugin::Create;            // "Phaser"
    factories[16] = &RPhaserPlugin::CreateMultiBand;   // "PhaserMB"
    factories[17] = &RTremoloPlugin::Create;        // "Tremolo"
    factories[18] = &RTremoloPlugin::CreateMultiBand;  // "TremoloMB"
    factories[19] = &RDelayPlugin::Create;             // "Delay"
    factories[20] = &RDelayPlugin::CreateMultiBand;    // "DelayMB"
    factories[21] = &RGranularPlugin::Create;           // "Granular"
    factories[22] = &RGranularPlugin::CreateMultiBand;  // "GranulMB"
    factories[23] = &RBriskReverbPlugin::Create;  // "BReverb"
    factories[24] = &RSaturatorPlugin::Create;           // "Saturator"
    factories[25] = &RSaturatorPlugin::CreateMultiBand;  // "SatMB"
    factories[26] = &RBriskAmpPlugin::Create;             // "BriskAmp"
    factories[27] = &RBriskAmpPlugin::CreateEx;           // "BriskAmpEx"
    factories[28] = &RWaveFolderPlugin::Create;           // "WFolder"
    factories[29] = &RWaveFolderPlugin::CreateMultiBand;  // "WFoldMB"
    factories[30] = &RDoubleTrackerPlugin::Create;  // "DoubleTrk"
    factories[31] = &RVibratoPlugin::Create;           // "Vibrato"
    factories[32] = &RVibratoPlugin::CreateMultiBand;  // "VibratoMB"
    factories[33] = &RGatestepPlugin::Create;       // "Rhythm"
    factories[34] = &RRatioPlugin::Create;            // "Ratio"
    factories[35] = &RRatioPlugin::CreateMultiBand;   // "RatioMB"
    factories[36] = &CreateModular;
    factories[37] = &CreateModular16;
    factories[38] = &CreateModular32;
    factories[39] = &CreateModularEx;
    factories[40] = &CreateOrder;
    factories[41] = &RVelmoVolumePanoramaPlugin::Create;  // "VolPan"
    return factories;
}

constexpr auto kStandInFactories = MakeFactories();
constexpr RModuleFactory kCreativeFactories[3] = {&CreateCreativeModular, &CreateCreativeModular16,
                                                  &CreateCreativeModular32};

}  // namespace

RModuleFactory GetModuleCatalogueFactory(int32_t row, bool creative)
{
    if (row < 0 || row >= kModuleCatalogueRowCount)
        return nullptr;
    if (creative && row >= kFirstModularRow && row < kFirstModularRow + 3)
        return kCreativeFactories[row - kFirstModularRow];
    return kStandInFactories[static_cast<size_t>(row)];
}
