// The operations behind the preset window's list (loading, stepping, favourites, moving, adding,
// renaming, replacing, deleting and sorting presets) and its folder tree (adding, renaming and
// deleting folders, opening and closing the tree, the authors report). Each works on the
// manager's library in memory, writes it back at once and refreshes the window.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RRandom48.h"
#include "core/RStringArray.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetWindow.h"
#include "gui/window/REdit.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RClipboard.h"
#include "gui/window/RMessageBox.h"
#include "io/RXmlElement.h"
#include "io/RXmlText.h"
#include "plugin/links/RPresetTexts.h"

namespace {

// The length is checked first because the comparison covers just six characters: without it a
// longer name that merely begins the same way, such as "presets", would count as a preset too.
// Letter case does not matter.
bool NamedPreset(const RXmlElement& element)
{
    const RString& name = element.GetName();
    return name.GetLength() == 6 && name.CompareRangeNoCase(0, RString("preset"), 0, 6) == 0;
}

// The longer of the two lengths is compared, so a name that is just the beginning of another does
// not count as equal to it: "Pad" and "Pad 2" are compared over five characters, not three.
int32_t CompareFolded(const RString& a, const RString& b)
{
    return a.CompareRangeNoCase(0, b, 0, std::max(a.GetLength(), b.GetLength()));
}

// A snapshot of the child pointers in sibling order, so that callers can reorder or relink the
// children without walking a chain that changes under them. The elements stay owned by the parent.
std::vector<RXmlElement*> ChildrenOf(const RXmlElement& parent)
{
    std::vector<RXmlElement*> children;
    for (RXmlElement* child = parent.GetFirstChild(); child; child = child->GetNextSibling())
        children.push_back(child);
    return children;
}

// Links the children again in the given order.
void Relink(RXmlElement& parent, const std::vector<RXmlElement*>& children)
{
    // Going through the full list puts the children one behind the other in the vector's order.
    // The vector has to hold the parent's complete set of children, since one left out would end
    // up in front of the others.
    for (RXmlElement* child : children)
        parent.AppendSubItem(child);
}

// The preset's name as the questions show it: line-break tags as line breaks.
RString PlainName(RXmlElement& preset)
{
    RString name = preset.GetAttributeText("name");
    HtmlToPlainText(name);
    return name;
}

// A preset's name as the markup of a question shows it: its text escaped, its line breaks kept.
RString NameMarkup(RXmlElement& preset)
{
    const RString plain = PlainName(preset);
    RString markup;
    int32_t from = 0;
    // The loop runs one step past the last character so that the piece after the last line break
    // is written as well. "A\nB" gives "A" at index 1 and, at index 3, the tag and "B".
    for (int32_t i = 0; i <= plain.GetLength(); ++i) {
        if (i < plain.GetLength() && plain[i] != u'\n')
            continue;
        if (from > 0)
            markup.Append(RTextRef("<br>"));
        // Escaping goes piece by piece, so the line-break tags added between the pieces stay
        // markup while a "<" inside the name shows as text.
        markup.Append(EscapeXmlEntities(RTextRef(plain.Mid(from, i - from))));
        from = i + 1;
    }
    return markup;
}


// Switches one bit of the root's flags and leaves the others alone. Callers set it just before the
// owner fills a preset element and must clear it on the normal path and on the exception path
// alike.
void SetMark(RXmlElement& root, bool on)
{
    root.SetFlags(on ? uint8_t(root.GetFlags() | RXmlElement::kFlagPartialStore)
                     : uint8_t(root.GetFlags() & ~RXmlElement::kFlagPartialStore));
}

}  // namespace

// Only an RException is handled here. With rebuildOnError a half-done change in memory is dropped
// by reading the stored library again, after which element and item pointers obtained earlier must
// not be used. The Ask dialogs return at once, so their callbacks run outside this frame and open
// a Run of their own if they need one.
template <typename Body>
void RPresetWindow::Run(bool rebuildOnError, Body body)
{
    try {
        body();
    } catch (const RException& e) {
        ErrorDialog(this, e.GetMessage());
        if (!rebuildOnError)
            return;
        // The window shows the library as stored.
        manager.ReloadLibrary();
        RebuildFolderTree();
    }
}

