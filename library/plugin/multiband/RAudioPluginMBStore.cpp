// The multiband plug-in's settings: crossover, switches, crossover and mix parameters, the band
// layout, the analyzer, and the complete states of the master and the active bands, with the
// older layouts (four crossover switches, "Disabled", a single band stored in the element itself).

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/RExceptionGuard.h"
#include "plugin/RStoreKey.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

// A switch under its store name against its own default.
void StoreSwitch(const RStorer& storer, RSwitchParameter& parameter)
{
    parameter.StoreValue(storer, parameter.GetStoreName(), parameter.GetDefault());
}

// The index is clamped into the table, so an out-of-range choice yields the first or last name
// instead of reading past the array. With four names, -1 gives entry 0 and 9 gives entry 3. The
// count must be at least 1, or the clamp's bounds cross.
RString ChoiceText(const char* const* names, int32_t count, int32_t index)
{
    return RString::Literal(names[std::clamp(index, 0, count - 1)]);
}

// The index of a stored choice text, or -1 for an absent or empty text.
template <int32_t N>
int32_t FindStoredChoice(RXmlElement& element, const char* key, const RKeywordTable<N>& table)
{
    const RAttributeNode* node = element.FindAttribute(RAttributeKey(key));
    if (!node)
        return -1;
    const RString text = node->GetValue().GetString();
    // An empty text skips the table lookup, so callers treat it just like a missing attribute.
    return text.IsEmpty() ? -1 : table.Find(text);
}

}  // namespace

