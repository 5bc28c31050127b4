/*
 * Lets the user browse, load, save and delete preset files, and shows the current preset on a
 * button. A click on the button reaches the plug-in's toggle function, which closes a visible
 * window or builds a new one. Inside the window the folder selection decides which directory the
 * preset list is read from, so folders must be filled before presets. The button handlers take
 * names from the selected rows, pass them to the plug-in and then read the list from disk again.
 * The name arrays mirror the rows, with the folder list shifted by one for its "Root" row.
 */
#include "gui/plugin/product/RProductPresetWindow.h"

#include <algorithm>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "gui/draw/RDrawer.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RButton.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RWindowPainter.h"
#include "io/RFileFilter.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"

namespace {

RContentRef Caption(const char* text)
{
    return RContentRef::MakeText(RString(text), RControlContent::kValueTextOptions);
}

// The preset list: a double click on a row loads that preset.
class RProductPresetList : public RListBox {
public:
    RProductPresetList(RControl* parent, RProductPresetWindow& window)
        : RListBox(parent, RString("Presets")), owner(window)
    {
    }
    bool OnItemDoubleClick(int32_t index) override
    {
        // The row becomes current first, because OnLoad finds its preset through the list's
        // current index. OnLoad also refills this list, so nothing after it may rely on the old
        // row.
        SetCurrent(index, false);
        owner.OnLoad();
        return true;
    }

private:
    RProductPresetWindow& owner;
};

// This must run once for a list before Refill, which casts the list's item array back to the type
// installed here.
RListBoxItemArray* MakeItemList(RListBox& list)
{
    auto* items = new RListBoxItemArray(true);
    list.SetItemList(items, true);
    return items;
}

// Replaces the rows with new ones in the order of the texts. A non-null first caption takes row 0
// and moves texts[i] to row i + 1, which GetSelectedFolder and FillFolderList allow for.
void Refill(RListBox& list, const RStringArray& texts, const char* first)
{
    auto* items = static_cast<RListBoxItemArray*>(list.GetItemList());
    items->Clear();
    if (first)
        items->Append(new RListBoxTextItem(Caption(first)));
    for (int32_t i = 0; i < texts.GetCount(); ++i)
        items->Append(
            new RListBoxTextItem(RContentRef::MakeText(texts[i], RControlContent::kValueTextOptions)));
}

// The length test comes first because the range comparison covers just the length of a; without it
// "Bass" would match "Bass 2".
bool SameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

RString Question(const char* pattern, const RString& name)
{
    RFormatter text{RTextRef(pattern)};
    text.AddString(name);
    return text.GetText();
}

// The button is a child of the list and is placed by the list's own row layout, so it stays with
// the list it acts on.
RButton* AddButton(RControl* list, RSideLayout* row, const char* key, const char* caption)
{
    auto* button = new RButton(list, RString(key), Caption(caption));
    button->Set(RControl::TabStop, false);
    row->AddItem(button);
    return button;
}

}  // namespace

// ---- The plug-in's side

void RAudioPlugin::ToggleProductPresetWindow(RControl* parent, const RString& id)
{
    try {
        if (RControl* open = productPresetWindow) {
            // A window hidden by its Close button still exists but does not count as shown. It is
            // deleted here and a new one opens in the same call.
            const bool shown = open->Size.x > 0 && open->Size.y > 0 && open->IsVisible();
            // The plug-in's pointer is cleared before the window is closed and deleted, so nothing
            // that runs meanwhile can reach a dying window through it.
            productPresetWindow = nullptr;
            open->Close();
            delete open;
            // A visible window is closed and the call ends there, whichever id it was opened for.
            if (shown)
                return;
        }
        auto* window = new RProductPresetWindow(parent, *this, id);
        // The pointer is stored before Show, so if Show raises, the plug-in still owns the window
        // and the next toggle deletes it. If the constructor raises, the pointer stays null.
        productPresetWindow = window;
        window->Show();
    } catch (const RException& failure) {
        ErrorDialog(parent, failure.GetMessage());
    }
}

// ---- RProductPresetWindow

