// The plug-in's settings store and its global settings: what a plug-in object writes into its
// element and reads back, key by key, with the store defaults that absent keys load.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/RExceptionGuard.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RStoreKey.h"

namespace {

// Moves a plug-in's settings between its members and one XML element, with the same code serving
// both directions and the storer telling which one runs. Store leads: the base class handles the
// parameters, then come the global settings (not for a preset), the numbered owners, the
// controllers, the arpeggiator, the parameter lock and the processing options. The order matters
// on a load, since links are read only after the parameter set has been rebuilt, and Setup runs
// last on the finished values. Many values equal to their default are not written, so an absent
// key usually carries meaning.
const char* const kChannelModeNames[13] = {
    "Left + Right", "Left",   "Right",     "Mono", "Stereo", "Mono + Stereo", "Left + Right (neg)", "Left & zero Right",
    "Right & zero Left", "Mono & zero Stereo", "Stereo & zero Mono", "Surround", "Ambisonics"};

// These two numbers are the positions of "Surround" and "Ambisonics" in the name table, so a name
// inserted ahead of them shifts both.
constexpr int32_t kSurroundMode = 11;
constexpr int32_t kAmbisonicsMode = 12;

// The mode of a stored name, compared without regard to letter case; 0 for an empty or unknown
// text.
int32_t ChannelModeOf(const RString& text)
{
    for (int32_t mode = 0; mode < 13; ++mode)
    {
        const RString name = RString::Literal(kChannelModeNames[mode]);
        // Equal lengths are required first, so "Left" cannot match the start of "Left + Right".
        // The text "mono + stereo" has 13 characters and is found at index 5.
        if (text.GetLength() == name.GetLength() && text.CompareRangeNoCase(0, name, 0, name.GetLength()) == 0)
            return mode;
    }
    // Mode 0 is also the real mode "Left + Right", so a caller cannot tell an unknown name from
    // that one.
    return 0;
}

// Null counts as not removable, which lets callers pass on the result of a failed lookup
// unchecked.
bool IsRemovable(const RXmlElement* element)
{
    return element && element->GetAttributeCount() == 0 && element->GetSubItemCount() == 0;
}

// The sub-element of a step: added when storing, looked up when loading (null when absent).
RXmlElement* StepElement(const RStorer& storer, const char* name)
{
    return storer.IsStoring() ? storer.element->GetOrAddSubItem(RTextRef(name))
                              : storer.element->FindSubItem(RTextRef(name));
}

// A store adds its element before it knows whether anything will go in, and this takes an unused
// one out again. It runs on a load too, where an element that was empty in the tree is unlinked as
// well.
void RemoveIfEmpty(const RStorer& storer, RXmlElement* element)
{
    if (IsRemovable(element))
        storer.element->UnlinkSubItem(element, false);
}

// The result is a temporary, so a pointer from c_str() lasts only to the end of the calling
// expression; keep the string in a local when it is needed longer.
std::string Numbered(const char* base, int32_t number)
{
    return std::string(base) + std::to_string(number);
}

}  // namespace

// Element i goes under the prefix followed by firstIndex + i, so "Channel" with first index 0 and
// two values uses "Channel0" and "Channel1". A load overwrites all count values, whether or not
// their keys exist.
void StoreDoubleArray(const RStorer& storer, double* values, int32_t count, const char* prefix, int32_t firstIndex,
                      double defaultValue)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const std::string name = Numbered(prefix, firstIndex + i);
        const RAttributeKey key(name.c_str());
        if (storer.IsStoring())
        {
            // A value within 1e-10 of the default is left out and comes back as exactly the
            // default. NaN fails this comparison too, so it is not written either.
            if (std::fabs(values[i] - defaultValue) >= 1e-10)
            {
                RVariant value;
                value.SetDouble(values[i]);
                storer.element->SetAttribute(key, value);
            }
            continue;
        }
        // Two forms are accepted on a load: a sub-element with a "value" attribute, which wins, or
        // the plain attribute that a store writes.
        if (RXmlElement* old = storer.element->FindSubItem(RTextRef(name.c_str())))
            values[i] = old->GetAttribute(RAttributeKey("value")).GetString().ToDouble();
        else if (const RAttributeNode* node = storer.element->FindAttribute(key))
            values[i] = node->GetValue().GetString().ToDouble();
        else
            values[i] = defaultValue;
    }
}

// ---- The settings store

