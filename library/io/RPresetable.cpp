#include "io/RPresetable.h"

#include <atomic>

#include "io/RXmlElement.h"

namespace {

std::atomic<RPresetNamePrompt> namePrompt{nullptr};
std::atomic<RPresetManagerFactory> managerFactory{nullptr};

}  // namespace

bool RPresetable::ReadName(RXmlElement& element, RString& name)
{
    if (!element.HasAttribute("name"))
        return false;
    name = element.GetAttributeText("name");
    if (name.IsEmpty())
        name = RString("Unnamed preset");
    return true;
}

bool RPresetable::AskNewPresetName(RXmlElement&, RString& name, bool skipAsking)
{
    if (skipAsking)
        return true;
    const RPresetNamePrompt prompt = namePrompt.load();
    return prompt != nullptr && prompt(name);
}

void SetPresetNamePrompt(RPresetNamePrompt prompt) { namePrompt.store(prompt); }

void RPresetManagerInterface::StoreCurrentPreset(const RStorer& storer)
{
    if (!storer.element)
        return;
    static const RAttributeKey kId = RAttributeKey::Literal("CurrentPresetID");
    static const RAttributeKey kName = RAttributeKey::Literal("CurrentPresetName");
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        if (!CurrentPresetId.IsEmpty())
            element.SetAttribute(kId, RVariant()).SetString(CurrentPresetId);
        element.SetAttribute(kName, RVariant()).SetString(CurrentPresetName);
    } else {
        CurrentPresetId = element.GetAttributeText(kId);
        CurrentPresetName = element.GetAttributeText(kName);
    }
}

void SetPresetManagerFactory(RPresetManagerFactory factory) { managerFactory.store(factory); }

std::unique_ptr<RPresetManagerInterface> CreatePresetManager()
{
    const RPresetManagerFactory factory = managerFactory.load();
    return factory ? factory() : nullptr;
}