RProductPresetWindow::RProductPresetWindow(RControl* parent, RAudioPlugin& plugin, const RString& presetId)
    : RControl(GetDialogRoot(parent), RString("Presets")), Plugin(plugin), PresetId(presetId)
{
    RString title("Presets");
    if (!PresetId.IsEmpty()) {
        // Capitals are made on a copy for the title alone: id "drums" gives "Presets for DRUMS",
        // while PresetId keeps its spelling for the plug-in calls.
        RString upper = PresetId;
        upper.MakeUpperAscii();
        title = RString("Presets for ") + upper;
    }
    InitDialogWindow(*this, parent, title);
    SetCaption(title, 3);
    MinimalClientSize = {300, 300};
    Set(SaveSubControlState, false);
    // The root folder and the folder setting are read before the lists are built, because the
    // layout and both fill functions depend on them.
    RootFolder = Plugin.GetProductPresetFolder(PresetId, false);
    FoldersShown = Plugin.ProductPresetFoldersEnabled();

    if (FoldersShown) {
        FolderList = new RListBox(this, RString("Folders"));
        MakeItemList(*FolderList);
        FolderList->SetCaption(RString("Folders"), 2);
        FolderList->Set(ShowHelp, false);
        FolderList->OnSelectionChange.Connect(this, &RProductPresetWindow::OnFolderSelection);
        auto* row = new RSideLayout(FolderList, 3);
        NewFolderButton = AddButton(FolderList, row, "New", "New");
        NewFolderButton->clickEvent.Connect(this, &RProductPresetWindow::OnNewFolderClick);
    }

    PresetList = new RProductPresetList(this, *this);
    MakeItemList(*PresetList);
    // The preset list needs its own caption just when it stands beside the folder list; alone, the
    // window title says the same.
    if (FoldersShown)
        PresetList->SetCaption(RString("Presets"), 2);
    PresetList->Set(ShowHelp, false);
    auto* row = new RSideLayout(PresetList, 3);
    LoadButton = AddButton(PresetList, row, "Load", "Load");
    LoadButton->clickEvent.Connect(this, &RProductPresetWindow::OnLoadClick);
    NewPresetButton = AddButton(PresetList, row, "New", "New");
    NewPresetButton->clickEvent.Connect(this, &RProductPresetWindow::OnNewPresetClick);
    ReplaceButton = AddButton(PresetList, row, "Replace", "Replace");
    ReplaceButton->clickEvent.Connect(this, &RProductPresetWindow::OnReplaceClick);
    DeleteButton = AddButton(PresetList, row, "Delete", "Delete");
    DeleteButton->clickEvent.Connect(this, &RProductPresetWindow::OnDeleteClick);

    CloseButton = AddCloseButton();
    if (FoldersShown) {
        auto* stack = new RStackLayout(this, 0);
        stack->AddItem(FolderList);
        stack->AddItem(PresetList);
        // The folders come before the presets, since FillPresetList asks for the selected folder.
        // Both lists already exist here, so a selection event that leads to FillPresetList finds
        // its target.
        FillFolderList();
    } else {
        SetClientControl(PresetList);
    }
    FillPresetList();
}

RProductPresetWindow::~RProductPresetWindow() = default;

RString RProductPresetWindow::GetSelectedFolder() const
{
    if (!FoldersShown || !FolderList)
        return RString();
    const int32_t i = FolderList->GetCurrent();
    // Row 0 is "Root" and, like no selection, gives an empty name. Other rows are shifted by one:
    // row 3 is FolderNames[2].
    return i > 0 && i <= FolderNames.GetCount() ? FolderNames[i - 1] : RString();
}

RString RProductPresetWindow::GetSelectedPreset() const
{
    const int32_t i = PresetList->GetCurrent();
    // The range test also covers an empty list, where FillPresetList still asks for row 0.
    return i >= 0 && i < PresetNames.GetCount() ? PresetNames[i] : RString();
}

