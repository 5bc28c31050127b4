// A modulator's entries in its plug-in's host list: "Modulators - Mod N", then the group word, then
// the parameter's display name. Each entry also gets the version from which it exists: a late
// modulator (version tag 90000) lifts every one of its entries to at least that.

#include <algorithm>

#include "core/RValueFormatting.h"
#include "plugin/modulators/RLFO.h"

namespace {

// One group's entries under one prefix with the modulator's version tag.
class RNameWriter
{
public:
    RNameWriter(RAudioPlugin& plugin, int32_t version) : plugin(plugin), version(version) {}

    // The version becomes max(its own, the tag, since).
    void Add(RParameter& parameter, int32_t since) const
    {
        plugin.AddNamedHostParameter(&parameter, prefix, std::max(version, since), -1, true);
    }
    // The version becomes exactly `exact`.
    void AddExact(RParameter& parameter, int32_t exact) const
    {
        plugin.AddNamedHostParameter(&parameter, prefix, exact, -1, false);
    }

    RAudioPlugin& plugin;
    int32_t version;
    RString prefix;
};

}  // namespace

void RAudioPlugin::RLFO::AddHostParameters(RAudioPlugin& plugin)
{
    const int32_t v = versionTag;
    RString modulatorName = RString::Literal("Mod ");
    modulatorName.Append(RString::FromInteger(index + 1));
    const RString base = JoinWithDash(RString::Literal("Modulators"), modulatorName);
    RNameWriter names(plugin, v);
    names.prefix = base;

    names.AddExact(enabledParameter, v);
    if (rangeParameters)
        for (int32_t link = 0; link < kRangeLinkCount; ++link)
            for (int32_t member = 0; member < 3; ++member)
            {
                // Link 1's "Value" and "Range" date from the start, its "MaxValue" from 3, the
                // other links from 71.
                const int32_t since = link > 0 ? 71 : (member == 1 ? 3 : 0);
                if (RLinkRangeParameter* range = GetRangeParameter(link, member))
                    names.Add(*range, since);
            }

    names.Add(frequency, 0);
    names.Add(tempoSync.group, 110000);
    names.Add(tempoSync.length, 75);
    names.Add(tempoSync.type, 75);
    if (tempoSync.flags & RTempoSync::kPhase)
        names.Add(tempoSync.phase, 75);
    if (tempoSync.HasCount())
        names.AddExact(tempoSync.count, std::max(v, 100200));
    names.Add(midiReset, 120000);

    // The shape generator's parameters, listed by their set under "... - Shape"; the point groups
    // only when the plug-in's definition asks for them.
    if (generatorParameters.GetGenerator())
    {
        generatorParameters.SetName(JoinWithDash(base, RString::Literal("Shape")));
        if (plugin.generatorFeatures[5] & 0x01)
            generatorParameters.options |= RGeneratorParameterSet::kListPointGroups;
        else
            generatorParameters.options &= static_cast<uint8_t>(~RGeneratorParameterSet::kListPointGroups);
        generatorParameters.AddParameterNames(&plugin);
    }

    if (hasAudioInput)
    {
        names.prefix = JoinWithDash(base, RString::Literal("Follower"));
        names.Add(sideChain, 120000);
        names.Add(followerLFOModulation, 10);
        names.Add(followerAttack, 5);
        names.Add(followerRelease, 5);
        names.Add(followerHold, 62);
        names.Add(followerRMSLength, 62);
        names.Add(followerDelay, 100300);
        names.Add(followerPhase, 5);
        names.Add(followerIntervalSize, 5);
        names.Add(followerThreshold, 5);
        names.Add(levelMin, 9);
        names.Add(levelMax, 9);
        names.Add(followerBandpassMin, 6);
        names.Add(followerBandpassMax, 6);
        names.Add(followerBandpassQ, 6);
        names.prefix = base;
        names.Add(pitchModulation, 90000);
        names.Add(transientModulation, 90000);
    }

    names.prefix = JoinWithDash(base, RString::Literal("Envelope"));
    names.Add(envelopeLFOModulation, 10);
    names.Add(triggerParameter, 140000);
    if (hasAudioInput)
    {
        names.Add(thresholdOn, 5);
        names.Add(thresholdOff, 5);
        names.Add(detectorAttack, 90000);
        names.Add(detectorRelease, 90000);
        names.Add(detectorHold, 90000);
        names.Add(envelopeRMSLength, 5);
        names.Add(envelopeBandpassMin, 90000);
        names.Add(envelopeBandpassMax, 90000);
        names.Add(envelopeBandpassQ, 90000);
    }
    names.Add(envelopePhase, 5);
    names.Add(envelopeIntervalSize, 5);
    envelopeParameters.namePrefix = names.prefix;
    envelopeParameters.AddParameterNames(&plugin);

    names.prefix = JoinWithDash(base, RString::Literal("Randomizer"));
    for (RParameter* p : {static_cast<RParameter*>(&randomLFOModulation), static_cast<RParameter*>(&randomSpeed),
                          static_cast<RParameter*>(&randomSmoothness), static_cast<RParameter*>(&randomPhase),
                          static_cast<RParameter*>(&randomIntervalSize)})
        names.Add(*p, 10);

    if (hasAudioInput)
    {
        names.prefix = JoinWithDash(base, RString::Literal("Pitch"));
        for (RParameter* p : {static_cast<RParameter*>(&pitchLFOModulation), static_cast<RParameter*>(&pitchShift.Octaves),
                              static_cast<RParameter*>(&pitchShift.Semitones), static_cast<RParameter*>(&pitchShift.Cents),
                              static_cast<RParameter*>(&minFrequency), static_cast<RParameter*>(&maxFrequency)})
            names.Add(*p, 50);
        names.Add(minRecognizedFrequency, 54);
        names.Add(maxRecognizedFrequency, 54);
        // Its own version counts, not the modulator's: the mode came later than any modulator.
        plugin.AddNamedHostParameter(&pitchDetectionMode, names.prefix, 160500, -1, true);
        names.Add(stabilization, 55);
        names.Add(pitchSpeed, 74);
        names.Add(pitchThreshold, 51);
        names.Add(detectionAccuracy, 51);
        names.Add(fftSize, 150000);
        names.Add(autoTuneSpeed, 50);
        names.Add(autoTuneDepth, 50);
    }
}