// Null both when the tree has no current folder and when its item carries no element, so callers
// need a single check.
RXmlElement* RPresetWindow::SelectedFolderElement() const
{
    RPresetFolderItem* folder = tree->GetCurrentFolder();
    return folder ? folder->Element : nullptr;
}

void RPresetWindow::AskNameAndInfo(const RString& title, const RString& name, const RString& info,
                                   std::function<void(const RString& name, const RString& info)> done)
{
    EditDialogWithInfo(this, title, name, RString("Information"), info, std::move(done));
}

void RPresetWindow::AskText(const RString& title, const RString& text, std::function<void(const RString& text)> done)
{
    EditDialogMultiLine(this, title, text, std::move(done));
}

void RPresetWindow::AskYes(const RString& question, std::function<void()> yes)
{
    // The question is markup (the name it shows in red); the names in it come escaped.
    QuestionDialog(this, MakeMarkupContent(question), true, RString(), [yes = std::move(yes)](bool answer) {
        if (answer)
            yes();
    });
}

// The identifier is worked out against the presets of the library, gathered afresh on each call.
// The preset must therefore be linked into the library and carry its final name before this runs.
void RPresetWindow::RememberCurrentPreset(RXmlElement& preset)
{
    RPresetList all;
    RPresetManager::CollectPresets(manager.GetLibrary(), all, true);
    manager.CurrentPresetId = RPresetManager::GetPresetID(preset, all);
    manager.CurrentPresetName = preset.GetAttributeText("name");
    manager.UpdatePresetButtonCaption();
}

void RPresetWindow::LoadSelectedPreset()
{
    Run(false, [&] {
        RXmlElement* preset = SelectedPreset();
        if (!preset)
            return;
        // Loading comes first: when it throws, the manager keeps its former current preset and
        // button caption. The library itself is not changed here, which is why a failure needs no
        // reload.
        manager.LoadPreset(*preset, this);
        RememberCurrentPreset(*preset);
    });
}

void RPresetWindow::PickRandomPreset()
{
    const int32_t n = list->GetCount();
    if (n == 0)
        return;
    // The unsigned remainder keeps the row between 0 and n - 1. The draw is over the rows the list
    // shows, so a search or the favourites switch narrows it, and the row already current can come
    // up again.
    list->SetCurrent(int32_t(RRandom48::Next() % uint32_t(n)), true);
    LoadSelectedPreset();
}

void RPresetWindow::SelectPreviousPreset()
{
    const int32_t n = list->GetCount();
    if (n == 0)
        return;
    // Adding n before subtracting keeps the dividend from going negative at the top of the list:
    // with 5 rows and row 0 current, (5 + 0 - 1) % 5 gives 4, the last row.
    list->SetCurrent((n + list->GetCurrent() - 1) % n, true);
    LoadSelectedPreset();
}

void RPresetWindow::SelectNextPreset()
{
    const int32_t n = list->GetCount();
    if (n == 0)
        return;
    // The step wraps at the end: with 5 rows, row 4 leads to (4 + 1) % 5 = 0. With no current row
    // (-1) the result is 0 as well, the first row.
    list->SetCurrent((list->GetCurrent() + 1) % n, true);
    LoadSelectedPreset();
}

void RPresetWindow::ToggleFavourite()
{
    Run(true, [&] {
        RXmlElement* preset = SelectedPreset();
        if (!preset)
            return;
        // The presence of the attribute is the mark, whatever its value, and ReplaceSelectedPreset
        // tests it the same way. Unmarking therefore has to remove it; storing 0 would still count
        // as a favourite.
        if (preset->FindAttribute("Favourite"))
            preset->RemoveAttribute("Favourite");
        else
            preset->SetAttribute("Favourite", RVariant()).SetInt8(1);
        manager.SaveLibrary();
        Actualise();
    });
}

void RPresetWindow::MovePresetInFolder(int32_t fromRow, int32_t toRow)
{
    const int32_t last = list->GetCount() - 1;
    // A target row outside the list is pulled to the nearest end. The check for an empty list must
    // come first, because std::clamp is undefined when its upper bound (-1 here) lies below the
    // lower one.
    MovePresetTo(GetRowPreset(fromRow), last >= 0 ? GetRowPreset(std::clamp(toRow, 0, last)) : nullptr);
}