// Reads the sub-folders again and selects the one the plug-in names as current, ignoring case.
// When that folder is empty or not in the list, "Root" is selected.
void RProductPresetWindow::FillFolderList()
{
    if (!FolderList)
        return;
    RStringArray found;
    RFile::GetFileList(true, false, RootFolder, RootFolder, false, found, nullptr, nullptr);
    FolderNames.Clear();
    // The other ids' folders lie inside the whole product's root.
    for (int32_t i = 0; i < found.GetCount(); ++i)
        if (!found[i].IsEmpty() && found[i][0] != u'@')
            FolderNames.Append(found[i]);
    Refill(*FolderList, FolderNames, "Root");

    int32_t current = 0;
    const RString folder = Plugin.GetCurrentPresetFolder(PresetId);
    if (!folder.IsEmpty())
        for (int32_t i = 0; i < FolderNames.GetCount(); ++i)
            if (SameNoCase(FolderNames[i], folder)) {
                // The added 1 skips the "Root" row.
                current = i + 1;
                break;
            }
    FolderList->SetCurrent(current, false);
    FolderList->Invalidate();
}

void RProductPresetWindow::FillPresetList()
{
    const RString directory = RFile::CombinePath(RootFolder, GetSelectedFolder());
    RFileFilterList filter;
    filter.Add(RString(), RString("preset"));
    RStringArray found;
    RFile::GetFileList(false, true, directory, directory, false, found, &filter, nullptr);
    PresetNames.Clear();
    // Names are kept without the extension, because the plug-in's load, save and path functions
    // are called with the bare preset name.
    for (int32_t i = 0; i < found.GetCount(); ++i)
        PresetNames.Append(RFile::GetFileNameWithoutExtension(found[i]));
    Refill(*PresetList, PresetNames, nullptr);
    const int32_t current = PresetList->FindItemByText(Plugin.GetCurrentPresetName(PresetId));
    // A negative index, when the current preset is not among the rows, becomes 0, so the first
    // preset is selected. Load, Replace and Delete then act on that row.
    PresetList->SetCurrent(std::max(current, 0), false);
    PresetList->Relayout();
    PresetList->Invalidate();
}

// An RException ends the body but not the caller: the statements after the call still run, which
// is how the lists are refreshed after a failure too. Other exception types pass through.
template <typename Body>
void RProductPresetWindow::ShowingErrors(Body body)
{
    try {
        body();
    } catch (const RException& failure) {
        ErrorDialog(this, failure.GetMessage());
    }
}

void RProductPresetWindow::Confirm(const char* question, const RString& name, std::function<void()> confirmed)
{
    if (name.IsEmpty())
        return;
    // The action is moved into the dialog's callback, so it must own what it needs: the callers
    // capture names by value, not by reference.
    QuestionDialog(this, Question(question, name), [confirmed = std::move(confirmed)](int32_t yes) {
        if (yes)
            confirmed();
    });
}

void RProductPresetWindow::OnNewFolder()
{
    EditDialog(this, RString("Create new preset folder"), RString(), [this](const RString& name) {
        ShowingErrors([&] { Plugin.CreateProductPresetFolder(name, PresetId); });
        // The folders are read again before the presets, because refilling the folder list can
        // change the selection the preset list depends on.
        FillFolderList();
        FillPresetList();
    });
}

void RProductPresetWindow::OnLoad()
{
    // Both names are copied before loading, since the refill below replaces the arrays they come
    // from.
    const RString folder = GetSelectedFolder(), name = GetSelectedPreset();
    if (name.IsEmpty())
        return;
    // A preset that fails to load does not become the current one.
    ShowingErrors([&] { Plugin.LoadProductPreset(folder, name, PresetId); });
    Plugin.InvalidateEditor();
    // After a success the refill selects the loaded preset; after a failure it returns to the one
    // the plug-in still names as current.
    FillPresetList();
}

void RProductPresetWindow::OnNewPreset()
{
    EditDialog(this, RString("Create new preset"), RString(), [this](const RString& name) {
        // The folder is read once and captured by value, so the existence check, the question and
        // the save use the same one.
        const RString folder = GetSelectedFolder();
        auto save = [this, folder, name] {
            ShowingErrors([&] { Plugin.SaveProductPreset(folder, name, PresetId); });
            Plugin.InvalidateEditor();
            FillPresetList();
        };
        // An existing preset of that name is the user's: it is replaced only after Replace's
        // question.
        bool exists = false;
        ShowingErrors([&] { exists = RFile::FileExists(Plugin.GetProductPresetPath(folder, name, PresetId)); });
        if (exists)
            Confirm("Are you sure you want to replace preset '{0}'?", name, save);
        else
            save();
    });
}