// One routine serves both directions, so each setting's key stays the same for save and load. The
// order matters: the band layout has to be settled before the band states, because it sets the
// BandCount their loop runs on. The returned value is the core's.
int32_t RAudioPluginMB::Store(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    const bool loading = storer.IsLoading();

    // The analog slope.
    if (loading)
    {
        const int32_t slope = FindStoredChoice(element, "CrossoverMode", GetCrossoverSlopeKeywords());
        // SetIndexRaw receives index 3 when the attribute is absent or empty, so such an element
        // does not keep the slope that was set before the load.
        CrossoverAnalogModeParameter.GetValue().SetIndexRaw(slope >= 0 ? slope : 3);
    }
    else
    {
        RVariant text;
        text.SetString(ChoiceText(kCrossoverSlopeNames, kCrossoverSlopeCount, CrossoverAnalogMode));
        element.SetAttribute(RAttributeKey("CrossoverMode"), text);
    }

    // The crossover type, also from the older layouts.
    if (loading && !element.FindAttribute(RAttributeKey("CrossoverType")))
    {
        // The four switches can be set together, so the order of the tests decides: disabled beats
        // level, and level beats linear phase. The fixed-Q switch counts only with linear phase:
        // both set give 3, linear phase alone gives 2, fixed-Q alone gives 0.
        bool linearPhase = false, fixedQ = false, disabled = false, level = false;
        StoreKey<bool>(storer, "LinearPhaseCrossover", linearPhase, false);
        StoreKey<bool>(storer, "LinearPhaseCrossoverFixedQ", fixedQ, false);
        StoreKey<bool>(storer, "CrossoverDisabled", disabled, false);
        StoreKey<bool>(storer, "CrossoverLevel", level, false);
        const int32_t type = disabled ? kCrossoverTypeParallel
                             : level  ? kCrossoverTypeLevel
                             : linearPhase ? (fixedQ ? 3 : 2)
                                           : 0;
        CrossoverTypeParameter.GetValue().SetIndexRaw(type);
        CrossoverTypeParameter.GetValue().Clamp();
    }
    else if (loading)
    {
        // The node exists here, because the branch above has taken every load without this
        // attribute.
        RAttributeNode* node = element.FindAttribute(RAttributeKey("CrossoverType"));
        if (node->GetValue().GetString() == RString::Literal("Disabled"))
        {
            // The old name is replaced in the element itself, so the lookup below reads "Parallel"
            // through the same path as a current setting. The loaded tree is changed by this.
            RVariant parallel;
            parallel.SetString(RString::Literal("Parallel"));
            element.SetAttribute(RAttributeKey("CrossoverType"), parallel);
        }
        const int32_t type = FindStoredChoice(element, "CrossoverType", GetCrossoverTypeKeywords());
        // A missing match (-1) becomes type 0, so no negative index reaches the parameter.
        CrossoverTypeParameter.GetValue().SetIndexRaw(type > 0 ? type : 0);
    }
    else
    {
        RVariant text;
        text.SetString(ChoiceText(kCrossoverTypeNames, kCrossoverTypeCount, CrossoverType));
        element.SetAttribute(RAttributeKey("CrossoverType"), text);
    }

    StoreKey<bool>(storer, "DryWetAffectsInputGain", DryWetAffectsInputGain, false);
    StoreKey<bool>(storer, "DryWetAffectsInputPan", DryWetAffectsInputPan, true);
    // The default passed for this key and the next follows the plug-in's EngineOptions, so it can
    // differ between plug-ins.
    StoreKey<bool>(storer, "MBDryWetAffectsInputGain", MBDryWetAffectsInputGain,
                   (EngineOptions & kMBDryWetAffectsInputGainDefault) != 0);
    StoreKey<bool>(storer, "MBDryWetAffectsOutputGain", MBDryWetAffectsOutputGain,
                   (EngineOptions & kMBDryWetAffectsOutputGainDefault) != 0);
    StoreKey<bool>(storer, "FilterSideChain", FilterSideChain, true);
    StoreKey<bool>(storer, "CollapsedBandEditor", CollapsedBandEditor, false);
    StoreKey<bool>(storer, "CollapsedMultiBandMeters", CollapsedMultiBandMeters, true);

    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (RRealParameter* crossover :
         {static_cast<RRealParameter*>(&CrossoverLevelSlopeParameter),
          static_cast<RRealParameter*>(&CrossoverLevelValueParameter),
          static_cast<RRealParameter*>(&CrossoverSpectralResolutionParameter),
          static_cast<RRealParameter*>(&CrossoverToneParameter), static_cast<RRealParameter*>(&CrossoverSmoothingParameter),
          static_cast<RRealParameter*>(&CrossoverTransientResolutionParameter),
          static_cast<RRealParameter*>(&CrossoverTransientReleaseParameter)})
        crossover->StoreValue(storer);

    // A save creates the sub-item, while a load only looks for it: without one, the analyzer keeps
    // its present settings and the tree gains no empty item.
    if (!loading)
        Analyzer.Store(storer.With(element.GetOrAddSubItem("CrossoverAnalyzer2")));
    else if (RXmlElement* analyzer = element.FindSubItem("CrossoverAnalyzer2"))
        Analyzer.Store(storer.With(analyzer));

    if (!loading)
    {
        // Link is handled by hand without a default: a load that finds no attribute leaves the
        // current value alone.
        RVariant link;
        link.SetBool(Link);
        element.SetAttribute(RAttributeKey("Link"), link);
    }
    else if (const RAttributeNode* node = element.FindAttribute(RAttributeKey("Link")))
    {
        Link = node->GetValue().GetBool();
    }
    // On a load this sets BandCount from the element, and the band loop below depends on it.
    StoreBandSettings(storer);

    // Mix parameters are stored only when their option bit is set; otherwise neither direction
    // touches them.
    if (MixOptions & kDryWetParameter)
    {
        DryWetParameter.StoreValue(storer);
        StoreKey<bool>(storer, "DryWet0", DryWet0, false);
        StoreKey<bool>(storer, "DryWet100", DryWet100, false);
    }
    if (MixOptions & kDryWet2Parameter)
    {
        DryWet2Parameter.StoreValue(storer);
        StoreKey<bool>(storer, "DryWet20", DryWet20, false);
        StoreKey<bool>(storer, "DryWet2100", DryWet2100, false);
    }
    if (MixOptions & kInputGainParameter)
        InputGainParameter.StoreValue(storer);
    if (MixOptions & kOutputGainParameter)
        OutputGainParameter.StoreValue(storer);
    if (MixOptions & kTempGainParameter)
        TempGainParameter.StoreValue(storer);
    if (EngineOptions & kSwitchableMaster)
        StoreKey<bool>(storer, "MasterEnabled", MasterEnabled, true);

    // The master and the bands, each with its complete state even inside a preset tree. A load
    // waits for each one's locks and reports its own failures. A save that fails for one of them
    // still stores the others and the core's settings, then raises the failure, so the caller
    // never takes the result for complete.
    std::optional<RException> failure;
    // Only the first failure is kept; later ones do not replace it. The handler lets the loop go
    // on to the remaining bands.
    auto storeSub = [&](RAudioPlugin& plugin, const RStorer& subStorer, const char* what) {
        RunGuarded(what, [&] { plugin.StoreLockHosted(subStorer); }, [&](const RException& exception) {
            if (!failure)
                failure.emplace(exception);
        });
    };
    // A load also adds the item if it is absent, so the master then loads from an empty element
    // instead of being skipped.
    if (Master)
        storeSub(*Master, storer.With(element.GetOrAddSubItem("master")), "RAudioPluginMB::Store");
    // The presence of "band0" tells the multi-band layout from the single-band one on a load; a
    // save always writes the multi-band layout.
    if (!loading || element.FindSubItem("band0"))
    {
        for (int32_t i = 0; i < BandCount; ++i)
        {
            RString name = RString::Literal("band");
            name.Append(RString::FromInteger(i));
            storeSub(*Bands[i], storer.With(element.GetOrAddSubItem(name)), "RAudioPluginMB::Store");
        }
    }
    else if (GetBandInstanceCount() > 0)
    {
        // The single-band layout: band 0's settings are the element's own.
        BandCount = 1;
        // The storer is passed on unchanged, so band 0 reads the very element this method reads.
        // BandCount was forced to 1 above, whatever count the element carries.
        storeSub(*Bands[0], storer, "RAudioPluginMB::Store");
    }

    // The result is held back so that a failure kept from the master or a band is raised only
    // after the core's settings are through. An exception from the core itself leaves here first.
    const int32_t result = RAudioPlugin::Store(storer);
    if (failure)
        throw *failure;
    return result;
}

