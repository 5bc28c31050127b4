#include "RProductInstance.h"

#include "plugin/RAudioPluginModular.h"

namespace {

// The provisional product: a band-pass into a double tracker on the first bus, from the
// modular host's own catalogue (so a stored state rebuilds the same chain).
class RProvisionalProduct final : public RAudioPluginModular
{
public:
    explicit RProvisionalProduct(const RPluginCreationContext& context) : RAudioPluginModular(&context)
    {
        SetPluginName(RString::Literal("Cadmira"), RString());
        // The modules' parameters are the ones hosts automate.
        HostFlags &= ~kPrivateChildren;
    }

    void InitializePlugin() override
    {
        RAudioPluginModular::InitializePlugin();
        const char* const chain[] = {"BandPass", "DoubleTrk"};
        for (int32_t x = 0; x < 2; ++x)
        {
            // Banks in range as a load would leave them, so the first stored state is the same
            // as every later one.
            if (Processor* processor = CreateProcessor(x, 0, FindModule(RString::Literal(chain[x]))))
                processor->EnsureBanks(false);
        }
        // The host list was built before the chain: build it again with the modules' entries.
        ClearParameters();
        RefreshHostParameterList(true);
    }
};

}  // namespace

RAudioPlugin* CreatePluginInstance(const RPluginCreationContext& context)
{
    return new RProvisionalProduct(context);
}
