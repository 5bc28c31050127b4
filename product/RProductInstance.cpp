#include "RProductInstance.h"

#include "modules/delay/RDoubleTrackerPlugin.h"
#include "modules/equalizer/RBandPassPlugin.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/RModuleCatalogue.h"

namespace {

const RModuleCatalogueEntry kBandPassEntry("BandPass", "", "", "EQ & filters", &RBandPassPlugin::Create, "", 1, 1,
                                           false);
const RModuleCatalogueEntry kDoubleTrackerEntry("DoubleTrk", "DoubleTracker", "", "Stereo",
                                                &RDoubleTrackerPlugin::Create, "", 1, 1, false);

// The provisional product: a band-pass into a double tracker on the first bus.
class RProvisionalProduct final : public RAudioPluginModular
{
public:
    explicit RProvisionalProduct(const RPluginCreationContext& context) : RAudioPluginModular(&context)
    {
        SetPluginName(RString::Literal("Cadmira"), RString());
    }

    void InitializePlugin() override
    {
        RAudioPluginModular::InitializePlugin();
        CreateProcessor(0, 0, &kBandPassEntry);
        CreateProcessor(1, 0, &kDoubleTrackerEntry);
    }
};

}  // namespace

RAudioPlugin* CreatePluginInstance(const RPluginCreationContext& context)
{
    return new RProvisionalProduct(context);
}
