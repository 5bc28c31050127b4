#include "gui/plugin/RPresetManager.h"

#include "core/RException.h"

namespace {

bool SameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

}  // namespace

void RPresetManager::SetTarget(RPresetable* newTarget, const char* kindName, void* newUserData,
                               const RString& subFolder)
{
    target = newTarget;
    userData = newUserData;
    const RString kind = RString::ConstructFromCString(kindName ? kindName : "");
    if (SameNoCase(kind, KindName) && SameNoCase(subFolder, SubFolder))
        return;
    KindName = kind;
    SubFolder = subFolder;
    DropPresetList();
    PresetWindow.reset();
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

int32_t RPresetManager::CreatePreset(RControl*, const RString&, int32_t, int32_t)
{
    return 0;
}

int32_t PresetBarCreate(RPresetManager& manager, RControl* control)
{
    if (!manager.HasPresetSource())
        return 0;
    try {
        return manager.CreatePreset(control, manager.GenerateRandomName(), 0, 1);
    } catch (const RException& e) {
        ErrorDialog(control, e.GetMessage());
        return 0;
    }
}
