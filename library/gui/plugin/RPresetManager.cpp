/*
 * Connects a preset target with its library, the caption buttons, the preset menu and the
 * clipboard. SetTarget comes first, since loading and storing do nothing without a target.
 * Stepping and random choice refresh the list, collect it into Entries, pass one element to
 * LoadPreset and record it as current. Storing runs the other way: the target fills an element and
 * the library is saved. The button handlers for these actions show an RException over the clicked
 * control, while the clipboard functions run guarded and report success as a bool.
 */
#include "gui/plugin/RPresetManager.h"

#include <algorithm>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RRandom48.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/RClipboard.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RStatic.h"
#include "io/RMemoryStream.h"

// Read when a folder tree or a button bar is built, so a later change does not alter the ones that
// already exist.
bool PresetToolsEnabled = false;

namespace {

bool SameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// Runs a bar operation; an RException shows its message over the clicked control.
template <typename Body>
void ShowingErrors(RControl* control, Body body)
{
    // Catches RException alone; an exception of another type passes through to the caller.
    try {
        body();
    } catch (const RException& e) {
        ErrorDialog(control, e.GetMessage());
    }
}

}  // namespace

// The target and view are replaced on each call, but the list and the open window survive when the
// kind and library file stay the same, ignoring case. Instances that share a library can thus take
// turns without a reload.
void RPresetManager::SetTarget(RPresetable* newTarget, const char* kindName, RControl* newView,
                               const RString& libraryFile)
{
    target = newTarget;
    view = newView;
    const RString kind = RString::ConstructFromCString(kindName ? kindName : "");
    if (SameNoCase(kind, KindName) && SameNoCase(libraryFile, LibraryFile))
        return;
    KindName = kind;
    LibraryFile = libraryFile;
    // The window closes before the list and tree are dropped, so it is not left open over folders
    // and presets that are gone.
    ClosePresetWindow();
    DropPresetList();
}

void RPresetManager::TellListChanged()
{
    RPresetManagerPayload payload;
    payload.Manager = this;
    ListChangedEvent.ExecuteImmediately(payload);
}

void RPresetManager::DropPresetList()
{
    // Noted before anything is cleared, so that listeners are told only when there was a list to
    // lose. Dropping an empty manager twice stays silent.
    const bool hadList = Entries.GetCount() > 0 || PresetTree;
    Entries.Resize(0);
    PresetTree.reset();
    StampSize = -1;
    if (hadList)
        TellListChanged();
}

// Registers a function that makes a fresh manager on each call; the caller owns the result through
// the unique_ptr.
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

// Lets the manager forget its pointers to the bar before the button is gone. The payload's Manager
// is null when the manager was destroyed first.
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
    // An item that already has content keeps it. The "Presets" button relies on this, as its
    // caption is set before it gets here.
    if (!item->content)
        item->content = RContentRef::FromIcon(icon);
    item->order = order;
    item->helpText = RString(help);
    // The manager keeps a plain pointer, taken before the move because the item is null
    // afterwards. The panel owns the item from then on.
    BarButtons.push_back(item.get());
    return panel->AddCaptionItem(std::move(item));
}

