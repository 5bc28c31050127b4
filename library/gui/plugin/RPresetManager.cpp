#include "gui/plugin/RPresetManager.h"

#include <algorithm>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RRandom48.h"
#include "core/RStringCompare.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RClipboard.h"
#include "gui/window/RStatic.h"
#include "gui/window/RStyle.h"
#include "io/RFileFilter.h"
#include "io/RXmlAttributes.h"

using namespace RXmlAttributes;

namespace {

constexpr uint32_t kPresetBarTag = RAttachment::MakeTag("PBIT");

RContentRef Caption(const RString& text)
{
    return RContentRef::MakeText(text, RControlContent::kValueTextOptions);
}

RCaptionItem& AddBarItem(RControl& owner, const char* name, const char* help, uint8_t order)
{
    auto item = std::make_unique<RCaptionItem>();
    item->name = RString(name);
    item->content = Caption(RString(name));
    item->helpText = RString(help);
    // The keys are bytes: 156 and up sort before the small keys of other caption buttons.
    item->order = int8_t(order);
    return owner.AddCaptionItem(std::move(item));
}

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

RPresetBarItem::~RPresetBarItem()
{
    Payload payload;
    payload.Item = this;
    removedEvent.ExecuteImmediately(payload);
}

RPresetManager::~RPresetManager()
{
    if (PresetsItem)
        PresetsItem->Manager = nullptr;
}

// ---- The preset bar

void RPresetManager::CreatePresetButtons(RControl& owner, bool showName, bool withRandom, bool withStep)
{
    ShowPresetName = showName;
    struct Entry {
        const char* name;
        const char* help;
        uint8_t order;
        void (RPresetManager::*action)(const RControlPayload&);
        bool shown;
    };
    const Entry entries[] = {
        {"Presets", "<name>Presets</name> button shows the menu of the stored presets.", 156,
         &RPresetManager::OnPresetsClicked, true},
        {"Previous", "<name>Previous</name> button loads the previous preset.", 157,
         &RPresetManager::OnPreviousClicked, withStep},
        {"Next", "<name>Next</name> button loads the next preset.", 158, &RPresetManager::OnNextClicked,
         withStep},
        {"Random", "<name>Random</name> button loads a preset chosen at random.", 159,
         &RPresetManager::OnRandomClicked, withRandom},
        {"Save", "<name>Save</name> button replaces the current preset with the current settings.", 160,
         &RPresetManager::OnSaveClicked, true},
        {"Create",
         "<name>Create</name> button stores the current settings as a new preset under a generated "
         "name.",
         161, &RPresetManager::OnCreateClicked, true},
    };
    for (const Entry& e : entries) {
        if (!e.shown)
            continue;
        RCaptionItem& added = AddBarItem(owner, e.name, e.help, e.order);
        added.action.Connect(this, e.action);
        if (e.action == &RPresetManager::OnPresetsClicked) {
            auto* bar = new RPresetBarItem(this, &added);
            added.AttachOwned(kPresetBarTag, bar);
            PresetsItem = bar;
            bar->removedEvent.Connect(this, &RPresetManager::PresetBarItemRemoved);
        }
    }
    UpdatePresetsCaption();
}

void RPresetManager::CreateClipboardButtons(RControl& owner)
{
    AddBarItem(owner, "Copy", "<name>Copy</name> button copies the current settings to the clipboard.", 164)
        .action.Connect(this, &RPresetManager::OnCopyClicked);
    AddBarItem(owner, "Paste", "<name>Paste</name> button loads settings copied to the clipboard.", 165)
        .action.Connect(this, &RPresetManager::OnPasteClicked);
}

void RPresetManager::OnPasteClicked(const RControlPayload& payload)
{
    try {
        PasteFromClipboard();
    } catch (const RException& e) {
        ErrorDialog(payload.control, e.GetMessage());
    }
}

void RPresetManager::PresetBarItemRemoved(const RPresetBarItem::Payload& payload)
{
    if (payload.Item == PresetsItem)
        PresetsItem = nullptr;
    Entries.Resize(0);
}

void RPresetManager::UpdatePresetsCaption()
{
    if (!PresetsItem || !PresetsItem->Item)
        return;
    const RString shown = ShowPresetName && !CurrentPresetName.IsEmpty() ? CurrentPresetName : Title;
    RCaptionItem& item = *PresetsItem->Item;
    item.content = Caption(shown);
    if (item.button)
        if (auto* button = dynamic_cast<RStatic*>(item.button))
            button->SetContent(item.content);
}

// ---- The kind's preset files

RString RPresetManager::GetKindFolder() const
{
    if (PresetFolder.IsEmpty())
        return RString();
    const RString kind = RFile::CombinePath(PresetFolder, KindName);
    return SubFolder.IsEmpty() ? kind : RFile::CombinePath(kind, SubFolder);
}

void RPresetManager::ListPresets()
{
    Entries.Resize(0);
    PresetTree = std::make_unique<RXmlElement>(RTextRef("Presets"));
    const RString folder = GetKindFolder();
    if (!folder.IsEmpty() && RFile::DirectoryExists(folder)) {
        RFileFilterList filter;
        filter.Add(FileFilter, Extension);
        RStringArray files;
        RFile::GetFileList(false, true, folder, folder, false, files, &filter, nullptr);
        for (int32_t i = 0; i < files.GetCount(); ++i) {
            auto* preset = new RXmlElement(RString::Literal("Preset"), PresetTree.get());
            WriteText(*preset, "name", RFile::GetFileNameWithoutExtension(files[i]));
            WriteText(*preset, "path", RFile::CombinePath(folder, files[i]));
        }
    }
    RSubItemIterator it(PresetTree.get(), "Preset");
    while (it.Next())
        Entries.Add(it.GetCurrent());
    RPresetManagerPayload payload;
    payload.Manager = this;
    ListChangedEvent.ExecuteImmediately(payload);
}

int32_t RPresetManager::FindCurrentEntry() const
{
    for (int32_t i = 0; i < Entries.GetCount(); ++i)
        if (!CurrentPresetPath.IsEmpty() && Entries[i]->GetAttributeText("path") == CurrentPresetPath)
            return i;
    return -1;
}

bool RPresetManager::LoadState(RXmlElement& element)
{
    if (!target || !target->LoadPreset(element))
        return false;
    RPresetLoadedEvent loaded;
    loaded.Target = target;
    PresetLoaded.ExecuteImmediately(loaded);
    return true;
}

bool RPresetManager::LoadEntry(RControl* control, int32_t index)
{
    if (index < 0 || index >= Entries.GetCount())
        return false;
    const RString path = Entries[index]->GetAttributeText("path");
    const RString name = Entries[index]->GetAttributeText("name");
    try {
        RXmlElement element(RTextRef("Preset"));
        element.LoadFromFile(path);
        if (!LoadState(element))
            return false;
    } catch (const RException& e) {
        ErrorDialog(control, e.GetMessage());
        return false;
    }
    CurrentPresetPath = path;
    CurrentPresetName = name;
    CurrentPresetId = RString();
    UpdatePresetsCaption();
    return true;
}

int32_t RPresetManager::CreatePreset(RControl*, const RString& name, int32_t, int32_t select)
{
    const RString folder = GetKindFolder();
    if (!target || folder.IsEmpty())
        return 0;
    RXmlElement element(RTextRef("Preset"));
    RString chosen = name;
    if (!target->AskNewPresetName(element, chosen, true))
        return 0;
    RFile::CreatePath(folder);
    // A name that is taken gets the first free number.
    RString path = RFile::CombinePath(folder, chosen + RString(".") + Extension);
    for (int32_t n = 2; RFile::FileExists(path); ++n)
        path = RFile::CombinePath(folder,
                                  chosen + RString(" ") + RString::FromInteger(n) + RString(".") + Extension);
    element.SaveXMLToFile(path, false);
    if (select) {
        CurrentPresetPath = path;
        CurrentPresetName = RFile::GetFileNameWithoutExtension(RFile::GetFileName(path));
        UpdatePresetsCaption();
    }
    ListPresets();
    return 1;
}

int32_t RPresetManager::ShowPresetsMenu(RControl* control, int32_t)
{
    ListPresets();
    RPopupMenu menu(control, RString("PresetsMenu"));
    for (int32_t i = 0; i < Entries.GetCount(); ++i)
        menu.AddItem(new RMenuItem(Entries[i]->GetAttributeText("name"), -1, i,
                                   i == FindCurrentEntry() ? RMenuItem::kChecked : 0));
    if (Entries.GetCount() > 0)
        menu.AddSeparator();
    const int32_t windowId = Entries.GetCount();
    menu.AddItem(new RMenuItem(RString("Preset window..."), -1, windowId, RMenuItem::kNoCheckBox));
    if (menu.ShowModal() != 1 || !menu.ChosenItem)
        return 0;
    if (menu.ResultId == windowId)
        return 1;
    LoadEntry(control, menu.ResultId);
    return 0;
}

int32_t RPresetManager::OpenPresetWindow(RControl*, int32_t)
{
    return 0;
}

int32_t RPresetManager::StepPreset(RControl* control, int32_t step)
{
    ListPresets();
    if (Entries.GetCount() == 0)
        return 0;
    const int32_t current = FindCurrentEntry();
    const int32_t index = current < 0 ? 0 : std::clamp(current + step, 0, Entries.GetCount() - 1);
    if (index == current)
        return 0;
    return LoadEntry(control, index) ? 1 : 0;
}

int32_t RPresetManager::LoadRandomPreset(RControl* control)
{
    ListPresets();
    if (Entries.GetCount() == 0)
        return 0;
    return LoadEntry(control, int32_t(RRandom48::Next() % uint32_t(Entries.GetCount()))) ? 1 : 0;
}

int32_t RPresetManager::SaveCurrentPreset(RControl* control, int32_t)
{
    if (!target)
        return 0;
    if (CurrentPresetPath.IsEmpty() || !RFile::IsFile(CurrentPresetPath))
        return CreatePreset(control, CurrentPresetName.IsEmpty() ? GenerateRandomName() : CurrentPresetName,
                            0, 1);
    RXmlElement element(RTextRef("Preset"));
    RString name = CurrentPresetName;
    if (!target->AskNewPresetName(element, name, true))
        return 0;
    element.SaveXMLToFile(CurrentPresetPath, false);
    return 1;
}

void RPresetManager::CopyToClipboard()
{
    if (!target)
        return;
    RXmlElement element(RTextRef("Preset"));
    RString name = CurrentPresetName;
    if (target->AskNewPresetName(element, name, true))
        CopyXmlToClipboard(element, false);
}

bool RPresetManager::PasteFromClipboard()
{
    RXmlElement element(RTextRef("Preset"));
    PasteXmlFromClipboard(element);
    return LoadState(element);
}

// ---- The bar's actions

int32_t PresetBarPresets(RPresetManager& manager, RControl* control)
{
    const int32_t chosen = manager.ShowPresetsMenu(control, 0);
    return chosen ? manager.OpenPresetWindow(control, 0) : 0;
}

int32_t PresetBarPrevious(RPresetManager& manager, RControl* control)
{
    return manager.StepPreset(control, -1);
}

int32_t PresetBarNext(RPresetManager& manager, RControl* control)
{
    return manager.StepPreset(control, 1);
}

int32_t PresetBarRandom(RPresetManager& manager, RControl* control)
{
    return manager.LoadRandomPreset(control);
}

int32_t PresetBarSave(RPresetManager& manager, RControl* control)
{
    return manager.SaveCurrentPreset(control, 0);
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
