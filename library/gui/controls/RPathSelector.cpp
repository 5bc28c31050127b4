/*
 * Lets the user type a folder or pick it from a tree in a modal dialog. The selector's text is
 * relative to its root folder, or a full path when that root is empty, in which case "/" stands in
 * for resolving. Choose opens the dialog on the typed path, and ApplyChoice converts the tree's
 * selection back into field text. Typing, choosing and restoring state each post the selector's
 * change event.
 */
#include "gui/controls/RPathSelector.h"

#include "core/RFile.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/window/RButton.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

// ---- RDirectorySelectorWindow

RDirectorySelectorWindow::RDirectorySelectorWindow(RControl* parent, const RString& key, const RString& title,
                                                   const RString& rootFolder, bool withButtons)
    : RControl(GetDialogRoot(parent), RString("Directory_") + key),
      rootPath(rootFolder.IsEmpty() ? RString("/") : rootFolder)
{
    InitDialogWindow(*this, parent, title);
    tree = new RDirectoryTree(this, RString("tree"), rootFolder, false, true);
    tree->SetRootCaption(rootFolder, true);
    tree->MinimalClientSize = {300, 300};
    tree->AddFolderPanel();
    SetClientControl(tree);
    custom = new RPanel(this, RString("custom"), false);
    if (withButtons)
        AddOkCancelButtons(0);
    (new RSideLayout(this, 3))->AddItem(custom);
}

bool RDirectorySelectorWindow::SelectPath(const RString& path)
{
    RString relative;
    const RString full =
        ResolvePathUnderRoot(rootPath, path, relative) ? RFile::CombinePath(rootPath, relative) : RString();
    // A path that does not resolve under the root, or whose folder cannot be reached, leaves the
    // tree's selection as it was.
    if (full.IsEmpty() || !RFile::DirectoryExistsOnReadyDrive(full))
        return false;
    // A tree whose root node has an empty path is addressed by full paths, any other by paths
    // relative to its root.
    tree->SelectPath(tree->GetRootNode()->GetPath().IsEmpty() ? full : relative, false);
    return true;
}

RString RDirectorySelectorWindow::GetSelectedPath() const
{
    return tree->GetFolderNode()->GetPath();
}

bool RDirectorySelectorWindow::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    WriteText(element, "Root", tree->GetRootNode()->GetPath());
    WriteText(element, "Path", GetSelectedPath());
    return true;
}

void RDirectorySelectorWindow::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    // The flag is cleared once a path has been restored, or by a caller that chose its own start
    // folder, so a remembered state does not replace that selection.
    if (!tree->Has(EnableSaveState))
        return;
    if (element.FindAttribute("Root")) {
        const RString root = element.GetAttributeText("Root");
        // A remembered root that no longer exists is passed over and the current one stays; an
        // empty root is accepted without a disk check.
        if (root.IsEmpty() || RFile::DirectoryExistsOnReadyDrive(root)) {
            tree->SetRoot(root, false, false);
            // The root is restored before the path because SelectPath resolves against rootPath,
            // which must agree with the tree.
            rootPath = root.IsEmpty() ? RString("/") : root;
        }
    }
    if (element.FindAttribute("Path")) {
        SelectPath(element.GetAttributeText("Path"));
        tree->Set(EnableSaveState, false);
    }
}

// ---- RPathSelector

RPathSelector::RPathSelector(RControl* parent, const RString& id, const RString& root)
    : RPanel(parent, id, false), rootFolder(root)
{
    field = new REdit(this, RString("path"), RString(), true);
    field->Set(UseParentHelp, true);
    field->ChangeEvent.Connect(this, &RPathSelector::FieldChanged);
    SetClientControl(field);
    selectButton = new RButton(this, RString("select"),
                               RContentRef::MakeText(RString("..."), RControlContent::kValueTextOptions));
    selectButton->Set(UseParentHelp, true);
    selectButton->LayoutRatio.x = 0;
    selectButton->MinimalClientSize.x = 50;
    selectButton->clickEvent.Connect(this, &RPathSelector::SelectClicked);
    (new RSideLayout(this, 1))->AddItem(selectButton);
}

void RPathSelector::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}

void RPathSelector::FieldChanged(const RControlPayload&)
{
    // Path mirrors the field and is updated before the event is posted, so receivers find the new
    // text in it.
    Path = field->GetText();
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}

RString RPathSelector::GetFolder() const
{
    RString relative;
    const RString root = rootFolder.IsEmpty() ? RString("/") : rootFolder;
    // Text that does not resolve under the root gives an empty string, which callers must tell
    // apart from a folder.
    return ResolvePathUnderRoot(root, field->GetText(), relative) ? RFile::CombinePath(root, relative)
                                                                  : RString();
}

void RPathSelector::Choose()
{
    auto* window = new RDirectorySelectorWindow(this, Id, RString("Select path"), rootFolder, true);
    // The field's folder wins over the one the key remembers.
    window->tree->Set(EnableSaveState, false);
    window->SelectPath(field->GetText());
    window->tree->Set(EnableSaveState, false);
    // The result is handled in the callback, where the window is still needed to read its
    // selection.
    ShowModalDialog(window, this, [this, window](int32_t result) { ApplyChoice(*window, result); });
}

void RPathSelector::ApplyChoice(RDirectorySelectorWindow& window, int32_t result)
{
    // Any result other than 1 leaves the field, Path and listeners untouched.
    if (result != 1)
        return;
    const RString root = rootFolder.IsEmpty() ? RString("/") : rootFolder;
    const RString chosen = window.GetSelectedPath();
    RString text = rootFolder.IsEmpty() ? chosen : RFile::MakeRelativePath(chosen, root);
    // Choosing the root itself is stored as empty text. Both paths are normalised first, so two
    // spellings of the same folder compare equal.
    if (!rootFolder.IsEmpty() &&
        RFile::NormalizePathFrom(chosen, root) == RFile::NormalizePathFrom(root, root))
        text = RString();
    field->SetText(text);
    // Path is set here directly and does not depend on the field reporting the new text.
    Path = text;
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}
