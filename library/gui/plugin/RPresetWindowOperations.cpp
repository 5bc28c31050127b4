// The operations behind the preset window's list: loading, stepping, favourites, moving, adding,
// renaming, replacing, deleting and sorting presets. Each works on the manager's library in
// memory, writes it back at once and refreshes the window.

#include <algorithm>
#include <vector>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RRandom48.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetWindow.h"
#include "gui/window/REdit.h"
#include "gui/window/REditDialog.h"
#include "io/RXmlElement.h"

namespace {

bool NamedPreset(const RXmlElement& element)
{
    const RString& name = element.GetName();
    return name.GetLength() == 6 && name.CompareRangeNoCase(0, RString("preset"), 0, 6) == 0;
}

int32_t CompareFolded(const RString& a, const RString& b)
{
    return a.CompareRangeNoCase(0, b, 0, std::max(a.GetLength(), b.GetLength()));
}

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
    for (RXmlElement* child : children)
        parent.AppendSubItem(child);
}

void SetMark(RXmlElement& root, bool on)
{
    root.SetFlags(on ? uint8_t(root.GetFlags() | RXmlElement::kFlagPartialStore)
                     : uint8_t(root.GetFlags() & ~RXmlElement::kFlagPartialStore));
}

}  // namespace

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

RXmlElement* RPresetWindow::SelectedFolderElement() const
{
    RPresetFolderItem* folder = tree->GetCurrentFolder();
    return folder ? folder->Element : nullptr;
}

bool RPresetWindow::AskNameAndInfo(const RString& title, RString& name, RString& info)
{
    return EditDialogWithInfo(this, title, name, RString("Information"), info);
}

bool RPresetWindow::AskText(const RString& title, RString& text)
{
    return EditDialogMultiLine(this, title, text);
}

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
        manager.LoadPreset(*preset, this);
        RememberCurrentPreset(*preset);
    });
}

void RPresetWindow::PickRandomPreset()
{
    const int32_t n = list->GetCount();
    if (n == 0)
        return;
    list->SetCurrent(int32_t(RRandom48::Next() % uint32_t(n)), true);
    LoadSelectedPreset();
}

void RPresetWindow::SelectPreviousPreset()
{
    const int32_t n = list->GetCount();
    if (n == 0)
        return;
    list->SetCurrent((n + list->GetCurrent() - 1) % n, true);
    LoadSelectedPreset();
}

void RPresetWindow::SelectNextPreset()
{
    const int32_t n = list->GetCount();
    if (n == 0)
        return;
    list->SetCurrent((list->GetCurrent() + 1) % n, true);
    LoadSelectedPreset();
}

void RPresetWindow::ToggleFavourite()
{
    Run(true, [&] {
        RXmlElement* preset = SelectedPreset();
        if (!preset)
            return;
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
    Run(true, [&] {
        if (RXmlElement* folder = SelectedFolderElement()) {
            // Folders sort before presets, so the rows are the children after the folders.
            std::vector<RXmlElement*> children = ChildrenOf(*folder);
            std::stable_sort(children.begin(), children.end(), [](RXmlElement* a, RXmlElement* b) {
                return CompareFolded(a->GetName(), b->GetName()) < 0;
            });
            int32_t k = 0;
            while (k < int32_t(children.size()) && !NamedPreset(*children[size_t(k)]))
                ++k;
            const int32_t from = fromRow + k, to = toRow + k;
            if (from != to && children.size() >= 2 && from >= 0 && from < int32_t(children.size())) {
                RXmlElement* moved = children[size_t(from)];
                children.erase(children.begin() + from);
                const int32_t at = std::clamp(to, 0, int32_t(children.size()));
                children.insert(children.begin() + at, moved);
            }
            Relink(*folder, children);
            manager.SaveLibrary();
        }
        Actualise();
    });
}

void RPresetWindow::AddPreset()
{
    Run(true, [&] {
        RXmlElement* folder = SelectedFolderElement();
        RPresetable* owner = manager.GetTarget();
        if (!folder || !owner)
            return;
        RXmlElement* selected = SelectedPreset();
        auto* preset = new RXmlElement(RTextRef("preset"), folder);
        RXmlElement& root = manager.GetLibrary();
        SetMark(root, true);
        RString name =
            ProposedPresetName(list->GetCount(), selected ? selected->GetAttributeText("name") : RString());
        bool stored = false;
        try {
            stored = owner->AskNewPresetName(*preset, name, false);
        } catch (...) {
            SetMark(root, false);
            folder->UnlinkSubItem(preset, false);
            throw;
        }
        SetMark(root, false);
        if (!stored) {
            folder->UnlinkSubItem(preset, false);
            return;
        }
        if (!preset->FindAttribute("name"))
            preset->SetAttribute("name", RVariant()).SetString(name);
        manager.SaveLibrary();
        RememberCurrentPreset(*preset);
        EndModal(2);
    });
}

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
        RString name = preset->GetAttributeText("name");
        RString info = preset->GetAttributeText("info");
        if (!AskNameAndInfo(RString("Rename preset"), name, info))
            return;
        preset->SetAttribute("name", RVariant()).SetString(name);
        // An information emptied in the dialog keeps the stored one.
        if (!info.IsEmpty())
            preset->SetAttribute("info", RVariant()).SetString(info);
        manager.SaveLibrary();
        Actualise();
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
            text.AddString(preset->GetAttributeText("name"));
            question = text.GetText();
        }
        if (!QuestionDialog(this, question))
            return;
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
            text.AddString(preset->GetAttributeText("name"));
            question = text.GetText();
        }
        if (!QuestionDialog(this, question))
            return;
        if (RXmlElement* parent = preset->GetParent())
            parent->UnlinkSubItem(preset, false);
        else
            delete preset;
        manager.SaveLibrary();
        // The row still points at the freed preset until the refresh rebuilds the list.
        Actualise();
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
        RString info = preset->GetAttributeText("info");
        if (!AskText(RString("Edit preset information"), info))
            return;
        preset->SetAttribute("info", RVariant()).SetString(info);
        manager.SaveLibrary();
        Actualise();
    });
}

void RPresetWindow::ClearSearch()
{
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