// Builds the bar from left to right with rising order numbers, 156 to 161, leaving out the groups
// that are not asked for. The returned button belongs to the panel, and PresetsButton becomes null
// again when it is destroyed.
RPresetsCaptionButton* RPresetManager::CreatePresetButtons(RControl* panel, int32_t showPresetName,
                                                           bool withRandom, bool withSteps, bool withMenu)
{
    ShowPresetName = showPresetName > 0;
    ShowMenuOnClick = withMenu;
    auto presets = std::make_unique<RPresetsCaptionButton>(this);
    RPresetsCaptionButton* button = presets.get();
    if (ShowPresetName) {
        button->maximalWidth = 320;
        button->layoutRatioX = 100;
    }
    button->DestroyedEvent.Connect(this, &RPresetManager::OnPresetsButtonDestroyed);
    button->action.Connect(this, &RPresetManager::OnPresetsClick);
    // Must be set before the caption update, which returns at once without a button. The update
    // then fills the content that AddBarButton leaves in place.
    PresetsButton = button;
    UpdatePresetButtonCaption();
    AddBarButton(panel, std::move(presets), "Presets", kIconPresets, 156, kPresetsHelp);
    // Follows the rightmost button made so far, so that the end mark lands on the right one: with
    // steps but no random button it is "Next", with neither it is "Presets" itself.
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
    // Saving and creating need the preset tools, and also the step buttons and a visible preset
    // name.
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

// These two form a bar group of their own, with the end mark on "Paste". Both have order 165, so
// the number does not tell them apart.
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
        // Until a preset has become current the button shows the title in place of a name.
        named.SetText(CurrentPresetName.IsEmpty() ? Title : CurrentPresetName);
        named.imagePosition = RControlContent::kImageLeft;
    }
    // The item keeps the content for a control made later, and a control that already exists gets
    // it directly. The cast gives null while there is no control, so this also works before the
    // button is on a panel.
    PresetsButton->content = content;
    if (auto* shown = dynamic_cast<RStatic*>(PresetsButton->button))
        shown->SetContent(content);
}

void RPresetManager::OnPresetsClick(const RControlPayload& payload)
{
    if (!IsActive())
        return;
    ShowingErrors(payload.control, [&] {
        // Ctrl is tested first and so loads a random preset even where a click would otherwise
        // open the menu.
        if (payload.control && (payload.control->GetMouseKeyState() & kKeyCtrl))
            LoadRandomPreset(payload.control);
        else if (!ShowMenuOnClick)
            OpenPresetWindow(payload.control, 0);
        else
            ShowPresetMenu(payload.control);  // its "Presets" opens the window
    });
}

void RPresetManager::OnPreviousClick(const RControlPayload& payload)
{
    ShowingErrors(payload.control, [&] { StepPreset(payload.control, -1); });
}

void RPresetManager::OnNextClick(const RControlPayload& payload)
{
    ShowingErrors(payload.control, [&] { StepPreset(payload.control, 1); });
}

void RPresetManager::OnRandomClick(const RControlPayload& payload)
{
    ShowingErrors(payload.control, [&] { LoadRandomPreset(payload.control); });
}

void RPresetManager::OnSaveClick(const RControlPayload& payload)
{
    ShowingErrors(payload.control, [&] { SavePreset(payload.control); });
}

void RPresetManager::OnCreateClick(const RControlPayload& payload)
{
    // Needs no ShowingErrors, because PresetBarCreate catches RException and shows the message
    // itself.
    PresetBarCreate(*this, payload.control);
}

void RPresetManager::OnPresetsButtonDestroyed(const RPresetManagerPayload&)
{
    // The list of bar items is cleared together with the button, so no pointer into a bar that is
    // going away is kept.
    PresetsButton = nullptr;
    BarButtons.clear();
}

// ---- Applying, stepping and storing presets

bool RPresetManager::LoadPreset(RXmlElement& preset, RControl* window)
{
    // Loads one preset into the target without making it the current one; callers that want that
    // call MakeCurrent afterwards. False means there was nothing to load into or the target
    // refused.
    if (!IsActive() || !target)
        return false;
    // A compressed preset is unpacked into a temporary tree, and the target gets that in place of
    // the library's element. It is declared out here because handed points into it until the
    // target has finished.
    std::unique_ptr<RXmlElement> unpacked;
    RXmlElement* handed = &preset;
    if (preset.FindAttribute("compressed")) {
        unpacked = std::make_unique<RXmlElement>();
        ReadPresetContent(preset, *unpacked);
        CopySharedAttributes(preset, *unpacked);
        handed = unpacked.get();
    }
    // Refused before the owner sees any of it, as a preset that cannot be read is.
    VerifyPresetNumbers(*handed);
    // The flag goes on the root of the tree the element belongs to, which for an uncompressed
    // preset need not be the preset itself. It is therefore taken off again below, on success and
    // on refusal alike.
    RXmlElement& root = *handed->GetRoot();
    const uint8_t flags = root.GetFlags();
    root.SetFlags(uint8_t(flags | RXmlElement::kFlagPartialStore));
    bool loaded = false;
    // An RException from the target counts as a refusal. One raised earlier, while unpacking or
    // checking numbers, goes on to the caller.
    try {
        loaded = target->LoadPreset(*handed);
    } catch (const RException&) {
        loaded = false;
    }
    root.SetFlags(uint8_t(root.GetFlags() & ~RXmlElement::kFlagPartialStore));
    (void)window;
    if (!loaded)
        return false;
    // Listeners hear of the new preset before the view is measured, so changes they make to it are
    // part of the new layout.
    RPresetLoadedEvent event;
    event.Target = target;
    PresetLoaded.ExecuteImmediately(event);
    if (view) {
        view->ComputeMinimalSize();
        view->Relayout();
    }
    return true;
}

