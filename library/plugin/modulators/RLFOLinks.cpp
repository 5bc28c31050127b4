// A modulator's parameters that exist on demand: the link range parameters of its link list and
// the slot block of its shape generator's parameters, with the test that drops either once
// nothing links to it any more.

#include <algorithm>

#include "plugin/modulators/RLFO.h"

namespace {

// The plug-in at the top of the hosting chain: links of every level live there.
RAudioPlugin* OutermostPlugin(RAudioPlugin* plugin)
{
    while (plugin && plugin->GetHostingPlugin())
        plugin = static_cast<RAudioPlugin*>(plugin->GetHostingPlugin());
    return plugin;
}

}  // namespace

void RAudioPlugin::RLFO::AttachGeneratorParameters()
{
    if (!owner || generatorParameters.GetGenerator())
        return;
    // No harmonics-generator parameters, neither the points nor the shape harmonics automatable.
    generatorParameters.minimumVersion = std::max(versionTag, 5);
    generatorParameters.options &= static_cast<uint8_t>(
        ~(RGeneratorParameterSet::kHarmonicsGenerator | RGeneratorParameterSet::kPointsAutomatable |
          RGeneratorParameterSet::kShapeHarmonicsAutomatable));
    // The modulator publishes the set and stores its generator itself ("Signal"): the plug-in's
    // own list never holds these parameters.
    generatorParameters.registerParameters = false;
    generatorParameters.Attach(owner, &generator, RString(), false);
}

bool RAudioPlugin::RLFO::CreateLinkParameters()
{
    const bool ranges = CreateRangeParameters();
    // Only a block that appeared or went changes the host list; one kept as it was does not.
    const bool hadBlock = generatorParameters.GetSlotBlock() != nullptr;
    generatorParameters.CreateSlotParameters();
    const bool hasBlock = generatorParameters.GetSlotBlock() != nullptr;
    return ranges || hadBlock != hasBlock;
}

void RAudioPlugin::RLFO::UpdateLinkedFlags()
{
    CheckRangeParametersInUse();
    RAudioPlugin* root = OutermostPlugin(owner);
    if (!root)
        return;
    generatorParameters.IsAnySlotParameterLinked(
        [root](const RParameter& parameter) { return root->IsParameterLinked(&parameter); });
}
