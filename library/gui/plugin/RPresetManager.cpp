#include "gui/plugin/RPresetManager.h"

RPresetManager::~RPresetManager() = default;

void RPresetManager::SetTarget(RPresetable* owner, const char* kindName, void* userView, const RString& file)
{
    target = owner;
    kind = RString(kindName);
    view = userView;
    libraryFile = file;
    if (!manager)
        manager = CreatePresetManager();
    HandOn();
}

void RPresetManager::SetKind(const char* kindName)
{
    if (kind == RString(kindName))
        return;
    kind = RString(kindName);
    HandOn();
}

void RPresetManager::HandOn()
{
    if (manager)
        manager->SetTarget(target, kind.ToUTF8String().c_str(), view, libraryFile);
}