int32_t RAudioPlugin::Store(const RStorer& storer)
{
    // "#" and the parameters.
    const int32_t count = RAudioPluginBase::Store(storer);
    PrepareSettingsLoad(storer);
    const bool loading = storer.IsLoading();
    const bool preset = IsPresetTree(storer.element);
    const bool basic = basicModule;
    // A basic module has no version, owners, controllers, arpeggiator or lock here, but still goes
    // through the global settings and the processing options.
    if (!basic)
    {
        const RAttributeNode* version = storer.element->FindAttribute(RAttributeKey("Version"));
        if (loading)
            settingsVersion = version ? version->GetValue().GetInt32() : 0;
        else
        {
            RVariant value;
            value.SetInt32(kSettingsVersion);
            storer.element->SetAttribute(RAttributeKey("Version"), value);
        }
    }
    // Loading a preset therefore leaves the channel mode, the oversampling and the other global
    // settings as they are.
    if (!preset)
        StoreGlobal(storer);

    if (!basic)
    {
        // Settings first, then (after the parameter set is rebuilt) the links, which name
        // parameters that the settings may have created. Both live in the same numbered
        // sub-element of one group element; an owner is stored only while it is in use, and a
        // load resets an owner it finds no element for.
        using RStoreHook = void (RPluginStoreHooks::*)(int32_t, const RStorer&);
        // Runs twice for each group, first with the settings hook and then with the links hook. On
        // a store the second pass gets the sub-elements the first one added and writes into the
        // same ones.
        auto storeOwners = [&](const char* group, const char* item, int32_t count, const char* guardText,
                               bool (RPluginStoreHooks::*isStored)(int32_t), RStoreHook store,
                               void (RPluginStoreHooks::*reset)(int32_t), const std::function<void(RXmlElement*)>& after) {
            // With no owners the callback is skipped as well, so for the modulators the group's
            // "Enabled" is neither read nor written.
            if (count <= 0)
                return;
            RXmlElement* element = StepElement(storer, group);
            RunGuarded(guardText, [&] {
                // A load finds every owner's element in one pass over the group.
                std::vector<RXmlElement*> found;
                if (loading && element) {
                    // The new entries are null, so an owner for which the search fills in nothing
                    // is reset below.
                    found.resize(static_cast<size_t>(count));
                    element->FindNumberedSubItems(RTextRef(item), found);
                }
                for (int32_t k = 0; k < count; ++k) {
                    RXmlElement* sub = nullptr;
                    if (!loading && (this->*isStored)(k))
                        sub = element->GetOrAddSubItem(RTextRef(Numbered(item, k).c_str()));
                    else if (loading && element)
                        sub = found[static_cast<size_t>(k)];
                    // On a load each owner gets exactly one of the two calls, even when the whole
                    // group is absent. On a store an owner not in use gets neither.
                    if (sub)
                        (this->*store)(k, storer.With(sub));
                    else if (loading)
                        (this->*reset)(k);
                }
                after(element);
            });
            // Only the group is tested. An owner in use that had nothing to write keeps its empty
            // sub-element, and that alone makes a later load call its store hook instead of the
            // reset.
            RemoveIfEmpty(storer, element);
        };
        auto storeMultiParameters = [&](bool links) {
            storeOwners("MultiParameters", "MultiParameter", multiParameterCount,
                        links ? "RAudioPlugin::StoreMultiParameters parameters"
                              : "RAudioPlugin::StoreMultiParameters settings",
                        &RPluginStoreHooks::IsMultiParameterInUse,
                        links ? &RPluginStoreHooks::StoreMultiParameterLinks
                              : &RPluginStoreHooks::StoreMultiParameterSettings,
                        &RPluginStoreHooks::ResetMultiParameter, [&](RXmlElement*) {
                            // Waits for the second pass, when the links of every multiparameter
                            // have been through their hook.
                            if (links)
                                RegisterMultiParameterDrivers();
                        });
        };
        auto storeModulators = [&](bool links) {
            storeOwners("LFOs", "LFO", modulatorCount,
                        links ? "RAudioPlugin::StoreLFO parameters" : "RAudioPlugin::StoreLFO settings",
                        &RPluginStoreHooks::HasEnabledModulatorLink,
                        links ? &RPluginStoreHooks::StoreModulatorLinks : &RPluginStoreHooks::StoreModulatorSettings,
                        &RPluginStoreHooks::ResetModulator, [&](RXmlElement* element) {
                            // "Enabled" of the group: written only when the modulators are off.
                            if (loading)
                            {
                                const RAttributeNode* enabled =
                                    element ? element->FindAttribute(RAttributeKey("Enabled")) : nullptr;
                                // Absence means on, matching the store, which writes the attribute
                                // only for off.
                                settings.modulatorsEnabled = enabled ? enabled->GetValue().GetBool() : true;
                            }
                            else if (!settings.modulatorsEnabled)
                            {
                                RVariant off;
                                off.SetBool(false);
                                // The element exists here because a store adds it. This attribute
                                // also keeps the group from being removed when no modulator is
                                // stored.
                                element->SetAttribute(RAttributeKey("Enabled"), off);
                            }
                        });
        };

        storeMultiParameters(false);
        storeModulators(false);
        // A load may change what the parameter set depends on; a store changes nothing.
        if (loading)
        {
            RModuleChangePayload payload;
            const bool changed = RecreateParameters();
            if (changed)
                BeforeChangeEvent.ExecuteImmediately(payload);
            // The list is refreshed even when the set did not change, and before AfterChangeEvent
            // goes out.
            RefreshHostParameterList(false);
            if (changed)
                AfterChangeEvent.ExecuteImmediately(payload);
        }
        storeMultiParameters(true);
        storeModulators(true);
        StoreControllers(storer);
        if (HasArpeggiator())
        {
            RXmlElement* element = StepElement(storer, "Arp");
            if (element)
                RunGuarded("RAudioPlugin::StoreArp", [&] { StoreArpeggiator(storer.With(element)); });
            RemoveIfEmpty(storer, element);
        }
        // While a load is bracketed by an enabled lock, the lock in the loaded tree does not
        // replace it: the lock protects its parameters from exactly that load.
        const bool lockHolds = paramLock && loading && paramLock->nesting > 0 && paramLock->enabledAtBegin;
        // A store always gets past the second test, because the lock can hold only during a load.
        if (paramLock && !lockHolds)
        {
            if (loading && preset)
            {
                // A preset keeps the locks in effect; their targets are found again by name in
                // the parameter set the preset may have changed.
                RunGuarded("RAudioPlugin::StoreParamLock", [&] { ResolveParameterLinks(); });
            }
            else
            {
                // Storing a preset comes here too and writes the lock, although loading a preset
                // does not read it.
                RXmlElement* element = StepElement(storer, "ParamLock");
                // Stands in for an absent element on a load, so that "Enabled" falls back to off
                // and the list is read from an empty element. It never becomes part of the tree.
                RXmlElement missing("ParamLock");
                RunGuarded("RAudioPlugin::StoreParamLock", [&] {
                    const RStorer lockStorer = storer.With(element ? element : &missing);
                    StoreKey<bool>(lockStorer, "Enabled", paramLock->enabled, false);
                    paramLock->StoreList(lockStorer);
                    if (loading)
                        paramLock->editorFlags[1] = 0;
                });
                RemoveIfEmpty(storer, element);
            }
        }
    }
    StoreProcessingOptions(storer);
    // Has to come last: it derives the channel layout, the oversampler and the delay lines from
    // the values loaded above. Without a host sample rate it returns at once.
    if (loading)
        Setup();
    return count;
}

