// The product-definition operations of RAudioPlugin: the A/B comparison slots, the options the
// definition sets, its preset-store ids and the modules stored with the product's state. They
// live with the product because RProductDefinition does; every caller has a definition.
// Threads: the user-interface thread and the plug-in's state storage (a host's save may run on
// any of its threads: it only reads the slots).

#include <algorithm>
#include <bit>

#include "core/RException.h"
#include "core/RVariant.h"
#include "instance/RProductDefinition.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/links/RMultiParameter.h"

namespace {

RMultiParameter* MultiParameterAt(RAudioPlugin& plugin, int32_t i)
{
    return i < plugin.multiParameters.GetCount() ? AsMultiParameter(plugin.multiParameters[i]) : nullptr;
}

}  // namespace

void RAudioPlugin::InitProductSettings()
{
    RProductDefinition& definition = *productDefinition;
    const int32_t count = GetPublicMultiParameterCount(definition);
    // Room for the count, rounded up to a power of two from 3 on (the stored slots keep it).
    size_t room = static_cast<size_t>(count);
    if (count >= 3)
        room = std::bit_ceil(room);
    for (std::vector<double>& values : definition.abValues) {
        values.clear();
        values.reserve(room);
        values.assign(static_cast<size_t>(count), 0.0);
    }

    // The number of choices is the whole part of log2 of the largest factor offered.
    int32_t largest = ReadDefinitionInt(definition, "maxoversampling", 8);
    int32_t choices = 0;
    if (largest >= 2)
        for (choices = 1; largest > 3; largest /= 2)
            ++choices;
    definition.oversamplingChoiceMax = choices;
    definition.oversamplingChoice = std::clamp(definition.oversamplingChoice, 0, choices);

    editorResizable = ReadDefinitionInt(definition, "resizable", 1) != 0;
}

void RAudioPlugin::ReadPresetIds()
{
    RProductDefinition& definition = *productDefinition;
    auto* modular = dynamic_cast<RAudioPluginModular*>(this);
    // A second initialisation reads the table again from the start.
    definition.ResetPresetIds();
    for (RXmlElement* item = definition.GetFirstChild(); item; item = item->GetNextSibling()) {
        if (!EqualsNoCase(item->GetName(), RString("presetid")))
            continue;
        const RAttributeNode* name = item->FindAttribute(RAttributeKey("name"));
        if (!name)
            throw RException("Could not find required attribute (name).");
        definition.AddPresetId(name->GetValue().GetString());

        std::vector<int32_t> indices;
        for (const RString& part : SplitDefinitionList(item->GetValue().GetString(), true))
            if (!part.IsEmpty())
                indices.push_back(ReadLeadingInt(part) - 1);
        definition.idMultiParameters.push_back(std::move(indices));

        std::vector<std::unique_ptr<RStoreModuleEntry>> modules;
        const RAttributeNode* list = item->FindAttribute(RAttributeKey("Modules"));
        if (list)
            for (const RString& part : SplitDefinitionList(list->GetValue().GetString(), true)) {
                if (part.IsEmpty())
                    continue;
                auto record = std::make_unique<RStoreModuleEntry>();
                record->name = part;
                if (!modular)
                    throw RException(RString("Module with id ") + part + RString(" has not been found."));
                record->plugin = modular->FindProcessorById(part)->Plugin.get();
                modules.push_back(std::move(record));
            }
        definition.idStoreModules.push_back(std::move(modules));
    }
}

void RAudioPlugin::ApplyProductOversampling(bool updateLatency)
{
    // The choice is kept within its range, so the factor stays within the plug-in's choices.
    const int32_t choice = std::clamp(productDefinition->oversamplingChoice, 0, 10);
    SetOversamplingFactor(1 << choice);
    if (updateLatency)
        UpdateLatencyUnlocked();
}

void RAudioPlugin::StoreProductModules(const RStorer& storer,
                                       const std::vector<std::unique_ptr<RStoreModuleEntry>>& records)
{
    const bool preset = (storer.element->GetRoot()->GetFlags() & RXmlElement::kFlagPartialStore) != 0;
    for (const std::unique_ptr<RStoreModuleEntry>& record : records) {
        if ((!record->presets && preset) || !record->plugin)
            continue;
        RXmlElement* child = storer.element->GetOrAddSubItem(record->name);
        record->plugin->Store(storer.With(child));
    }
}

void RAudioPlugin::UpdateABIndicators()
{
    RProductDefinition& definition = *productDefinition;
    definition.switchA.store(definition.abSelection == 0, std::memory_order_relaxed);
    definition.switchB.store(definition.abSelection == 1, std::memory_order_relaxed);
    definition.switchesChanged.store(true, std::memory_order_release);
}

void RAudioPlugin::CaptureABValues(std::vector<double>& values)
{
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
        if (RMultiParameter* multi = MultiParameterAt(*this, i))
            values[static_cast<size_t>(i)] = multi->valueParameter.GetParameterValue();
}

void RAudioPlugin::CaptureABSnapshot()
{
    RProductDefinition& definition = *productDefinition;
    std::vector<double>& current = definition.abValues[definition.abSelection & 1];
    CaptureABValues(current);
    if (!definition.abInitialised) {
        definition.abValues[(definition.abSelection & 1) ^ 1] = current;
        definition.abInitialised = 1;
    }
}

void RAudioPlugin::ApplyABSnapshot(bool propagate)
{
    RProductDefinition& definition = *productDefinition;
    const std::vector<double>& current = definition.abValues[definition.abSelection & 1];
    for (int32_t i = 0; i < static_cast<int32_t>(current.size()); ++i) {
        RMultiParameter* multi = MultiParameterAt(*this, i);
        if (!multi || !multi->Storable)
            continue;
        // A trigger in the middle of its ramp takes the value but does not fire again.
        const bool triggerRunning = multi->mode == RMultiParameter::kTrigger && multi->ramping;
        multi->SetValueAndProcessing(current[static_cast<size_t>(i)]);
        multi->ramping = false;
        multi->pressed.store(false, std::memory_order_relaxed);
        if (triggerRunning)
            continue;
        multi->valueParameter.Refresh(true, false, true);
        multi->PropagateValue(propagate, true);
    }
}

void RAudioPlugin::ToggleAB()
{
    RProductDefinition& definition = *productDefinition;
    {
        const RLockGuard wholeState(GetWholeStateLock());
        CaptureABSnapshot();
        definition.abSelection = static_cast<uint8_t>(1 - (definition.abSelection & 1));
        UpdateABIndicators();
        ApplyABSnapshot(true);
    }
    // Every value the switch moved reaches the host as an edit, so that its lanes and its own
    // view of the values follow the slot (without the lock: a host may save on the thread that
    // takes the edit).
    if (hostInterface)
        hostInterface->SendAllAutomation();
}

void RAudioPlugin::CopyABSnapshot()
{
    RProductDefinition& definition = *productDefinition;
    const RLockGuard wholeState(GetWholeStateLock());
    CaptureABSnapshot();
    const int32_t current = definition.abSelection & 1;
    definition.abValues[current ^ 1] = definition.abValues[current];
    definition.presetNames[current ^ 1] = definition.presetNames[current];
    definition.presetFolders[current ^ 1] = definition.presetFolders[current];
}