void RPresetWindow::OnRowMoved(const RListBoxMovePayload& payload)
{
    // The rows around the dragged one show where it belongs: before the next row's preset when
    // that lies earlier in the folder, else after the previous row's one.
    RXmlElement* moved = GetRowPreset(payload.target);
    RXmlElement* folder = SelectedFolderElement();
    if (!moved || !folder) {
        // The list has already shown the row in its new position, so a drag that cannot be carried
        // out needs a refresh to put the rows back as the library has them.
        Actualise();
        return;
    }
    const std::vector<RXmlElement*> children = ChildrenOf(*folder);
    // The position among the folder's children. A preset that is not a direct child, as when a
    // search also lists sub-folders, gets the number of children and so ranks behind them.
    auto place = [&](RXmlElement* element) {
        return int32_t(std::find(children.begin(), children.end(), element) - children.begin());
    };
    RXmlElement* next = GetRowPreset(payload.target + 1);
    RXmlElement* previous = GetRowPreset(payload.target - 1);
    // Take a folder A B C D. Dragging D between A and B shows A D B C: the next row B lies earlier
    // than D, so D goes before B. Dragging A behind C shows B C A D: the next row D lies later, so
    // the previous row C is the target and A goes after it. With neither case the target stays
    // null and no preset changes place.
    RXmlElement* target = nullptr;
    if (next && place(next) < place(moved))
        target = next;
    else if (previous && place(previous) > place(moved))
        target = previous;
    MovePresetTo(moved, target);
}

// A null preset or target, or one that is not a direct child of the selected folder, moves
// nothing. The order with folders first is still linked and saved, and the list is refreshed in
// either case.
void RPresetWindow::MovePresetTo(RXmlElement* moved, RXmlElement* target)
{
    Run(true, [&] {
        if (RXmlElement* folder = SelectedFolderElement()) {
            // The rows may be filtered or sorted: the move goes by their presets, never by their
            // numbers. Folders sort before presets.
            std::vector<RXmlElement*> children = ChildrenOf(*folder);
            // The sort is by element name, which puts "Directory" before "preset". It must be
            // stable: presets compare equal among themselves and have to keep the order they have
            // in the folder.
            std::stable_sort(children.begin(), children.end(), [](RXmlElement* a, RXmlElement* b) {
                return CompareFolded(a->GetName(), b->GetName()) < 0;
            });
            const auto from = std::find(children.begin(), children.end(), moved);
            if (target != moved && from != children.end() &&
                std::find(children.begin(), children.end(), target) != children.end()) {
                // The direction has to be settled before the erase, which shifts the later
                // elements and invalidates the iterators; that is also why the target is searched
                // again below. Moving A to C in A B C D: after is true, the erase leaves B C D,
                // and inserting behind C gives B C A D.
                const bool after = from < std::find(children.begin(), children.end(), target);
                children.erase(from);
                const auto at = std::find(children.begin(), children.end(), target);
                children.insert(after ? at + 1 : at, moved);
            }
            Relink(*folder, children);
            manager.SaveLibrary();
        }
        Actualise();
    });
}

void RPresetWindow::AddPreset()
{
    RXmlElement* selected = SelectedPreset();
    if (!SelectedFolderElement() || !manager.GetTarget())
        return;
    const RString proposed =
        ProposedPresetName(list->GetCount(), selected ? selected->GetAttributeText("name") : RString());
    // The name first; the preset is made once it is given (an empty name asks again).
    AskNameAndInfo(RString("Enter the name of the new preset"), proposed, RString(),
                   [this](const RString& name, const RString& info) {
                       // The dialog has returned by now, so calling AddPreset again opens a new
                       // one with a freshly proposed name. An information text typed along with
                       // the empty name is not carried over.
                       if (name.IsEmpty()) {
                           AddPreset();
                           return;
                       }
                       StoreNewPreset(name, info);
                   });
}

