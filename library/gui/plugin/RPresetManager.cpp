#include "gui/plugin/RPresetManager.h"

#include <algorithm>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RRandom48.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/RClipboard.h"
#include "gui/window/RStatic.h"
#include "io/RFileFilter.h"
#include "io/RXmlAttributes.h"

using namespace RXmlAttributes;

bool PresetToolsEnabled = false;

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

RPresetManager::~RPresetManager()
{
    // The bar may outlive its manager: its "Presets" button then knows no manager.
    if (PresetsButton)
        PresetsButton->Manager = nullptr;
}

// ---- Preset and clipboard bars

namespace {

constexpr int32_t kIconPresets = 111, kIconLeftTriangle = 9, kIconRightTriangle = 8, kIconRandomize = 112,
                  kIconSave = 36, kIconAdd = 12, kIconClipboardCopy = 63, kIconClipboardPaste = 64;

const char* const kPresetsHelp =
    "<name><img icon=presets /> Presets</name> button displays a window where you can load and manage "
    "available "
    "presets. Hold <control>Ctrl</control> when clicking to load a random preset instead.";
const char* const kPreviousHelp =
    "<name><img icon=lefttriangle> Left arrow</name> button loads the previous preset.";
const char* const kNextHelp =
    "<name><img icon=righttriangle> Right arrow</name> button loads the next preset.";
const char* const kRandomHelp = "<name><img icon=randomize> Randomize</name> button loads a random preset.";
const char* const kSaveHelp = "<name><img icon=save> Save</name> button replaces the current preset.";
const char* const kCreateHelp =
    "<name><img icon=add> Create</name> button stores the current settings as a new preset under a "
    "generated name.";
const char* const kCopyHelp =
    "<name><img icon=clipboardcopy> Copy</name> button copies the settings onto the system clipboard.";
const char* const kPasteHelp =
    "<name><img icon=clipboardpaste> Paste</name> button loads the settings from the system clipboard.";

}  // namespace

RPresetsCaptionButton::~RPresetsCaptionButton()
{
    RPresetManagerPayload payload;
    payload.Manager = Manager;
    DestroyedEvent.ExecuteImmediately(payload);
}

RCaptionItem& RPresetManager::AddBarButton(RControl* panel, std::unique_ptr<RCaptionItem> item,
                                           const char* name, int32_t icon, int32_t order, const char* help)
{
    item->name = RString(name);
    if (!item->content)
        item->content = RContentRef::FromIcon(icon);
    item->order = order;
    item->helpText = RString(help);
    BarButtons.push_back(item.get());
    return panel->AddCaptionItem(std::move(item));
}

RPresetsCaptionButton* RPresetManager::CreatePresetButtons(RControl* panel, int32_t showPresetName,
                                                           bool withRandom, bool withSteps, bool withMenu)
{
    ShowPresetName = showPresetName > 0;
    ShowMenuOnClick = withMenu;
    auto presets = std::make_unique<RPresetsCaptionButton>(this);
    RPresetsCaptionButton* button = presets.get();
    if (ShowPresetName) {
        button->MaximalWidth = 320;
        button->LayoutRatioX = 100;
    }
    button->DestroyedEvent.Connect(this, &RPresetManager::OnPresetsButtonDestroyed);
    button->action.Connect(this, &RPresetManager::OnPresetsClick);
    PresetsButton = button;
    UpdatePresetButtonCaption();
    AddBarButton(panel, std::move(presets), "Presets", kIconPresets, 156, kPresetsHelp);
    RCaptionItem* last = button;
    if (withSteps) {
        RCaptionItem& previous = AddBarButton(panel, std::make_unique<RCaptionItem>(), "Previous",
                                              kIconLeftTriangle, 157, kPreviousHelp);
        previous.action.Connect(this, &RPresetManager::OnPreviousClick);
        RCaptionItem& next =
            AddBarButton(panel, std::make_unique<RCaptionItem>(), "Next", kIconRightTriangle, 158, kNextHelp);
        next.action.Connect(this, &RPresetManager::OnNextClick);
        last = &next;
    }
    if (withRandom) {
        RCaptionItem& random =
            AddBarButton(panel, std::make_unique<RCaptionItem>(), "Random", kIconRandomize, 159, kRandomHelp);
        random.action.Connect(this, &RPresetManager::OnRandomClick);
        last = &random;
    }
    if (PresetToolsEnabled && withSteps && ShowPresetName) {
        AddBarButton(panel, std::make_unique<RCaptionItem>(), "Save", kIconSave, 160, kSaveHelp)
            .action.Connect(this, &RPresetManager::OnSaveClick);
        RCaptionItem& create =
            AddBarButton(panel, std::make_unique<RCaptionItem>(), "Create", kIconAdd, 161, kCreateHelp);
        create.action.Connect(this, &RPresetManager::OnCreateClick);
        last = &create;
    }
    last->options |= RCaptionItem::kLastInBar;
    return PresetsButton;
}

void RPresetManager::CreateClipboardButtons(RControl* panel)
{
    RCaptionItem& copy =
        AddBarButton(panel, std::make_unique<RCaptionItem>(), "Copy", kIconClipboardCopy, 165, kCopyHelp);
    copy.action.Connect(this, &RPresetManager::OnCopyClick);
    RCaptionItem& paste =
        AddBarButton(panel, std::make_unique<RCaptionItem>(), "Paste", kIconClipboardPaste, 165, kPasteHelp);
    paste.action.Connect(this, &RPresetManager::OnPasteClick);
    paste.options |= RCaptionItem::kLastInBar;
}

