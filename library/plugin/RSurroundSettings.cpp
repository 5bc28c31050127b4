#include "plugin/RSurroundSettings.h"

#include "core/RLock.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"

bool RSurroundSettings::AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking)
{
    if (!RPresetable::AskNewPresetName(element, name, skipAsking))
        return false;
    Store(RStorer{1, &element});
    return true;
}

bool RSurroundSettings::LoadPreset(RXmlElement& element)
{
    {
        // A hosted plug-in's after its root's, as its set-up takes them.
        const RTreeSetupLocks locks(plugin);
        Store(RStorer{0, &element});
    }
    // What set-up derives from the settings (the mask in effect, the enabled channel count).
    plugin.Setup();
    return true;
}

void RSurroundSettings::Store(const RStorer& storer)
{
    plugin.StoreSurroundSettings(storer);
}
