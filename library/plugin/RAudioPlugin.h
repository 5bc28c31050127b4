#pragma once

// RAudioPlugin: the plug-in object on which the product, every catalogue module and every band
// instance of a multiband module are built. Hosts, the block loop, the editor and the modular
// host drive every plug-in through one table of named virtual operations; a module overrides the
// ones it needs. The slot numbers of the table, for reference:
//
//    6 InitializePlugin            7 UninitializePlugin        8 ProcessReset
//    9 Store                      13 StoreState               14 StoreParameterGroup
//   19 GetOutputBusCount          21/22 Get{Input,Output}BusName
//   23 Setup_Locked               24 SetupGUI                 25 UpdateGUIState
//   26 UpdateLatency              27 OnProgramChange          30 GetLatency
//   31 GetTailSize                34 UpdateArpeggiator        35 BuildHostParameterList
//   37 UpdatePublicParameters     38 RefreshParameters        39 ResolveParameterLinks
//   40 GetAutomatableParameterCount                           41 TranslateLegacyParameterName
//   49 CreateParameters           50 PostCreateParameters     51 OnParametersCreated
//
// The MIDI part (GetMIDIProcessor) is the root of the plug-in's receiver tree: modulators'
// triggers and nested plug-ins enter their receivers with AddMIDIReceiver.
//
// Ownership: parameters are members of the plug-in (or of its sub-objects); host-list entries
// are owned by the plug-in. Threads: built and set up on the host's main thread; processing on
// the audio thread under the processing lock (see RAudioPluginBase for the host-list lock).

#include <cstdint>

#include "plugin/RAudioPluginBase.h"

class RAudioPlugin;

// A sub-object of a plug-in that owns parameters of its own (a modulator, a multi-parameter, a
// band set) and adds them to the plug-in's host list when the list is built.
class RHostParameterSource
{
public:
    virtual ~RHostParameterSource() = default;
    virtual void AddHostParameters(RAudioPlugin& plugin) = 0;
};

class RAudioPlugin : public RAudioPluginBase
{
public:
    explicit RAudioPlugin(const RPluginCreationContext* context = nullptr);
    ~RAudioPlugin() override;

    // CreateParameters, PostCreateParameters, then (with refreshes deferred) the base
    // initialisation, which builds the host list, and OnParametersCreated.
    void InitializePlugin() override;
    // The parameter array's groups and host-listed parameters, then the parameter sources.
    void BuildHostParameterList() override;
    // Hands outgoing MIDI to the host interface at the offset within the host block.
    void SendMIDIEvent(int32_t offset, const uint8_t* message) override;

    virtual void CreateParameters() {}
    virtual void PostCreateParameters() {}
    virtual void OnParametersCreated() {}

    // ---- Building the host list (only inside BuildHostParameterList)

    // Sets the parameter's host order key (never lowering it with keepLarger) and, when
    // isPublic >= 0, its public bit; then AddParameterName.
    RHostParameter* AddNamedHostParameter(RParameter* parameter, const RString& prefix, int32_t orderKey,
                                          int32_t isPublic, bool keepLarger);
    // An entry exposing another plug-in's host entry under a prefix; the parameter keeps its owner.
    RHostParameter* CopyHostParameter(const RHostParameter& source, const RString& prefix);
    // The naming pass: group headers give prefixes (top-level groups start a new outer prefix,
    // nested ones extend it, "ends grouping" headers close a top-level prefix), and every
    // host-listed parameter is added under the current one.
    void BuildParameterGroupNames(RParameter* const* list, int32_t count, const RString& basePrefix);
    // Asks each source in order to add its parameters; with a prefix their names get it.
    void AddSubListParameterNames(RPointerArray<RHostParameterSource>& sources, const RString& prefix);
    // The parameter array's names, then the second source list, then the first.
    void BuildHostParameterNames();

    // ---- MIDI receiver tree

    void AddMIDIReceiver(RMIDIProcessorBase* receiver) { midi.AddChild(receiver); }
    void RemoveMIDIReceiver(RMIDIProcessorBase* receiver) { midi.RemoveChild(receiver); }

    // Sources of host parameters, not owned.
    RPointerArray<RHostParameterSource> parameterSources;
    RPointerArray<RHostParameterSource> secondParameterSources;
    // Start of the current sub-block within the host block (outgoing MIDI offsets add it).
    int32_t subBlockStart = 0;
    bool initialized = false;
};
