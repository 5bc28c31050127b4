#pragma once

// The module catalogue: the rows a module host can create by name (RModuleCatalogueEntry), the
// stand-in module that a row's factory builds until its module class exists, and the table that
// RAudioPluginModuleHost::BuildModuleCatalogue fills every container's own catalogue from. The
// plug-in core knows no module class: each family registers the factories of its rows.
//
// A row's factory receives the creating container's context and returns a new plug-in the
// caller owns. Rows whose module has not landed yet build an RModuleStandIn: a pass-through
// plug-in with the row's names, bus counts and basic-module option, so hosts, stores and tests
// behave as with the real module apart from its sound.

#include <cstdint>

#include "core/RString.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginCreationContext.h"

// Creates a catalogue module for the creating container's context; the caller owns the result.
using RModuleFactory = RAudioPlugin* (*)(const RPluginCreationContext& context);

class RModuleCatalogueEntry
{
public:
    // An empty long name becomes the name, then an empty display name the long name.
    RModuleCatalogueEntry(const RString& name, const RString& longName, const RString& displayName,
                          const RString& category, RModuleFactory factory, const RString& extraText,
                          int32_t inputCount, int32_t outputCount, bool midiInputDefault);

    RString Name;         // short catalogue name ("Dyn Eq")
    RString LongName;     // "DynamicsEq"
    RString DisplayName;  // "DynamicEq"; the base of a hosted module's unique name
    RString Category;
    RString ExtraText;
    // Buses: 1 main, 2 main and side-chain; negative: each processor chooses, |n| the default.
    int32_t InputCount = 1;
    int32_t OutputCount = 1;
    bool MIDIInputDefault = false;
    RModuleFactory Factory = nullptr;
    RString Remark;
};

// Catalogue names compare whole, accents and A-Z folded; no prefix matches.
bool SameModuleName(const RString& a, const RString& b);

// A pass-through module standing in for a catalogue row whose module class has not landed: it
// copies its inputs to its outputs (the plug-in core's body) under the row's name.
class RModuleStandIn : public RAudioPlugin
{
public:
    RModuleStandIn(const RPluginCreationContext* context, const char* name, int32_t inputCount,
                   int32_t outputCount, bool basic);
    // The state path passes through as well (a3: the inputs).
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;
};

// One row of the built-in catalogue, in table order. Null texts take the defaults.
struct RModuleCatalogueRow
{
    const char* category;
    const char* name;
    const char* longName;
    const char* displayName;
    int32_t inputCount;
    int32_t outputCount;
    bool basic;
};
inline constexpr int32_t kModuleCatalogueRowCount = 42;
extern const RModuleCatalogueRow kModuleCatalogueRows[kModuleCatalogueRowCount];
// The factory of row i (0-based); with creative, the creative modular factories for rows 36..38.
RModuleFactory GetModuleCatalogueFactory(int32_t row, bool creative);
// Gives the row of that catalogue name (exactly as in the table) its module class's factory;
// null gives the row its stand-in again. The module families register theirs at start-up
// (modules/RModuleFactories.h), before any container builds its catalogue. False for a name
// that is no row.
bool RegisterModuleCatalogueFactory(const char* name, RModuleFactory factory);

// Old module names and their current ones, in look-up order.
struct RModuleAlias
{
    const char* oldName;
    const char* currentName;
};
inline constexpr int32_t kModuleAliasCount = 9;
extern const RModuleAlias kModuleAliases[kModuleAliasCount];
inline constexpr int32_t kMultiBandAliasCount = 2;
extern const RModuleAlias kMultiBandAliases[kMultiBandAliasCount];
