#include "plugin/RAudioPluginModular.h"

RAudioPluginModular::~RAudioPluginModular() = default;

void RAudioPluginModular::AddSubPlugin(RAudioPlugin* module, bool noMeters)
{
    module->SetHostingPlugin(this);
    // Notes reach a module through its parent's receiver list.
    AddMIDIReceiver(&module->GetMIDIProcessor());
    if (noMeters)
        module->moduleOptions |= kNoSlotMeters;
}

// ---- Processor

RAudioPluginModular::Processor::Processor(RAudioPlugin* owner, const RString& typeName, const RString& fullName,
                                          const RString& name, RModuleFactory factory, bool addToList)
{
    // The linear meters are numeric values over 0..1 at 1; the decibel ones get their ranges in
    // the set-up.
    for (RRealParameterPlain* linear : {&meterIn, &meterOut, &meterLevelDetector})
    {
        linear->GetValue().SetRange(0.0, 1.0);
        linear->GetValue().SetDefault(1.0);
    }
    Initialize(owner, typeName, fullName, name, factory, addToList);
}

RAudioPluginModular::Processor::~Processor()
{
    if (!owner)
        return;
    if (module)
        owner->RemoveMIDIReceiver(&module->GetMIDIProcessor());
    if (metersCreated)
        for (RParameter* meter : {static_cast<RParameter*>(&meterIn), static_cast<RParameter*>(&meterInDecibels),
                                  static_cast<RParameter*>(&meterOut), static_cast<RParameter*>(&meterOutDecibels),
                                  static_cast<RParameter*>(&meterGainReduction),
                                  static_cast<RParameter*>(&meterLevelDetector)})
            owner->RemoveParameter(meter);
    if (auto* modular = dynamic_cast<RAudioPluginModular*>(owner))
    {
        const int32_t index = modular->processors.IndexOf(this);
        if (index >= 0)
            modular->processors.RemoveAt(index);
    }
}

void RAudioPluginModular::Processor::Initialize(RAudioPlugin* newOwner, const RString& typeName,
                                                const RString& fullName, const RString& name,
                                                RModuleFactory factory, bool addToList)
{
    owner = newOwner;
    TypeName = typeName;
    FullName = fullName;
    Name = name;
    Renamed = false;
    if (factory)
        module.reset(factory(owner->GetCreationContext()));
    auto* modular = dynamic_cast<RAudioPluginModular*>(owner);
    if (module && modular)
        modular->AddSubPlugin(module.get(), (owner->moduleOptions & RAudioPlugin::kNoSlotMeters) != 0);
    if (addToList && modular)
        modular->processors.Append(this);
    if (!(owner->moduleOptions & RAudioPlugin::kNoSlotMeters))
    {
        meterIn.Setup(owner, "Meters - In", "~", "");
        meterInDecibels.GetValue().SetRange(-80.0, 0.0);
        meterInDecibels.GetValue().SetDefault(-80.0);
        meterInDecibels.Setup(owner, "Meters - In dB", "~", "");
        meterOut.Setup(owner, "Meters - Out", "~", "");
        meterOutDecibels.GetValue().SetRange(-80.0, 0.0);
        meterOutDecibels.GetValue().SetDefault(-80.0);
        meterOutDecibels.Setup(owner, "Meters - Out dB", "~", "");
        meterGainReduction.GetValue().SetRange(-40.0, 0.0);
        meterGainReduction.GetValue().SetDefault(0.0);
        meterGainReduction.Setup(owner, "Meters - Gain reduction", "~", "");
        meterLevelDetector.Setup(owner, "Meters - Level detector", "~", "");
        metersCreated = true;
    }
    if (module)
        module->ModuleChangeEvent.Connect(this, &Processor::OnModuleChanged);
}

void RAudioPluginModular::Processor::OnModuleChanged(const RModuleChangePayload& change)
{
    Renamed = true;
    owner->ForwardToEditor(change.a, change.b, change.c);
}