// The second half of AddPreset. It runs after the dialog, so the folder and the owner are fetched
// again instead of being carried over from the time of the question.
void RPresetWindow::StoreNewPreset(const RString& name, const RString& info)
{
    Run(true, [&] {
        RXmlElement* folder = SelectedFolderElement();
        RPresetable* owner = manager.GetTarget();
        if (!folder || !owner)
            return;
        // The constructor links the new element into the folder at once. Each way out that does
        // not keep the preset, a refusal by the owner or an exception, must therefore unlink it,
        // or an unfinished preset would stay in the library.
        auto* preset = new RXmlElement(RTextRef("preset"), folder);
        RXmlElement& root = manager.GetLibrary();
        SetMark(root, true);
        RString stored = name;
        bool kept = false;
        try {
            kept = owner->AskNewPresetName(*preset, stored, true);
        } catch (...) {
            SetMark(root, false);
            folder->UnlinkSubItem(preset, false);
            throw;
        }
        SetMark(root, false);
        if (!kept) {
            folder->UnlinkSubItem(preset, false);
            return;
        }
        // The name and information are set after the owner has filled the element, so the entered
        // texts stand even if the owner wrote attributes of the same names.
        preset->SetAttribute("name", RVariant()).SetString(name);
        preset->SetAttribute("info", RVariant()).SetString(info);
        manager.SaveLibrary();
        RememberCurrentPreset(*preset);
        // Ending the window comes last: if saving or remembering the preset throws an RException,
        // the failure frame reports it and the window stays open on the reloaded library.
        EndModal(2);
    });
}

// Runs without a dialog. The owner fills the element first, then the manager's random name is put
// on it; no information text is set here. A refusal or an exception takes the new element out of
// the folder again.
void RPresetWindow::AddPresetWithRandomName()
{
    Run(true, [&] {
        RXmlElement* folder = SelectedFolderElement();
        RPresetable* owner = manager.GetTarget();
        if (!folder || !owner)
            return;
        auto* preset = new RXmlElement(RTextRef("preset"), folder);
        RString name;
        bool stored = false;
        try {
            stored = owner->AskNewPresetName(*preset, name, true);
        } catch (...) {
            folder->UnlinkSubItem(preset, false);
            throw;
        }
        if (!stored) {
            folder->UnlinkSubItem(preset, false);
            return;
        }
        preset->SetAttribute("name", RVariant()).SetString(manager.RandomPresetName());
        manager.SaveLibrary();
        RememberCurrentPreset(*preset);
        EndModal(2);
    });
}

void RPresetWindow::RenamePreset()
{
    Run(true, [&] {
        RXmlElement* preset = SelectedPreset();
        if (!preset)
            return;
        AskNameAndInfo(RString("Rename preset"), preset->GetAttributeText("name"), preset->GetAttributeText("info"),
                       [this](const RString& name, const RString& info) {
                           // The window took no input meanwhile: the selection is the same.
                           Run(true, [&] {
                               RXmlElement* preset = SelectedPreset();
                               if (!preset)
                                   return;
                               preset->SetAttribute("name", RVariant()).SetString(name);
                               // An information emptied in the dialog keeps the stored one.
                               if (!info.IsEmpty())
                                   preset->SetAttribute("info", RVariant()).SetString(info);
                               manager.SaveLibrary();
                               // The refresh follows the save because it can change the name once
                               // more: a name that another preset of the folder already has is
                               // made unique there.
                               Actualise();
                           });
                       });
    });
}

void RPresetWindow::RandomRenamePreset()
{
    Run(true, [&] {
        RXmlElement* preset = SelectedPreset();
        if (!preset)
            return;
        preset->SetAttribute("name", RVariant()).SetString(manager.RandomPresetName());
        manager.SaveLibrary();
        Actualise();
    });
}

// The name appears in the question only for libraries of named presets; otherwise a general
// wording is used. Nothing is changed until the answer, and ReplaceSelectedPreset then reads the
// selection again.
void RPresetWindow::ReplacePreset()
{
    Run(true, [&] {
        RXmlElement* preset = SelectedPreset();
        RPresetable* owner = manager.GetTarget();
        if (!preset || !owner)
            return;
        RString question("Are you sure you want to replace the selected preset?");
        if (NamedPresets) {
            RFormatter text(
                RTextRef("Are you sure you want to replace the selected preset <cred>{0}</cred> ?"));
            text.AddString(NameMarkup(*preset));
            question = text.GetText();
        }
        AskYes(question, [this] { ReplaceSelectedPreset(); });
    });
}