void RPresetManager::CollectEntries()
{
    Entries.Resize(0);
    CollectPresets(GetLibrary(), Entries, true);
}

// The id is worked out against Entries, so the list must have been collected, and the preset must
// come from it, before this is called.
void RPresetManager::MakeCurrent(RXmlElement& preset)
{
    CurrentPresetId = GetPresetID(preset, Entries);
    CurrentPresetName = preset.GetAttributeText("name");
}

bool RPresetManager::StepPreset(RControl* window, int32_t step)
{
    if (!IsActive())
        return false;
    // The order matters: the library is refreshed first, then collected, and only then is the
    // current preset looked up by its id. An index kept from an earlier call could point at
    // another preset.
    UpdatePresetList();
    CollectEntries();
    const int32_t count = Entries.GetCount();
    if (count == 0)
        return false;
    const int32_t current = FindPresetIndex(GetLibrary(), Entries, CurrentPresetId);
    // Steps wrap around at both ends. With 5 presets, going back from 0 gives -1, plus 500 is 499,
    // and 499 % 5 is 4, the last one; going on from 4 gives 5 % 5, the first. The 64-bit sum keeps
    // the addition from overflowing.
    int64_t n = int64_t(current) + step;
    if (n < 0) {
        n += int64_t(100) * count;
        if (n <= 0)
            n = 0;
    }
    RXmlElement& preset = *Entries[int32_t(n % count)];
    // The result is not tested: a preset the target refuses still becomes current, so the next
    // step moves past it and does not try it again.
    LoadPreset(preset, window);
    MakeCurrent(preset);
    UpdatePresetButtonCaption();
    ClosePresetWindow();
    return true;
}

bool RPresetManager::LoadRandomPreset(RControl* window)
{
    if (!IsActive())
        return false;
    UpdatePresetList();
    CollectEntries();
    const int32_t count = Entries.GetCount();
    if (count == 0)
        return false;
    int32_t position = 0;
    // Draws again while the choice equals the current preset, at most ten times. The limit ends
    // the loop when the library holds a single preset, which is then simply loaded again.
    for (int32_t draw = 0; draw < 10; ++draw) {
        position = int32_t(RRandom48::Next() % uint32_t(count));
        if (!SameNoCase(GetPresetID(*Entries[position], Entries), CurrentPresetId))
            break;
    }
    RXmlElement& preset = *Entries[position];
    LoadPreset(preset, window);
    MakeCurrent(preset);
    UpdatePresetButtonCaption();
    // Sent after the current preset and the caption are updated, so listeners already find the new
    // preset in the manager.
    RPresetManagerPayload payload;
    payload.Manager = this;
    RandomPresetLoaded.ExecuteImmediately(payload);
    ClosePresetWindow();
    return true;
}

void RPresetManager::AddPreset(RControl* window, const RString& proposedName)
{
    if (!IsActive() || !target)
        return;
    // The name dialog of new presets: a name and an information text; the preset is made once
    // they are given (an empty name asks again).
    EditDialogWithInfo(window, RString("Enter the name of the new preset"), ProposedPresetName(0, proposedName),
                       RString("Information"), RString(), [this, window](const RString& name, const RString& info) {
                           // An empty name opens the dialog once more. The callback holds the
                           // manager and the window as plain pointers, so both must still exist
                           // when the dialog answers.
                           if (name.IsEmpty()) {
                               AddPreset(window, name);
                               return;
                           }
                           // The callback needs its own error display, since the answer is handled
                           // in the callback and not in the click that opened the dialog.
                           ShowingErrors(window, [&] { StoreNewPreset(name, info); });
                       });
}

