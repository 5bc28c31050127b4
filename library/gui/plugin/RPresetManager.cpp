#include "gui/plugin/RPresetManager.h"

void RPresetManager::SetTarget(RPresetable* newTarget, const char* kindName, void* newUserData,
                               const RString& subFolder)
{
    target = newTarget;
    userData = newUserData;
    const RString kind = RString::ConstructFromCString(kindName ? kindName : "");
    if (kind == KindName && subFolder == SubFolder)
        return;
    KindName = kind;
    SubFolder = subFolder;
    DropPresetList();
}

void RPresetManager::DropPresetList()
{
    const bool hadList = Entries.GetCount() > 0 || PresetTree;
    Entries.Resize(0);
    PresetTree.reset();
    if (hadList) {
        RPresetManagerPayload payload;
        payload.Manager = this;
        ListChangedEvent.ExecuteImmediately(payload);
    }
}

void RPresetManager::InstallAsFactory()
{
    SetPresetManagerFactory(
        []() -> std::unique_ptr<RPresetManagerInterface> { return std::make_unique<RPresetManager>(); });
}