void RPresetWindow::ReplaceSelectedPreset()
{
    Run(true, [&] {
        RXmlElement* preset = SelectedPreset();
        RPresetable* owner = manager.GetTarget();
        if (!preset || !owner)
            return;
        // What has to survive is read before Clear empties the element. The element itself is
        // reused, not exchanged for a new one, which is how the preset keeps its place in the
        // folder.
        const bool favourite = preset->FindAttribute("Favourite") != nullptr;
        const RString name = preset->GetAttributeText("name");
        const RString info = preset->GetAttributeText("info");
        preset->Clear();
        RXmlElement& root = manager.GetLibrary();
        SetMark(root, true);
        RString ignored;
        try {
            owner->AskNewPresetName(*preset, ignored, true);
        } catch (...) {
            // The preset has already been emptied in memory at this point, but nothing has been
            // saved. Passing the exception on makes the failure frame reload the stored library,
            // which brings the old contents back.
            SetMark(root, false);
            throw;
        }
        SetMark(root, false);
        if (NamedPresets) {
            preset->SetAttribute("name", RVariant()).SetString(name);
            preset->SetAttribute("info", RVariant()).SetString(info);
        }
        if (favourite)
            preset->SetAttribute("Favourite", RVariant()).SetInt8(1);
        manager.SaveLibrary();
        RememberCurrentPreset(*preset);
        EndModal(2);
    });
}

void RPresetWindow::DeletePreset()
{
    Run(true, [&] {
        RXmlElement* preset = SelectedPreset();
        if (!SelectedFolderElement() || !preset)
            return;
        RString question("Are you sure you want to delete the selected preset?");
        if (NamedPresets) {
            RFormatter text(
                RTextRef("Are you sure you want to delete the selected preset <cred>{0}</cred> ?"));
            text.AddString(NameMarkup(*preset));
            question = text.GetText();
        }
        AskYes(question, [this] {
            Run(true, [&] {
                RXmlElement* preset = SelectedPreset();
                if (!preset)
                    return;
                // Unlinking from the parent also frees the preset, so it must not be touched
                // afterwards. An element without a parent has nobody to free it and is deleted
                // directly.
                if (RXmlElement* parent = preset->GetParent())
                    parent->UnlinkSubItem(preset, false);
                else
                    delete preset;
                manager.SaveLibrary();
                // The row still points at the freed preset until the refresh rebuilds the list.
                Actualise();
            });
        });
    });
}

void RPresetWindow::SortFolderPresets()
{
    Run(true, [&] {
        RXmlElement* folder = SelectedFolderElement();
        if (!folder)
            return;
        std::vector<RXmlElement*> children = ChildrenOf(*folder);
        std::vector<RString> names;
        for (RXmlElement* child : children)
            names.push_back(child->GetAttributeText("name"));
        // Positions are sorted instead of the elements, so the names are read once and stay
        // matched to their children. The names "b", "A", "a" give the order 1, 2, 0: "A" and "a"
        // compare equal and the stable sort keeps them as they stood.
        std::vector<size_t> order(children.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return CompareFolded(names[a], names[b]) < 0; });
        std::vector<RXmlElement*> sorted;
        for (size_t i : order)
            sorted.push_back(children[i]);
        Relink(*folder, sorted);
        manager.SaveLibrary();
        Actualise();
    });
}

void RPresetWindow::EditPresetInfo()
{
    Run(true, [&] {
        RXmlElement* preset = SelectedPreset();
        if (!preset)
            return;
        AskText(RString("Edit preset information"), preset->GetAttributeText("info"), [this](const RString& info) {
            Run(true, [&] {
                if (RXmlElement* preset = SelectedPreset()) {
                    // An empty text is stored as it is, unlike in RenamePreset, so this is the way
                    // to clear a preset's information.
                    preset->SetAttribute("info", RVariant()).SetString(info);
                    manager.SaveLibrary();
                    Actualise();
                }
            });
        });
    });
}

void RPresetWindow::ClearSearch()
{
    // The search field exists only in libraries of named presets. Without it the call comes down
    // to a plain refresh.
    if (SearchField)
        SearchField->SetText(RString());
    Actualise();
}

void RPresetWindow::SubmitPreset()
{
    Run(true, [&] {
        if (SelectedPreset())
            RebuildFolderTree();
    });
}

void RPresetWindow::DownloadPresets()
{
    Run(true, [&] { RebuildFolderTree(); });
}

// ---- The folder tree