void RAudioPlugin::PrepareSettingsLoad(const RStorer& storer)
{
    if (!storer.IsLoading())
        return;
    // The flag is true only for a preset loaded into a plug-in that has the option; a full load
    // always passes false.
    ClearLinksForLoad(IsPresetTree(storer.element) && (settingsOptions & kKeepsControllersOnPreset));
}

void RAudioPlugin::StoreProcessingOptions(const RStorer& storer)
{
    const bool loading = storer.IsLoading();
    const bool preset = IsPresetTree(storer.element);
    // A store writes this key into a preset as well, but loading a preset skips it and keeps the
    // current value. "Parallelization" below follows the same rule.
    if (!loading || !preset)
        StoreKey<int32_t>(storer, "MaxLFOBlockSize", settings.maxLFOBlockSize, 256);
    if ((settingsOptions & kParallelizationOption) && (!loading || !preset))
        StoreKey<bool>(storer, "Parallelization", settings.parallelization, false);
    StoreKey<bool>(storer, "SampleAccurateEvents", settings.sampleAccurateEvents, true);
    if (!hosted && (GetInputBusCount() == 0 || (settingsOptions & kTakesMIDI)))
        StoreKey<bool>(storer, "MIDIThru", settings.midiThru, false);
    // AttachChild gives a child its host's shared state, so in a hosted plug-in this key reads and
    // writes a value common to both.
    if (settingsOptions & kSincOption)
        StoreKey<bool>(storer, "Sinc", sharedState->sinc, false);
    if ((moduleOptions & kResetsPhaseSlotsPerBlock) && !(processingOptions & kPhaseOption))
    {
        const RAttributeKey key("SynchronizePhase");
        if (loading)
        {
            // Unlike the keys above, an absent one keeps the current value instead of loading a
            // default, which is why the store writes it even when it is false.
            if (const RAttributeNode* node = storer.element->FindAttribute(key))
                sharedState->synchronizePhase = node->GetValue().GetBool();
        }
        else
        {
            RVariant value;
            value.SetBool(sharedState->synchronizePhase);
            storer.element->SetAttribute(key, value);
        }
    }
}

