/*
 * Holds what preset-keeping objects share: naming a preset through an element's attributes, and
 * storing which preset is current. The dialog and the manager come from two function pointers
 * installed at run time and kept in atomics; while they are null, naming fails and no manager is
 * created.
 */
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

bool RPresetable::AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking)
{
    if (skipAsking)
        return true;
    // Loaded once, so the null test and the calls below use the same pointer.
    const RPresetNamePrompt prompt = namePrompt.load();
    if (!prompt)
        return false;
    RString entered = ProposedPresetName(0, name);
    RString info = element.GetAttributeText("info");
    // The loop passes the same two strings again, so information text already typed survives a
    // retry. Element and name change only after a non-empty name is confirmed.
    do {
        if (!prompt(entered, info))
            return false;
    } while (entered.IsEmpty());
    element.SetAttribute("name", RVariant()).SetString(entered);
    element.SetAttribute("info", RVariant()).SetString(info);
    name = entered;
    return true;
}

void SetPresetNamePrompt(RPresetNamePrompt prompt)
{
    namePrompt.store(prompt);
}

RString ProposedPresetName(int32_t number, const RString& proposed)
{
    if (!proposed.IsEmpty())
        return proposed;
    // Widened before adding, so the largest int32_t does not overflow.
    return RString("Preset ") + RString::FromInteger(int64_t(number) + 1);
}

RString PresetNameFromId(const RString& id)
{
    const int32_t tilde = id.FindLastChar(u'~');
    // "A~B~Lead" has length 8 and its last tilde at 3, so the right 4 characters, "Lead", remain.
    return tilde < 0 ? id : id.Right(id.GetLength() - tilde - 1);
}

void StoreCurrentPresetRecord(RString& id, RString& name, const RStorer& storer)
{
    if (!storer.element)
        return;
    static const RAttributeKey kId = RAttributeKey::Literal("CurrentPresetID");
    static const RAttributeKey kName = RAttributeKey::Literal("CurrentPresetName");
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        if (!id.IsEmpty())
            element.SetAttribute(kId, RVariant()).SetString(id);
        return;
    }
    id = element.GetAttributeText(kId);
    // Tested by presence, not content: a stored name that is empty is taken as it is.
    if (element.FindAttribute(kName))
        name = element.GetAttributeText(kName);
    else
        name = PresetNameFromId(id);
}

void RPresetManagerInterface::StoreCurrentPreset(const RStorer& storer)
{
    StoreCurrentPresetRecord(CurrentPresetId, CurrentPresetName, storer);
}

void SetPresetManagerFactory(RPresetManagerFactory factory)
{
    managerFactory.store(factory);
}

std::unique_ptr<RPresetManagerInterface> CreatePresetManager()
{
    const RPresetManagerFactory factory = managerFactory.load();
    return factory ? factory() : nullptr;
}