void RPresetWindow::AskLine(const RString& title, const RString& text, std::function<void(const RString& text)> done)
{
    EditDialog(this, title, text, std::move(done));
}

void RPresetWindow::AddFolder()
{
    RPresetFolderItem* parent = tree->GetCurrentFolder();
    if (!parent || !parent->Element)
        return;
    AskLine(RString("Enter the name of the new folder"), RString("New folder "), [this](const RString& name) {
        AddFolderNamed(name);
    });
}

void RPresetWindow::AddFolderNamed(const RString& name)
{
    RPresetFolderItem* parent = tree->GetCurrentFolder();
    if (!parent || !parent->Element)
        return;
    Run(true, [&] {
        // The library element and the tree item are made as a pair: the element is linked into the
        // parent folder's element by its constructor, the item is added to the parent item and
        // points at the element. A failure later on is repaired by rebuilding the tree from the
        // stored library.
        auto* element = new RXmlElement(RTextRef("Directory"), parent->Element);
        element->SetAttribute("Name", RVariant()).SetString(name);
        auto* item = new RPresetFolderItem(name);
        item->Flags = RTreeItem::kNewItemFlags;
        // The caption starts out empty; the refresh at the end writes it together with the preset
        // count.
        item->Content = RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
        item->Element = element;
        parent->AddChild(item);
        manager.SaveLibrary();
        // The new folder is made current before the refresh, which works on the tree's current
        // folder and so shows the new one.
        tree->SetCurrentItem(item);
        tree->EnsureVisible(item);
        tree->Actualise();
        Actualise();
    });
}

// A result other than null has both a Parent and an Element, and DeleteSelectedFolder and
// RenameFolder use them without further checks. Loosening the conditions here would break that.
RPresetFolderItem* RPresetWindow::SelectedSubFolder() const
{
    RPresetFolderItem* item = tree->GetCurrentFolder();
    return item && item != rootItem && item->Parent && item->Element ? item : nullptr;
}

void RPresetWindow::RenameFolder()
{
    RPresetFolderItem* item = SelectedSubFolder();
    if (!item)
        return;
    AskLine(RString("Enter the new name of the folder"), item->Name, [this](const RString& name) {
        Run(true, [&] {
            RPresetFolderItem* item = SelectedSubFolder();
            if (!item)
                return;
            // The name is kept twice, in the library element and in the tree item. Both have to
            // change together, since the item's copy is what the rename dialog offers and the
            // delete question shows.
            item->Element->SetAttribute("Name", RVariant()).SetString(name);
            item->Name = name;
            manager.SaveLibrary();
            tree->Actualise();
            Actualise();
        });
    });
}

void RPresetWindow::DeleteFolder()
{
    RPresetFolderItem* item = SelectedSubFolder();
    if (!item)
        return;
    Run(true, [&] {
        RFormatter question(RTextRef("Are you sure you want to delete the selected folder <cred>{0}</cred> "
                                     "including all its presets and sub-folders?"));
        question.AddString(EscapeXmlEntities(RTextRef(item->Name)));
        AskYes(question.GetText(), [this] { DeleteSelectedFolder(); });
    });
}

void RPresetWindow::DeleteSelectedFolder()
{
    RPresetFolderItem* item = SelectedSubFolder();
    if (!item)
        return;
    Run(true, [&] {
        // The parent and the element are taken from the item now, because the item is deleted
        // further down while its parent is still needed for the new selection.
        RTreeItem* parent = item->Parent;
        RXmlElement* element = item->Element;
        if (RXmlElement* owner = element->GetParent())
            owner->UnlinkSubItem(element, false);
        else
            delete element;
        // The list's rows may show presets of the deleted folder until the refresh below.
        list->SetCurrent(-1, false);
        // The item has to leave both structures that refer to it before it is deleted: the
        // parent's Children and the chain of siblings. With X, item, Y in a row, X then points on
        // to Y and Y back to X. The item must be in Children, as erasing the end iterator is
        // undefined.
        auto& siblings = parent->Children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), item));
        if (item->PreviousSibling)
            item->PreviousSibling->NextSibling = item->NextSibling;
        if (item->NextSibling)
            item->NextSibling->PreviousSibling = item->PreviousSibling;
        delete item;
        tree->SetCurrentItem(parent);
        // The tree is brought up to date before the save: if the save throws, the message appears
        // first and the tree is rebuilt from the stored library only after that.
        tree->BuildRows();
        manager.SaveLibrary();
        tree->EnsureVisible(parent);
        tree->Actualise();
        Actualise();
    });
}

