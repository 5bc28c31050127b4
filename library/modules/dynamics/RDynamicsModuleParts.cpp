#include "modules/dynamics/RDynamicsModuleParts.h"

#include <algorithm>

#include "io/RXmlElement.h"

namespace RDynamicsModuleParts {

const char* const kCurveDomainNames[3] = {"Linear", "Squared", "Logarithmic"};

const RKeywordTable<kFollowerShapeCount>& FollowerShapeKeywords()
{
    static const RKeywordTable<kFollowerShapeCount> table(kFollowerShapeNames);
    return table;
}

void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, const char* name, const char* id, const char* help,
               double minimum, double maximum, double initial)
{
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(plugin, RString(name), RString(id), RString(help));
}

void FeedDetectorMeters(RAudioPlugin& plugin, RDynamicsChannelState* states, int32_t used, int32_t channels,
                        int32_t samples, bool parent, bool own)
{
    used = std::max(used, 1);
    channels = std::min(channels, RAudioPlugin::kMaxChannels);
    float* curves[RAudioPlugin::kMaxChannels];
    if (parent) {
        for (int32_t c = 0; c < channels; ++c)
            curves[c] = states[c % used].EnvelopeBuffer.Data();
        plugin.FeedLevelDetector(&plugin, curves, samples, channels);
    }
    if (own) {
        for (int32_t c = 0; c < channels; ++c)
            curves[c] = states[c % used].GainBuffer.Data();
        plugin.FeedMeters(&plugin, curves, samples, channels);
    }
}

void StoreCustomShapes(const RStorer& storer, RDynamicsCore& detector, int32_t attackMode, int32_t releaseMode,
                       bool removeWhenEmpty)
{
    RXmlElement* element = storer.element;
    RXmlElement* shapes =
        storer.IsStoring() ? element->GetOrAddSubItem("CustomShapes") : element->FindSubItem("CustomShapes");
    if (!shapes)
        return;
    const struct
    {
        const char* key;
        int32_t mode;
        REnvelope& envelope;
    } customs[2] = {{"CustomAttackShape", attackMode, detector.AttackShape},
                    {"CustomReleaseShape", releaseMode, detector.ReleaseShape}};
    for (const auto& custom : customs) {
        if (custom.mode < 6)
            continue;
        RXmlElement* child =
            storer.IsStoring() ? shapes->GetOrAddSubItem(custom.key) : shapes->FindSubItem(custom.key);
        if (child)
            custom.envelope.Store(storer.With(child), true);
    }
    if (removeWhenEmpty && storer.IsStoring() && shapes->GetAttributeCount() == 0 && shapes->GetSubItemCount() == 0)
        element->UnlinkSubItem(shapes, false);
}

}  // namespace RDynamicsModuleParts