void RAudioPluginMB::StoreBandSettings(const RStorer& storer)
{
    const int32_t instances = GetBandInstanceCount();
    if (storer.IsStoring())
    {
        // A single band writes no count, which works because a load without the attribute assumes
        // 1.
        if (BandCount != 1)
        {
            RVariant count;
            count.SetInt32(BandCount);
            storer.element->SetAttribute(RAttributeKey("BandCount"), count);
        }
    }
    else
    {
        const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey("BandCount"));
        // With six instances, a stored 9 becomes 6 and a stored 0 becomes 1.
        BandCount = node ? std::max(1, std::min(instances, node->GetValue().GetInt32())) : 1;
    }
    // The upper bound is raised to at least 1 because std::clamp needs its bounds in order, even
    // with no instances.
    BandCount = std::clamp(BandCount, 1, std::max(instances, 1));
    // Splits lie between neighbouring bands, so there is one fewer than bands: three bands store
    // splits 0 and 1.
    for (int32_t i = 0; i + 1 < BandCount && i < static_cast<int32_t>(SplitParameters.size()); ++i)
        SplitParameters[i]->StoreValue(storer);
    // Only the gain array's size is checked, so the pan, mute and bypass arrays must be at least
    // as long. Bands beyond BandCount are neither written nor loaded.
    for (int32_t i = 0; i < BandCount && i < static_cast<int32_t>(BandGainParameters.size()); ++i)
    {
        BandGainParameters[i]->StoreValue(storer);
        BandPanParameters[i]->StoreValue(storer);
        StoreSwitch(storer, *BandMuteParameters[i]);
        StoreSwitch(storer, *BandBypassParameters[i]);
    }
}