void RProductPresetWindow::OnReplace()
{
    // The name is fixed before the question is asked, so the confirmed action uses the name the
    // user saw.
    const RString name = GetSelectedPreset();
    Confirm("Are you sure you want to replace preset '{0}'?", name, [this, name] {
        ShowingErrors([&] { Plugin.SaveProductPreset(GetSelectedFolder(), name, PresetId); });
        Plugin.InvalidateEditor();
        FillPresetList();
    });
}

void RProductPresetWindow::OnDelete()
{
    const RString name = GetSelectedPreset();
    Confirm("Are you sure you want to delete preset '{0}'?", name, [this, name] {
        // The id's current preset keeps its name: the button shows it until another is loaded.
        ShowingErrors([&] { RFile::DeleteFile(Plugin.GetProductPresetPath(GetSelectedFolder(), name, PresetId)); });
        // The deleted preset no longer has a row, so if it was the current one the selection falls
        // back to the first row.
        FillPresetList();
    });
}

// ---- RProductPresetButton

RProductPresetButton::RProductPresetButton(RControl* parent, const RString& name, RAudioPlugin& plugin)
    : RImageButton(parent, name, nullptr), Plugin(plugin)
{
}

void RProductPresetButton::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    RImageButton::LoadTemplate(element, library);
    textStyle.Load(element);
    PresetId = element.GetAttributeText(RAttributeKey("presetid"));
}

void RProductPresetButton::Click(RPoint point)
{
    RImageButton::Click(point);
    const uint8_t keys = GetMouseKeyState();
    if (!PresetId.IsEmpty() && (keys & kKeyAlt) != 0) {
        try {
            Plugin.RandomizePresetId(PresetId, (keys & kKeyCtrl) != 0);
        } catch (const RException& failure) {
            ErrorDialog(this, failure.GetMessage());
        }
        // The click ends here even when randomizing failed, so an Alt-click on an id's button does
        // not open the window.
        return;
    }
    Plugin.ToggleProductPresetWindow(this, PresetId);
}

// For folder "Bass" and preset "Deep" the text is "Bass / Deep", or "Deep" alone in the root. If
// the preset name cannot be read, a folder part already collected is dropped as well.
RString RProductPresetButton::PresetText()
{
    RString text;
    try {
        if (PresetId.IsEmpty() && Plugin.ProductPresetFoldersShown()) {
            text = Plugin.GetCurrentPresetFolder(PresetId);
            if (!text.IsEmpty())
                text.Append(RString(" / "));
        }
        text.Append(Plugin.GetCurrentPresetName(PresetId));
    } catch (const RException&) {
        return RString();  // an id the definition does not declare shows nothing
    }
    if (textStyle.upperCase)
        text.MakeUpperAscii();
    return text;
}

bool RProductPresetButton::PaintBackground()
{
    // Without pictures (the product's own button) the text alone: no value control underneath.
    if (HasPictures())
        RImageButton::PaintBackground();
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    const RString text = PresetText();
    if (!drawer || text.IsEmpty())
        return false;
    // The font is brought to the button's present scale before each drawing, so the text follows
    // the zoom.
    textStyle.UpdateFont(scale);
    const RPoint size = GetPaintSize();
    // The front end's rectangle is the control's own: it adds the control's origin.
    RRect rect{0, 0, size.x - 1, size.y - 1};
    drawer->AlignedTextOut(textStyle.font, rect, text, 25,
                           DimWhenDisabled(*this, textStyle.colour, textStyle.disabledAlpha),
                           DrawingMode::AlphaBlend);
    return false;
}

void CreateProductPresetButton(RProductControlRequest& request)
{
    RProductWindow& window = request.window;
    auto* button = new RProductPresetButton(&window, request.target, window.Plugin);
    request.control = button;
    button->Position = {request.x, request.y};
    // The template is loaded before the size is read below, because loading sets the button's
    // dimensions.
    button->LoadTemplate(request.element, nullptr);
    request.width = button->Size.x;
    request.height = button->Size.y;
    // This points into the button itself, so it is valid just as long as the button exists.
    request.zoom = &button->scale;
    request.takesHelp = false;
}
