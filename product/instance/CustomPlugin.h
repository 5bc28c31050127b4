#pragma once

// CustomPlugin: the product plug-in. A modular host (the framework's Omnimod) whose identity,
// counts, switches and editor come from the embedded product definition and whose chain of
// catalogue modules comes from the embedded default state. The chain is never part of the
// stored state: every instance rebuilds it from the default state when it is initialised, and
// hosts, presets and undo keep only the product settings and the public multi-parameters'
// values in two comparison slots A and B.
//
// Ownership: the caller of CreatePluginInstance (a host binding's adapter) owns the plug-in; the
// plug-in owns its definition object; the plug-in core owns the multi-parameters.
// Threads: created and initialised on the thread that instantiates it; Store runs under the
// whole-state store's locks; GetOutputCeiling on the audio thread.

#include <cstdint>
#include <span>
#include <vector>

#include "plugin/RAudioPluginOmnimod.h"
#include "plugin/RPluginCreationContext.h"

class RProductDefinition;
class RRealParameter;

class CustomPlugin : public RAudioPluginOmnimod {
public:
    // The product with its embedded definition and default state.
    explicit CustomPlugin(const RPluginCreationContext& context);
    // The same with other definition and default-state blocks, in any stored tree form (tests).
    CustomPlugin(const RPluginCreationContext& context, std::span<const unsigned char> definitionBlock,
                 std::span<const unsigned char> defaultStateBlock);
    ~CustomPlugin() override;

    // The base initialisation (parameters), then with the host list built once at the end: the
    // chain from the default state, bypass off, "latencyreporting", the stored modules,
    // "CeilingParam" and the preset-store ids. Raises what the default-state load raises,
    // "Module with id {0} has not been found." and "Ceiling parameter has not been found.".
    void InitializePlugin() override;
    // The product settings and both A/B slots (see the file comment). Never throws: a failure
    // ends the store at that step.
    int32_t Store(const RStorer& storer) override;
    // Refuses a state whose A/B slot "a" or "b" is there but cannot be read whole (damaged
    // zlib data, bytes that are no whole number of values, a text that does not decode whole) or
    // holds a value that is not a number: loading it would take every value's default for what it
    // could not read, or play and save back the values that are not numbers.
    void VerifyStateTree(const RXmlElement& tree) override;
    // The whole modular chain with every module's settings, without the product settings.
    int32_t StoreCore(const RStorer& storer) override;
    // Only the first "publicmulti" multi-parameters are public.
    void UpdatePublicParameters() override;
    // The counts, buses and options of the definition ("multi", "mod", "midi", "resetonpreset",
    // "sidechain", "smartinterpolation"), the module's product name, then the A/B slots and the
    // oversampling range.
    void CreateParameters() override;
    // The base's, the multi-parameters the definition counts, then "ignoremultiparameters";
    // raises "Incorrect ignore multiparameters settings." for a number outside 1..count.
    void PostCreateParameters() override;
    // The level of the parameter "CeilingParam" names (its ramp start, linear for a decibel
    // parameter; one query late), else the plug-in core's. Audio thread; takes no lock.
    double GetOutputCeiling() override;

    // The product's four main colours ("color0" to "color3" as "MainColor0" to "MainColor3",
    // only those the definition has) hand the GUI services their start (RWindowsModule::InitGUI
    // of the plug-in's module). A failure shows "Could not load the required resources. ..." and
    // gives false.
    bool LoadResources() override;
    // The product's images registered (once per process), then a product window over the
    // definition, built from its current GUI variant.
    std::unique_ptr<RPluginEditorWindow> CreateEditorWindow(RControl* owner, const RString& name) override;
    // A closing editor gives back what the product's images decoded for it (the next paint of
    // any editor decodes what it draws again).
    void OnEditorClosing() override;

    RProductDefinition& Definition() const { return *productDefinition; }

    // Resolved by InitializePlugin; null when the definition names none. Not owned.
    RRealParameter* ceilingParameter = nullptr;
    bool hostListMultiParametersOnly = false;
    bool publishMultiParametersWhenHosted = false;
    bool resetOnPresetLoad = false;

private:
    void StoreSettings(const RStorer& storer);
    void StoreEditorSize(const RStorer& storer);
    void StorePresetFolders(const RStorer& storer);
    // A slot's values as the sub-item of the name. Loading: a missing slot, or one with fewer
    // values than the public multi-parameters (a state of a build with fewer), is completed with
    // the defaults; a damaged one raises and leaves the values as they were.
    void StoreABSlotValues(const RStorer& storer, const char* name, std::vector<double>& values);
    void ReadStoreModules();
    void ResolveCeilingParameter();
    // Marks the multi-parameters "ignoremultiparameters" lists unstored (the others stored);
    // raises "Incorrect ignore multiparameters settings." for a number outside 1..count.
    void ApplyIgnoredMultiParameters();

    std::span<const unsigned char> defaultState;
};

// A new product over the given blocks (CreatePluginInstance passes the embedded ones). An
// RException of the construction is shown once as "Could not create plugin {0}.\n\nError: {1}"
// and passed on; no instance is made.
CustomPlugin* CreateCustomPlugin(const RPluginCreationContext& context,
                                 std::span<const unsigned char> definitionBlock,
                                 std::span<const unsigned char> defaultStateBlock);
// "Could not create plugin {0}.\n\nError: {1}" for the plug-in name and a failure's message.
RString FormatCreationFailure(const RString& pluginName, const RString& message);