void RPresetManager::StoreNewPreset(const RString& name, const RString& info)
{
    // Tested again because the target may have changed between opening the dialog and its answer.
    if (!IsActive() || !target)
        return;
    UpdatePresetList();
    auto* preset = new RXmlElement(RTextRef("preset"), &GetLibrary());
    // The target works on a copy of the name; the preset is stored under the name the user
    // entered.
    RString stored = name;
    if (!target->AskNewPresetName(*preset, stored, true))
        return;
    // Written after the target has filled the element, so the entered name and information replace
    // values the target may have set.
    preset->SetAttribute("name", RVariant()).SetString(name);
    preset->SetAttribute("info", RVariant()).SetString(info);
    SaveLibrary();
}

bool RPresetManager::SavePreset(RControl*)
{
    if (!IsActive() || !target)
        return false;
    UpdatePresetList();
    RPresetList list;
    // Collected into a list of its own, which leaves Entries as the last step or random choice
    // made it.
    CollectPresets(GetLibrary(), list, false);
    if (list.GetCount() == 0)
        return false;
    const int32_t index = FindPresetIndex(GetLibrary(), list, CurrentPresetId);
    // An RException here becomes the message over the "Save" button, through ShowingErrors.
    if (index < 0)
        throw RException("No preset is selected.");
    RXmlElement& preset = *list[index];
    // The preset is emptied and filled again in place, so it keeps its position in the library.
    // The first child is fetched anew each time because unlinking changes the chain.
    while (RXmlElement* child = preset.GetFirstChild())
        preset.UnlinkSubItem(child, false);
    preset.SetValue(RVariant());
    preset.GetValue().SetString(RString());
    // The new content is written unpacked; with the old mark left on, LoadPreset would try to
    // unpack it.
    preset.RemoveAttribute("compressed");
    RString name;
    target->AskNewPresetName(preset, name, true);
    SaveLibrary();
    return true;
}

// Stores without asking the user, under the given name. That name is also what comes back when
// there is no target or the target declines, so the result does not show whether a preset was
// stored.
RString RPresetManager::CreatePreset(RControl*, const RString& name)
{
    if (!IsActive() || !target)
        return name;
    UpdatePresetList();
    auto* preset = new RXmlElement(RTextRef("preset"), &GetLibrary());
    RString chosen = name;
    if (target->AskNewPresetName(*preset, chosen, true)) {
        preset->SetAttribute("name", RVariant()).SetString(name);
        SaveLibrary();
    }
    return name;
}

bool RPresetManager::ClipboardCopy(RControl* window)
{
    if (!IsActive() || !target)
        return false;
    bool copied = false;
    RunGuarded("RPresetManager::ClipboardCopy", [&] {
        // The target writes its settings into this element through the same call that fills a new
        // library preset. The element carries the kind's name, as the one for pasting does.
        RXmlElement settings(KindName);
        RString name;
        target->AskNewPresetName(settings, name, true);
        // Holding Alt switches the last argument of the copy off; without a window Alt counts as
        // not pressed.
        const bool alt = window && (window->GetMouseKeyState() & kKeyAlt) != 0;
        CopyXmlToClipboard(settings, !alt);
        copied = true;
    });
    return copied;
}

bool RPresetManager::ClipboardPaste(RControl*)
{
    if (!IsActive() || !target)
        return false;
    bool pasted = false;
    RunGuarded("RPresetManager::ClipboardPaste", [&] {
        // Clipboard text is outside input: anything that is no settings tree raises here and
        // leaves the owner alone.
        RXmlElement settings(KindName);
        PasteXmlFromClipboard(settings, kMaxPresetBytes);
        // An element without children and attributes holds no settings, so the target is not
        // called and the result stays false.
        if (!settings.GetFirstChild() && settings.GetAttributeCount() == 0)
            return;
        VerifyPresetNumbers(settings);
        // The target is called directly, not through LoadPreset, so clipboard settings are not
        // unpacked, and the current preset's name and id stay as they were.
        if (!target->LoadPreset(settings))
            return;
        RPresetLoadedEvent event;
        event.Target = target;
        PresetLoaded.ExecuteImmediately(event);
        if (view) {
            view->ComputeMinimalSize();
            view->Relayout();
        }
        pasted = true;
    });
    return pasted;
}