void RPresetManager::UpdatePresetButtonCaption()
{
    if (!PresetsButton)
        return;
    RContentRef content = RContentRef::FromIcon(kIconPresets);
    if (ShowPresetName) {
        RControlContent& named = content.Write();
        named.SetText(CurrentPresetName.IsEmpty() ? Title : CurrentPresetName);
        named.imagePosition = RControlContent::kImageLeft;
    }
    PresetsButton->content = content;
    if (auto* shown = dynamic_cast<RStatic*>(PresetsButton->button))
        shown->SetContent(content);
}

void RPresetManager::OnPresetsClick(const RControlPayload& payload)
{
    if (KindName.IsEmpty() && SubFolder.IsEmpty())
        return;
    if (payload.control && (payload.control->GetMouseKeyState() & kKeyCtrl))
        LoadRandomPreset(payload.control);
    else if (!ShowMenuOnClick || ShowPresetMenu(payload.control) != 0)
        OpenPresetWindow(payload.control, 0);
}

void RPresetManager::OnSaveClick(const RControlPayload& payload)
{
    try {
        SavePreset(payload.control);
    } catch (const RException& e) {
        ErrorDialog(payload.control, e.GetMessage());
    }
}

void RPresetManager::OnCreateClick(const RControlPayload& payload)
{
    PresetBarCreate(*this, payload.control);
}

void RPresetManager::OnPresetsButtonDestroyed(const RPresetManagerPayload&)
{
    PresetsButton = nullptr;
    BarButtons.clear();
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

bool RPresetManager::LoadEntry(RControl* sender, int32_t index)
{
    if (index < 0 || index >= Entries.GetCount())
        return false;
    const RString path = Entries[index]->GetAttributeText("path");
    const RString name = Entries[index]->GetAttributeText("name");
    try {
        RXmlElement element(RTextRef("Preset"));
        element.LoadFromFile(path);
        // A preset leaves what presets exclude untouched (and an envelope rescales its points).
        element.SetFlags(uint8_t(element.GetFlags() | RXmlElement::kFlagPartialStore));
        if (!LoadState(element))
            return false;
    } catch (const RException& e) {
        ErrorDialog(sender, e.GetMessage());
        return false;
    }
    CurrentPresetPath = path;
    CurrentPresetName = name;
    CurrentPresetId = RString();
    UpdatePresetButtonCaption();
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
        UpdatePresetButtonCaption();
    }
    ListPresets();
    return 1;
}

int32_t RPresetManager::ShowPresetMenu(RControl* sender)
{
    ListPresets();
    RPopupMenu menu(sender, RString("PresetsMenu"));
    const int32_t current = FindCurrentEntry();
    for (int32_t i = 0; i < Entries.GetCount(); ++i)
        menu.AddItem(new RMenuItem(Entries[i]->GetAttributeText("name"), -1, i,
                                   i == current ? RMenuItem::kChecked : 0));
    if (Entries.GetCount() > 0)
        menu.AddSeparator();
    const int32_t windowId = Entries.GetCount();
    menu.AddItem(new RMenuItem(RString("Presets"), kIconPresets, windowId, RMenuItem::kNoCheckBox));
    if (menu.ShowModal() != 1 || !menu.ChosenItem)
        return 0;
    if (menu.ResultId == windowId)
        return 1;
    LoadEntry(sender, menu.ResultId);
    return 0;
}

int32_t RPresetManager::OpenPresetWindow(RControl*, int32_t)
{
    return 0;
}

bool RPresetManager::StepPreset(RControl* sender, int32_t step)
{
    ListPresets();
    if (Entries.GetCount() == 0)
        return false;
    const int32_t current = FindCurrentEntry();
    const int32_t index = current < 0 ? 0 : std::clamp(current + step, 0, Entries.GetCount() - 1);
    if (index == current)
        return false;
    return LoadEntry(sender, index);
}

bool RPresetManager::LoadRandomPreset(RControl* sender)
{
    ListPresets();
    if (Entries.GetCount() == 0)
        return false;
    return LoadEntry(sender, int32_t(RRandom48::Next() % uint32_t(Entries.GetCount())));
}

bool RPresetManager::SavePreset(RControl*)
{
    if (!target)
        return false;
    if (CurrentPresetPath.IsEmpty() || !RFile::IsFile(CurrentPresetPath))
        throw RException("No preset is selected.");
    RXmlElement element(RTextRef("Preset"));
    RString name = CurrentPresetName;
    if (!target->AskNewPresetName(element, name, true))
        return false;
    element.SaveXMLToFile(CurrentPresetPath, false);
    return true;
}

bool RPresetManager::ClipboardCopy(RControl*)
{
    if (!target)
        return false;
    RXmlElement settings(RTextRef("Preset"));
    RString name = CurrentPresetName;
    if (!target->AskNewPresetName(settings, name, true))
        return false;
    CopyXmlToClipboard(settings, true);
    return true;
}

bool RPresetManager::ClipboardPaste(RControl* sender)
{
    if (!target)
        return false;
    // Clipboard contents are outside input: a failed read or load shows its message and
    // changes nothing more; an empty clipboard loads nothing.
    try {
        RXmlElement settings(RTextRef("Preset"));
        PasteXmlFromClipboard(settings);
        if (!settings.GetFirstChild() && settings.GetAttributeCount() == 0)
            return false;
        return LoadState(settings);
    } catch (const RException& e) {
        ErrorDialog(sender, e.GetMessage());
        return false;
    }
}

int32_t PresetBarCreate(RPresetManager& manager, RControl* control)
{
    if (!manager.HasPresetSource())
        return 0;
    try {
        return manager.CreatePreset(control, manager.RandomPresetName(), 0, 1);
    } catch (const RException& e) {
        ErrorDialog(control, e.GetMessage());
        return 0;
    }
}