// ---- Global settings

void RAudioPlugin::StoreGlobal(const RStorer& storer)
{
    if (!storer.element)
        return;
    RunGuarded("RAudioPlugin::StoreGlobal", [&] {
        const bool loading = storer.IsLoading();
        const RPluginSettings defaults;
        // A hosted plug-in processes every channel it is given unless told otherwise.
        const int32_t defaultMode = hosted ? kSurroundMode : 0;
        const RAttributeKey modeKey("ChannelMode");
        // The mode this store works with: a store must not change the plug-in, so the
        // corrections below apply to a copy unless loading.
        int32_t mode = std::clamp(channelMode, 0, 12);
        if (loading)
        {
            // What absence means depends on the plug-in: "Surround" for a hosted one, "Left +
            // Right" otherwise. The store leaves the name out by the same rule.
            const RAttributeNode* node = storer.element->FindAttribute(modeKey);
            mode = node ? ChannelModeOf(node->GetValue().GetString()) : defaultMode;
        }
        else if (mode != defaultMode)
        {
            RVariant value;
            value.SetString(RString::Literal(kChannelModeNames[mode]));
            storer.element->SetAttribute(modeKey, value);
        }
        // On a load this tests the mode as read, before the correction for capacity. A plug-in
        // that is not hosted and has a capacity of 2 still takes in the surround settings of a
        // stored "Surround", then falls back to mode 0.
        if (mode == kSurroundMode || mode == kAmbisonicsMode)
            StoreSurroundSettings(storer);
        if (loading)
        {
            // When present, this key overrides "ChannelMode" in both directions: nonzero selects
            // surround, zero selects mode 0.
            if (const RAttributeNode* old = storer.element->FindAttribute(RAttributeKey("EnableSurroundProcessing")))
                mode = old->GetValue().GetInt32() != 0 ? kSurroundMode : 0;
            if (!hosted && (mode == kSurroundMode || mode == kAmbisonicsMode) && channelCapacity <= 2)
                mode = 0;
            channelMode = mode;
        }

        if (listFlags & kStoresBypassGlobally)
        {
            // The key works on a copy so that a loaded state reaches the plug-in through SetState,
            // not by a bare write to the variable.
            bool on = bypassOn;
            StoreKey<bool>(storer, "Bypass", on, false);
            if (loading)
                bypass.SetState(on);
            StoreKey<bool>(storer, "SmartBypass", settings.smartBypass, true);
        }
        StoreKey<int32_t>(storer, "MaxLFOBlockSizeOffline", settings.maxLFOBlockSizeOffline,
                          defaults.maxLFOBlockSizeOffline);
        StoreKey<bool>(storer, "RandomizerCompensation", settings.randomizerCompensation, true);
        // For a plug-in without the option the key is not touched, and a load leaves the setting
        // alone. The next two keys work alike.
        if (settingsOptions & kStoresAGC)
            StoreKey<bool>(storer, "AGC", settings.agc, false);
        if (settingsOptions & kStoresLimiter)
            StoreKey<bool>(storer, "Limiter", settings.limiter, false);
        if (settingsOptions & kStoresAudition)
            StoreKey<bool>(storer, "AuditionDifference", settings.auditionDifference, false);
        StoreKey<bool>(storer, "EnableLatencyReporting", settings.enableLatencyReporting, true);
        StoreKey<bool>(storer, "SleepOnSilence", settings.sleepOnSilence, true);

        // Oversampling is stored as factors, not as choice indices.
        for (REnumParameter* choice : {&oversampling, &offlineOversampling})
        {
            const char* key = choice == &oversampling ? "Upsampling" : "UpsamplingOffline";
            int32_t& index = choice == &oversampling ? oversamplingChoice : offlineOversamplingChoice;
            int32_t factor = kOversamplingFactors[std::clamp(index, 0, 14)];
            StoreKey<int32_t>(storer, key, factor, 1);
            if (loading)
            {
                index = OversamplingIndexOf(factor);
                // The index was assigned to the variable directly, not through the parameter, so
                // the change has to be announced here.
                choice->NotifyValueChanged();
                choice->QueuePendingChange();
            }
        }
        bool hq = hqOversamplingOn;
        StoreKey<bool>(storer, "HQUpsampling", hq, true);
        if (loading)
        {
            hqOversampling.SetState(hq);
            // Needs both choices, since the larger one counts when rendering offline. Setup
            // computes the factor again, but not while the host sample rate is unset.
            UpdateOversamplingFactor();
        }
        StoreMainControllers(storer);
    });
}

