#include "plugin/RModuleCatalogue.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/RException.h"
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

// Set by the first registration of a module family's factory.
constinit std::atomic<bool> moduleFamiliesRegistered{false};

template <int32_t Row>
RAudioPlugin* CreateStandIn(const RPluginCreationContext& context)
{
    // A stand-in holds a row whose module has not landed; in a program whose module families
    // never registered (no RegisterFrameworkServices at start-up) every row would pass audio
    // through without parameters, so that is an error instead.
    if (!moduleFamiliesRegistered.load(std::memory_order_acquire))
        throw RException("No module classes are registered: the program must call "
                         "RegisterFrameworkServices at start-up.");
    const RModuleCatalogueRow& row = kModuleCatalogueRows[Row];
    return new RModuleStandIn(&context, row.name, row.inputCount, row.outputCount, row.basic);
}

template <int32_t... Rows>
constexpr auto MakeStandInFactories(std::integer_sequence<int32_t, Rows...>)
{
    return std::array<RModuleFactory, sizeof...(Rows)>{&CreateStandIn<Rows>...};
}

// Every row starts as a stand-in; the plug-in core's own containers get theirs here, the module
// classes theirs from the module families at start-up (RegisterModuleCatalogueFactory).
constexpr auto MakeFactories()
{
    auto factories = MakeStandInFactories(std::make_integer_sequence<int32_t, kModuleCatalogueRowCount>());
    factories[36] = &CreateModular;
    factories[37] = &CreateModular16;
    factories[38] = &CreateModular32;
    factories[39] = &CreateModularEx;
    factories[40] = &CreateOrder;
    return factories;
}

constexpr auto kStandInFactories = MakeFactories();
// The factories the module families registered; null rows keep their stand-in.
constinit std::array<std::atomic<RModuleFactory>, kModuleCatalogueRowCount> registeredFactories{};
constexpr RModuleFactory kCreativeFactories[3] = {&CreateCreativeModular, &CreateCreativeModular16,
                                                  &CreateCreativeModular32};

}  // namespace

RModuleFactory GetModuleCatalogueFactory(int32_t row, bool creative)
{
    if (row < 0 || row >= kModuleCatalogueRowCount)
        return nullptr;
    if (creative && row >= kFirstModularRow && row < kFirstModularRow + 3)
        return kCreativeFactories[row - kFirstModularRow];
    if (RModuleFactory registered =
            registeredFactories[static_cast<size_t>(row)].load(std::memory_order_acquire))
        return registered;
    return kStandInFactories[static_cast<size_t>(row)];
}

bool RegisterModuleCatalogueFactory(const char* name, RModuleFactory factory)
{
    // Plain text: registration may run before the framework's own start-up.
    for (int32_t row = 0; row < kModuleCatalogueRowCount; ++row) {
        if (name == nullptr || std::strcmp(kModuleCatalogueRows[row].name, name) != 0)
            continue;
        registeredFactories[static_cast<size_t>(row)].store(factory, std::memory_order_release);
        moduleFamiliesRegistered.store(true, std::memory_order_release);
        return true;
    }
    return false;
}