// ---- Preset menu

void RPresetManager::CollectMenuCaptions(RControl*, std::vector<RContentRef>& captions, int32_t maximum)
{
    for (RXmlElement* child = GetLibrary().GetFirstChild(); child && int32_t(captions.size()) < maximum;
         child = child->GetNextSibling()) {
        // Looks at the library's direct children alone: presets inside folders are not in the
        // menu, and the folders take up no position.
        if (!(child->GetName().GetLength() == 6 &&
              child->GetName().CompareRangeNoCase(0, RString("preset"), 0, 6) == 0))
            continue;
        RString name;
        if (target) {
            // Unpacking is done just for targets that cannot read the name from the packed
            // element, as it would otherwise be repeated for each preset whenever the menu opens.
            if (target->NeedsUnpackedPreset() && child->FindAttribute("compressed")) {
                RXmlElement unpacked;
                ReadPresetContent(*child, unpacked);
                if (!target->ReadName(unpacked, name))
                    name = RString();
            } else if (!target->ReadName(*child, name)) {
                name = RString();
            }
        }
        // A preset without a readable name still gets an entry, with an empty caption. Leaving it
        // out would shift the later ones, and their positions are the menu's command ids.
        captions.push_back(RContentRef::MakeText(name, 24));
    }
}

void RPresetManager::FillPresetMenu(RPopupMenu& menu, RControl* window)
{
    std::vector<RContentRef> captions;
    CollectMenuCaptions(window, captions, kMenuMaximum);
    // The position becomes the item's id, so three presets get 0, 1 and 2, and
    // RunPresetMenuCommand uses that number to find the preset again.
    for (size_t i = 0; i < captions.size(); ++i)
        menu.AddItem(new RMenuItem(captions[i], int32_t(i)));
    menu.AddItem(new RMenuItem(RString("Add"), kIconAdd, kMenuAdd, RMenuItem::kNoCheckBox));
    menu.AddItem(new RMenuItem(RString("Presets"), kIconPresets, kMenuPresets, RMenuItem::kNoCheckBox));
}

// Gives 1 when the caller is to open the preset window and 0 otherwise. A negative command,
// meaning no choice, does nothing.
int32_t RPresetManager::RunPresetMenuCommand(int32_t command, RControl* window)
{
    if (command < 0)
        return 0;
    if (command == kMenuPresets)
        return 1;
    if (command == kMenuAdd) {
        AddPreset(window, RString());
        return 0;
    }
    // A preset of the menu is applied; it does not become the current preset.
    LoadPreset(*GetTopLevelPreset(command), window);
    return 0;
}

void RPresetManager::ShowPresetMenu(RControl* window)
{
    if (!IsActive())
        return;
    // Refreshed before the menu is filled, so that captions and ids describe the library as it is
    // now.
    UpdatePresetList();
    auto* menu = new RPopupMenu(window, RString("PresetsMenu"));
    FillPresetMenu(*menu, window);
    ShowOwnedModal(menu, window, [this, menu, window](int32_t result) {
        // Acts only on a confirmed choice; closing the menu without picking an item changes
        // nothing.
        if (result != 1 || !menu->ChosenItem)
            return;
        ShowingErrors(window, [&] {
            if (RunPresetMenuCommand(menu->ResultId, window) != 0)
                OpenPresetWindow(window, 0);
        });
    });
}

// Returns a value, so it catches the error itself and does not use ShowingErrors. An empty string
// means that the manager is inactive or that the error has been shown.
RString PresetBarCreate(RPresetManager& manager, RControl* control)
{
    if (!manager.IsActive())
        return RString();
    try {
        return manager.CreatePreset(control, manager.RandomPresetName());
    } catch (const RException& e) {
        ErrorDialog(control, e.GetMessage());
        return RString();
    }
}