// Finds the first table entry, from index 1, that is not below the factor, so a value between two
// entries moves up to the next. The loop has no bound of its own: the range check ends it as long
// as the table ascends to at least 1024.
int32_t RAudioPlugin::OversamplingIndexOf(int32_t factor)
{
    if (factor < 2 || factor > 1024)
        return 0;
    int32_t index = 1;
    while (kOversamplingFactors[index] < factor)
        ++index;
    return index;
}

void RAudioPlugin::StoreSurroundSettings(const RStorer& storer)
{
    // Bounds both the flag text and the volumes, so channels beyond the current count are not
    // stored.
    const int32_t channels = std::clamp(channelCount, 0, kMaxChannels);
    const RAttributeKey enableKey("SurroundChannelsEnable");
    if (storer.IsLoading())
    {
        const RAttributeNode* node = storer.element->FindAttribute(enableKey);
        if (!node)
            surroundEnabled.fill(1);
        else
        {
            const RString text = node->GetValue().GetString();
            // Taking the smaller length keeps the loop inside both the text and the channels. Any
            // character but '0' enables a channel.
            const int32_t n = std::min(channels, text.GetLength());
            for (int32_t i = 0; i < n; ++i)
                surroundEnabled[i] = text[i] != u'0';
        }
    }
    else if (std::any_of(surroundEnabled.begin(), surroundEnabled.begin() + channels, [](uint8_t on) { return !on; }))
    {
        // Written only when at least one channel is off; with the third of four off the text is
        // "1101".
        std::string text;
        for (int32_t i = 0; i < channels; ++i)
            text += surroundEnabled[i] ? '1' : '0';
        RVariant value;
        value.SetString(RString(text.c_str()));
        storer.element->SetAttribute(enableKey, value);
    }
    // Setup_Locked turns this index into a channel count: 0 gives 4 channels, 1 gives 9, and 7
    // takes the custom count stored next.
    StoreKey<int32_t>(storer, "AmbisonicsOrder", ambisonicOrderIndex, 0);
    StoreKey<int32_t>(storer, "AmbisonicsCustomChannels", customAmbisonicCount, 10);
    RXmlElement* volumes = storer.IsStoring() ? storer.element->GetOrAddSubItem(RTextRef("SurroundVolume"))
                                              : storer.element->FindSubItem(RTextRef("SurroundVolume"));
    // Read in place of an absent element, so that every channel in use loads the volume 1.0.
    RXmlElement missing("SurroundVolume");
    StoreDoubleArray(storer.With(volumes ? volumes : &missing), surroundVolumes.data(), channels, "Channel", 0, 1.0);
    RemoveIfEmpty(storer, volumes);
}

void RAudioPlugin::StoreMainControllers(const RStorer& storer)
{
    // Keys count from 1 and the array from 0: "MC1" belongs to index 0 and "MC16" to index 15,
    // each with its own default.
    for (int32_t i = 0; i < 16; ++i)
        StoreKey<int32_t>(storer, Numbered("MC", i + 1).c_str(), mainControllers[i], kMainControllerDefaults[i]);
}

// A null name or a missing state block only skips the copying of the name; the editor refresh
// depends on its flag alone.
void RAudioPlugin::OnPresetLoaded(bool refresh, const RString* name)
{
    if (name && GetStateBlock())
        GetStateBlock()->texts[0] = *name;
    if (refresh)
        RefreshEditor();
}