void RPresetWindow::OpenAllFolders()
{
    tree->SetSubtreeExpanded(rootItem, true);
    if (rootItem) {
        rootItem->SetOpen(true);
        // The items above the root item are opened too, since a closed one would hide the whole
        // expanded tree.
        for (RTreeItem* a = rootItem->Parent; a; a = a->Parent)
            a->SetOpen(true);
    }
    tree->Actualise();
}

void RPresetWindow::CloseAllFolders()
{
    RTreeItem* top = rootItem ? rootItem : tree->GetRoot();
    if (!top)
        return;
    // Closing the direct children is enough to hide what lies below them. The top item and the
    // items above it are then opened, so the first level stays in view even if one of them was
    // closed before.
    for (RTreeItem* child : top->Children)
        child->SetOpen(false);
    for (RTreeItem* a = top; a; a = a->Parent)
        a->SetOpen(true);
    tree->Actualise();
}

void RPresetWindow::ApplyAutoOpen()
{
    Actualise();  // the refresh copies the switch into the tree's option
}

RString RPresetWindow::AuthorsReport(RXmlElement& folder)
{
    struct Author {
        RString name;
        int32_t count;
    };
    std::vector<Author> authors;
    std::unordered_map<std::u16string, size_t> byKey;
    int32_t total = 0, undefined = 0;
    static const RString kMarker("Author: ");
    RXmlTreeIterator walk;
    walk.Start(&folder);
    while (walk.Next()) {
        RXmlElement& preset = *walk.GetCurrent();
        if (!NamedPreset(preset))
            continue;
        ++total;
        const RString info = preset.GetAttributeText("info");
        // A preset without the marker counts as undefined. One whose marker is followed by nothing
        // is still counted as an author, with an empty name.
        const int32_t at = info.FindNoCase(RTextRef(kMarker));
        if (at < 0) {
            ++undefined;
            continue;
        }
        // The name runs from behind the marker to the next line break, or to the end of the text
        // without one: "Warm pad\nAuthor: Ann\nTwo layers" gives "Ann". Spaces are not trimmed, so
        // "Ann" and "Ann " are two authors.
        RString name = info.Mid(at + kMarker.GetLength(), info.GetLength());
        const int32_t end = name.FindChar(u'\n');
        if (end >= 0)
            name = name.Left(end);
        std::u16string key(name.GetText16(), size_t(name.GetLength()));
        for (char16_t& c : key)
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
        // The map leads from the folded name to an index in authors; the size before the push is
        // the index a new entry will get. For "Ann", "Bob", "ANN" the third finds index 0, giving
        // "Ann: 2" and "Bob: 1".
        const auto [found, added] = byKey.emplace(key, authors.size());
        if (added)
            authors.push_back({name, 1});
        else
            ++authors[found->second].count;
    }
    RStringArray lines;
    for (const Author& author : authors) {
        RFormatter line(RTextRef("{0}: {1}"));
        line.AddString(author.name).AddInteger(author.count);
        lines.Append(line.GetText());
    }
    // Whole lines are sorted, so the order follows the names and not the counts. The total in the
    // heading equals the undefined presets plus the sum of the authors' counts.
    lines.SortNoCase();
    RFormatter head(RTextRef("Total: {0}\nUndefined: {1}\n\n"));
    head.AddInteger(total).AddInteger(undefined);
    RString text = head.GetText();
    for (int32_t i = 0; i < lines.GetCount(); ++i) {
        if (i > 0)
            text += RString("\n");
        text += lines[i];
    }
    return text;
}

void RPresetWindow::ReportAuthors()
{
    RXmlElement* folder = SelectedFolderElement();
    if (!folder)
        return;
    // The report just reads the library, so a failure shows its message without a reload. The text
    // is copied before the dialog opens, so it is already on the clipboard while the user reads
    // it.
    Run(false, [&] {
        const RString report = AuthorsReport(*folder);
        CopyTextToClipboard(report);
        InformationDialog(this, RContentRef::MakeText(report, RControlContent::kValueTextOptions),
                          RString("Authors"));
    });
}
