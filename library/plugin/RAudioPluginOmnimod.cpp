/*
 * Builds the catalogue's modular plug-ins and the order list, each in two stages. A constructor or
 * Construct function sets names, bus counts and sizes, then MakeBasic flags the result where the
 * row has no multi-parameters or modulators of its own. Parameters come later, through
 * CreateParameters and PostCreateParameters, which read the counts left by the first stage. The 6,
 * 16 and 32 variants differ only in the BusCount they pass.
 */
#include "plugin/RAudioPluginOmnimod.h"

namespace {

// A basic module creates, stores and loads no multi-parameters, modulators or lock of its own.
template <typename Plugin>
Plugin* MakeBasic(Plugin* plugin)
{
    plugin->basicModule = true;
    // The concrete type is kept, so ConstructOrderList can return the list without a cast.
    return plugin;
}

}  // namespace

RAudioPluginOmnimod::RAudioPluginOmnimod(const RPluginCreationContext* context, int32_t busCount)
    : RAudioPluginModular(context, false)
{
    SetPluginName("ROmnimod", RString());
    BusCount = busCount;
    multiParameterCount = 32;
    modulatorCount = 4;
    modulatorsEditorMode2 = true;
    HostFlags |= kMeters;
    // Two input buses, main and side-chain; the output count is read back and passed on unchanged.
    // BusCount is separate: CreateModular32 sets it to 32 and still has two inputs.
    SetBusCounts(2, GetOutputBusCount());
}

RAudioPluginOmnimod::RAudioPluginOmnimod(const RPluginCreationContext* context) : RAudioPluginOmnimod(context, 6)
{
    SetPluginName("ROmnimod", RString());
    caption = "ROmnimod1";
    // The delegated constructor has already run, so these replace its 32 multi-parameters and 4
    // modulators.
    multiParameterCount = 100;
    modulatorCount = 16;
    controllerCount = 128;
    multiParameterFigure = 128;
    modulatorLimit = 2147483647;
    modulatorFeedbackChannels = true;
    clearsPublicFlags = true;
    moduleOptions |= kResetsPhaseSlotsPerBlock;
}

RAudioPluginOmnimod::~RAudioPluginOmnimod() = default;

void RAudioPluginOmnimod::CreateParameters()
{
    // Must precede the base call, which would otherwise run with the constructor's counts, such as
    // 32 and 4.
    if (hosted)
    {
        modulatorCount = sharedState->modularExMods;
        multiParameterCount = sharedState->modularExMPs;
    }
    RAudioPluginModular::CreateParameters();
}

void RAudioPluginOmnimod::PostCreateParameters()
{
    // Rebuilt, not appended to: a second initialisation keeps one set of names.
    InputNames.assign(1, RString("Input"));
    // Names follow bus order, so the side-chain name sits at index 1.
    if (GetInputBusCount() >= 2)
        InputNames.push_back(SideChainName);
    RAudioPluginModular::PostCreateParameters();
}

RAudioPluginModular* ConstructCreativeModular(const RPluginCreationContext* context, int32_t busCount)
{
    auto* modular = new RAudioPluginModular(context, true);
    modular->SetPluginName("ROmnimod", RString());
    modular->BusCount = busCount;
    modular->SetDisplayName("ROmnimodCreative");
    modular->HostFlags |= RAudioPluginWithFX::kMeters;
    // Filled at construction because a plain RAudioPluginModular does not run the Omnimod override
    // that names the inputs.
    modular->InputNames.assign(1, RString("Input"));
    modular->SetBusCounts(1, modular->GetOutputBusCount());
    return modular;
}

RAudioPluginModular* ConstructCreativeModularWithSideChain(const RPluginCreationContext* context, int32_t busCount)
{
    RAudioPluginModular* modular = ConstructCreativeModular(context, busCount);
    modular->InputNames.push_back(RString("Side-chain"));
    // Raised from one to two along with the appended name, so names and input buses stay equal in
    // number.
    modular->SetBusCounts(2, modular->GetOutputBusCount());
    return modular;
}

RAudioPluginListBase* ConstructOrderList(const RPluginCreationContext* context)
{
    auto* list = new RAudioPluginListBase(context, false);
    list->SetPluginName("ROrder", RString());
    list->SetBusCounts(2, list->GetOutputBusCount());
    // Flagged here, not in CreateOrder, so direct callers get a basic list too.
    return MakeBasic(list);
}

RAudioPlugin* CreateModular(const RPluginCreationContext& context)
{
    return MakeBasic(new RAudioPluginOmnimod(&context, 6));
}

RAudioPlugin* CreateModular16(const RPluginCreationContext& context)
{
    return MakeBasic(new RAudioPluginOmnimod(&context, 16));
}

RAudioPlugin* CreateModular32(const RPluginCreationContext& context)
{
    return MakeBasic(new RAudioPluginOmnimod(&context, 32));
}

RAudioPlugin* CreateModularEx(const RPluginCreationContext& context)
{
    // Same arguments as CreateModular, but without the flag it keeps its own 32 multi-parameters
    // and 4 modulators.
    return new RAudioPluginOmnimod(&context, 6);
}

RAudioPlugin* CreateCreativeModular(const RPluginCreationContext& context)
{
    return MakeBasic(ConstructCreativeModularWithSideChain(&context, 6));
}

RAudioPlugin* CreateCreativeModular16(const RPluginCreationContext& context)
{
    return MakeBasic(ConstructCreativeModularWithSideChain(&context, 16));
}

RAudioPlugin* CreateCreativeModular32(const RPluginCreationContext& context)
{
    return MakeBasic(ConstructCreativeModularWithSideChain(&context, 32));
}

RAudioPlugin* CreateOrder(const RPluginCreationContext& context)
{
    return ConstructOrderList(&context);
}
