#pragma once

// The built-in modular plug-ins of the module catalogue and their creators: RAudioPluginOmnimod
// (the modular plug-in of the "Modular", "Modular16", "Modular32" and "ModularEx" rows, and the
// base of the product class), the creative modular plug-in (a plain RAudioPluginModular with the
// creative catalogue) and the "Order" list (a plain RAudioPluginListBase).
//
// Ownership: a creator returns a new plug-in that the calling container owns. Threads: created
// and initialised where the container loads or builds its modules.

#include <cstdint>

#include "core/RString.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/RPluginCreationContext.h"

class RAudioPluginOmnimod : public RAudioPluginModular
{
public:
    // The catalogue's modular plug-in: "ROmnimod", busCount buses, 32 multi-parameters and 4
    // modulators of its own (unless its creator makes it basic), slot meters, main and
    // side-chain inputs.
    RAudioPluginOmnimod(const RPluginCreationContext* context, int32_t busCount);
    // The product's base: six buses, first name "ROmnimod1", 100 multi-parameters, 16
    // modulators, 128 MIDI controller slots and the per-block phase-slot reset. The product's
    // parameter creation replaces the three counts by its definition's.
    explicit RAudioPluginOmnimod(const RPluginCreationContext* context);
    ~RAudioPluginOmnimod() override;

    // Hosted inside another plug-in, the modulator and multi-parameter counts come from what
    // the tree's shared state gives modular containers; then the modular plug-in's parameters.
    void CreateParameters() override;
    // The input names "Input" and, with two or more input buses, SideChainName.
    void PostCreateParameters() override;

    const RString SideChainName{"Sidechain"};
};

// The creative modular plug-in: the creative catalogue (its modular rows build creative
// plug-ins again), "ROmnimod" with the second long name "ROmnimodCreative", busCount buses,
// slot meters and one input named "Input"; the side-chain form adds "Side-chain" as a second.
RAudioPluginModular* ConstructCreativeModular(const RPluginCreationContext* context, int32_t busCount);
RAudioPluginModular* ConstructCreativeModularWithSideChain(const RPluginCreationContext* context, int32_t busCount);
// The "Order" list: "ROrder" with main and side-chain inputs, basic.
RAudioPluginListBase* ConstructOrderList(const RPluginCreationContext* context);

// The catalogue factories of the built-in rows ("Modular", "Modular16", "Modular32" with the
// plain or the creative catalogue, "ModularEx", "Order"). All but "ModularEx" are basic.
RAudioPlugin* CreateModular(const RPluginCreationContext& context);
RAudioPlugin* CreateModular16(const RPluginCreationContext& context);
RAudioPlugin* CreateModular32(const RPluginCreationContext& context);
RAudioPlugin* CreateModularEx(const RPluginCreationContext& context);
RAudioPlugin* CreateCreativeModular(const RPluginCreationContext& context);
RAudioPlugin* CreateCreativeModular16(const RPluginCreationContext& context);
RAudioPlugin* CreateCreativeModular32(const RPluginCreationContext& context);
RAudioPlugin* CreateOrder(const RPluginCreationContext& context);
