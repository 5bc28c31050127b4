#pragma once

// RAudioPluginModular: a plug-in that runs catalogue modules, each in a processor slot. As far as
// built here: the slot's set-up (its names, the module created through its factory with the
// owner's creation context, registration with the owner, the six meter parameters) and its
// reaction to the module's change event. The chain processing grows this class.
//
// Ownership: a slot owns its module; the owner's processor list only lists the slots.
// Threads: slots are set up on the thread that builds the chain, under the owner's locks.

#include <cstdint>
#include <memory>

#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPluginModular : public RAudioPluginModuleHost
{
public:
    // Builds the plug-in's own module catalogue (creative: see BuildModuleCatalogue).
    explicit RAudioPluginModular(const RPluginCreationContext* context = nullptr, bool creative = false)
        : RAudioPluginModuleHost(context)
    {
        HostFlags = kPrivateChildren;
        BuildModuleCatalogue(creative);
    }
    ~RAudioPluginModular() override;

    class Processor : public REventReceiver
    {
    public:
        // Builds the slot's members and runs Initialize.
        Processor(RAudioPlugin* owner, const RString& typeName, const RString& fullName, const RString& name,
                  RModuleFactory factory, bool addToList);
        // Takes the module's MIDI part, the meter parameters and the slot out of the owner.
        ~Processor() override;

        // Names the slot, creates its module, registers it with the owner and, unless the
        // owner's options carry kNoSlotMeters, sets up the meter parameters.
        void Initialize(RAudioPlugin* owner, const RString& typeName, const RString& fullName,
                        const RString& name, RModuleFactory factory, bool addToList);
        // Marks the slot changed and passes the change on to the owner's editor.
        virtual void OnModuleChanged(const RModuleChangePayload& change);

        RAudioPlugin* GetModule() const { return module.get(); }
        bool HasMeters() const { return metersCreated; }

        RAudioPlugin* owner = nullptr;
        RString TypeName;
        RString FullName;
        RString Name;
        bool Renamed = false;  // the module signalled a change

        RRealParameterPlain meterIn;
        RRealParameterDecibelRamped meterInDecibels;
        RRealParameterPlain meterOut;
        RRealParameterDecibelRamped meterOutDecibels;
        RRealParameterDecibelRamped meterGainReduction;
        RRealParameterPlain meterLevelDetector;

    private:
        std::unique_ptr<RAudioPlugin> module;
        bool metersCreated = false;
    };

    // Makes the module a sub-plug-in of this one (its parent, and its MIDI part in this plug-in's
    // receiver list); with noMeters its own slots get no meters.
    void AddSubPlugin(RAudioPlugin* module, bool noMeters);

    // The slots in chain order, not owned.
    RPointerArray<Processor> processors;
};
