#include "gui/plugin/RPresetManager.h"

#include "core/RException.h"
#include "gui/editors/RPresetBarHook.h"
#include "gui/window/RClipboard.h"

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
    // The editors below this folder build their bars through the hook, on managers made here.
    SetPresetBarBuilder([](RPresetManagerInterface& manager, RControl& panel) {
        RPresetManager& presets = static_cast<RPresetManager&>(manager);
        presets.CreatePresetButtons(&panel, 1, true, true);
        presets.CreateClipboardButtons(&panel);
    });
}

int32_t RPresetManager::CreatePreset(RControl*, const RString&, int32_t, int32_t)
{
    return 0;
}

// ---- Preset and clipboard bars

namespace {

constexpr int32_t kIconPresets = 111, kIconLeftTriangle = 9, kIconRightTriangle = 8, kIconRandomize = 112,
                  kIconClipboardCopy = 63, kIconClipboardPaste = 64;

const char* const kPresetsHelp =
    "<name><img icon=presets /> Presets</name> button displays a window where you can load and manage "
    "available "
    "presets. Hold <control>Ctrl</control> when clicking to load a random preset instead.";
const char* const kPreviousHelp =
    "<name><img icon=lefttriangle> Left arrow</name> button loads the previous preset.";
const char* const kNextHelp =
    "<name><img icon=righttriangle> Right arrow</name> button loads the next preset.";
const char* const kRandomHelp = "<name><img icon=randomize> Randomize</name> button loads a random preset.";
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
                                                           bool withRandom, bool withSteps)
{
    ShowPresetName = showPresetName > 0;
    auto presets = std::make_unique<RPresetsCaptionButton>(this);
    RPresetsCaptionButton* button = presets.get();
    if (ShowPresetName) {
        RControlContent& named = button->content.Write();
        named.SetText(CurrentPresetName.IsEmpty() ? Title : CurrentPresetName);
        named.SetIcon(kIconPresets);
        named.imagePosition = RControlContent::kImageLeft;
        button->MaximalWidth = 320;
        button->LayoutRatioX = 100;
    }
    button->DestroyedEvent.Connect(this, &RPresetManager::OnPresetsButtonDestroyed);
    button->action.Connect(this, &RPresetManager::OnPresetsClick);
    AddBarButton(panel, std::move(presets), "Presets", kIconPresets, 156, kPresetsHelp);
    PresetsButton = button;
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

void RPresetManager::OnPresetsClick(const RControlPayload& payload)
{
    if (KindName.IsEmpty() && SubFolder.IsEmpty())
        return;
    if (payload.control && (payload.control->GetMouseKeyState() & kKeyCtrl))
        LoadRandomPreset(payload.control);
    else
        OpenPresetWindow(payload.control, 0);
}

void RPresetManager::OnPresetsButtonDestroyed(const RPresetManagerPayload&)
{
    PresetsButton = nullptr;
    BarButtons.clear();
}

void RPresetManager::OpenPresetWindow(RControl*, int32_t) {}

void RPresetManager::StepPreset(RControl*, int32_t) {}

void RPresetManager::LoadRandomPreset(RControl*) {}

void RPresetManager::ClipboardCopy(RControl*)
{
    if (!target)
        return;
    RXmlElement settings(RString::Literal("Preset"));
    RString name;
    if (target->AskNewPresetName(settings, name, true))
        CopyXmlToClipboard(settings, true);
}

void RPresetManager::ClipboardPaste(RControl* sender)
{
    if (!target)
        return;
    // Clipboard contents are outside input: a failed read or load shows its message and
    // changes nothing more.
    RXmlElement settings(RString::Literal("Preset"));
    try {
        PasteXmlFromClipboard(settings);
        if (settings.GetFirstChild() || settings.GetAttributeCount() > 0) {
            settings.SetFlags(uint8_t(settings.GetFlags() | RXmlElement::kFlagPartialStore));
            target->LoadPreset(settings);
        }
    } catch (const RException& e) {
        ErrorDialog(sender, e.GetMessage());
    }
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
