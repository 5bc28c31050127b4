#include "gui/controls/RDirectoryTree.h"

#include <algorithm>
#include <vector>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RStringCompare.h"
#include "core/RSystemFolders.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/RButton.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RLayout.h"
#include "io/RFileFinder.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

constexpr int32_t kDriveIcon = 44;

RContentRef RowText(const RString& text)
{
    RContentRef content = RContentRef::MakeText(text, RControlContent::kValueTextOptions);
    content.Write().alignment = 0x01;  // left, centred vertically
    return content;
}

// Lower priority first, then files before folders, then the names naturally; stable.
bool SortsBefore(const RDirectoryNode* a, const RDirectoryNode* b)
{
    if (a->Priority != b->Priority)
        return a->Priority < b->Priority;
    if (a->IsFolder != b->IsFolder)
        return !a->IsFolder;
    return CompareNaturalStrings(a->Name, b->Name) < 0;
}

}  // namespace

// ---- RDirectoryNode

RDirectoryNode* RDirectoryNode::RDirectoryNodeRoot(const RString& path, uint8_t options, int8_t priority)
{
    auto* node = new RDirectoryNode();
    node->Name = path;
    node->RootPath = path;
    node->Options = options;
    node->Priority = priority;
    node->Flags = uint8_t(kEnabled | kHasCheckBox);
    node->Content = RowText(path);
    return node;
}

RDirectoryNode::RDirectoryNode(const RFileFinderEntry& entry, uint8_t options)
    : RTreeItem(),
      Name(entry.name),
      IsFolder(entry.isFolder),
      NameIsFullPath(entry.isFullPath),
      Priority(int8_t(entry.isStandardFolder ? 1 : 0)),
      Options(options)
{
    Flags = uint8_t(kEnabled | kHasCheckBox);
    Content = RowText(NameIsFullPath ? RFile::GetFileName(Name) : Name);
}

void RDirectoryNode::EnsureScanned()
{
    if (ScanFlags & kScanned)
        return;
    ScanFlags |= kScanned;
    ScanChildren();
}

void RDirectoryNode::ScanChildren()
{
    if (!IsFolder)
        return;
    const RString path = GetPath();
    std::vector<RDirectoryNode*> listed;
    try {
        for (int32_t pass = 0; pass < ((Options & kIncludeFiles) ? 2 : 1); ++pass) {
            RFileFinder finder(path, pass == 0, pass == 1, nullptr);
            RFileFinderEntry entry;
            while (finder.Next(entry)) {
                if (RFile::TestDotEntryAttributes(path, entry.name))
                    continue;
                listed.push_back(new RDirectoryNode(entry, Options));
                entry = RFileFinderEntry();
            }
        }
    } catch (const RException&) {
        // A folder that is gone or cannot be read keeps what was listed.
    }
    std::stable_sort(listed.begin(), listed.end(), SortsBefore);
    for (RDirectoryNode* node : listed)
        AddChild(node);
}

void RDirectoryNode::Reset()
{
    ClearChildren();
    ScanFlags = 0;
    Flags = uint8_t(Flags & ~(kOpen | kCheckMask));
}

bool RDirectoryNode::HasChildren() const
{
    // The tree asks for every painted row and before opening one; the first question lists it.
    if (!IsFolder)
        return false;
    const_cast<RDirectoryNode*>(this)->EnsureScanned();
    return !Children.empty();
}

RString RDirectoryNode::GetPath() const
{
    std::vector<const RDirectoryNode*> chain;
    const RDirectoryNode* top = this;
    for (; top->Parent; top = top->GetParentNode())
        chain.push_back(top);
    RString path = top->RootPath;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = RFile::CombinePath(path, (*it)->Name);
    return path;
}

RString RDirectoryNode::GetDisplayPath() const
{
    std::vector<const RDirectoryNode*> chain;
    for (const RDirectoryNode* n = this; n->Parent; n = n->GetParentNode())
        chain.push_back(n);
    RString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = RFile::CombinePath(path, (*it)->Name);
    return path;
}

RDirectoryNode* RDirectoryNode::FindChildByName(const RString& text)
{
    EnsureScanned();
    for (size_t i = 0; i < Children.size(); ++i)
        if (CompareNaturalStrings(GetChild(i)->Name, text) == 0)
            return GetChild(i);
    return nullptr;
}

// ---- RDirectoryTree

RDirectoryTree::RDirectoryTree(RControl* parent, const RString& id, const RString& rootPath,
                               bool captionFromPath, uint8_t nodeOptions)
    : RTreeControl(parent, id)
{
    RTreeControl::SetRoot(RDirectoryNode::RDirectoryNodeRoot(rootPath, nodeOptions, 0));
    root->SetOpen(true);
    SetRootCaption(rootPath, captionFromPath);
    OnOpen.Connect(this, &RDirectoryTree::OnToggled);
}

RDirectoryTree::~RDirectoryTree() = default;

void RDirectoryTree::SetRootCaption(const RString& path, bool captionFromPath)
{
    RootCaption = RowText(captionFromPath && !path.IsEmpty() ? path : RString("Root"));
    RootCaption.Write().font = 2;  // italic
}

void RDirectoryTree::SetRoot(const RString& path, bool notify, bool captionFromPath)
{
    const uint8_t options = root ? GetRootNode()->Options : 0;
    RTreeControl::SetRoot(RDirectoryNode::RDirectoryNodeRoot(path, options, 0));
    root->SetOpen(true);
    SetRootCaption(path, captionFromPath);
    Actualise();
    if (notify) {
        RControlPayload payload;
        payload.control = this;
        ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
        PostSelectionChange();
    }
}

RDirectoryNode* RDirectoryTree::FindNode(const RString& path, bool bestEffort)
{
    RDirectoryNode* node = GetRootNode();
    if (!node)
        return nullptr;
    node->EnsureScanned();
    RString text;
    for (int32_t i = 0; i < path.GetLength(); ++i)
        text += path[i] == u'\\' ? char16_t(u'/') : path[i];
    int32_t start = 0;
    // An unrooted tree lists the file system's root as the drive "/".
    if (node->RootPath.IsEmpty() && text.GetLength() > 0 && text[0] == u'/') {
        RDirectoryNode* drive = node->FindChildByName(RString("/"));
        if (!drive)
            return bestEffort ? node : nullptr;
        node = drive;
        start = 1;
    }
    while (start < text.GetLength()) {
        int32_t end = start;
        while (end < text.GetLength() && text[end] != u'/')
            ++end;
        const RString part = text.Mid(start, end - start);
        start = end + 1;
        if (part.IsEmpty() && end == text.GetLength())
            break;  // a trailing separator
        RDirectoryNode* child = part.IsEmpty() ? nullptr : node->FindChildByName(part);
        if (!child)
            return bestEffort ? node : nullptr;
        node = child;
        node->EnsureScanned();
    }
    return node;
}

void RDirectoryTree::SelectPath(const RString& path, bool notify)
{
    RDirectoryNode* node = FindNode(path, true);
    if (!node)
        return;
    for (RTreeItem* a = node->Parent; a; a = a->Parent)
        a->SetOpen(true);
    Actualise();
    EnsureVisible(node);
    if (node == currentItem)
        return;
    currentItem = node;
    EnsureVisible(node);
    Invalidate();
    if (notify)
        PostSelectionChange();
}

void RDirectoryTree::SelectAbsolutePath(const RString& path, bool notify)
{
    SelectPath(RFile::MakeRelativePath(path, GetRootNode()->GetPath()), notify);
}

void RDirectoryTree::ResetNode(RDirectoryNode* node)
{
    if (!node)
        return;
    for (RTreeItem* c = currentItem; c; c = c->Parent)
        if (c->Parent == node) {
            currentItem = node;
            break;
        }
    node->Reset();
    if (node == root)
        root->SetOpen(true);
}

void RDirectoryTree::OnToggled(const RTreeItemPayload& payload)
{
    // A closed folder forgets its listing, so reopening it reads the disk again.
    auto* node = static_cast<RDirectoryNode*>(payload.item);
    if (!node || node->IsOpen() || FindRow(node) < 0)
        return;
    for (RTreeItem* c = currentItem; c; c = c->Parent)
        if (c->Parent == node)
            currentItem = node;
    node->ClearChildren();
    node->ScanFlags = 0;
    Actualise();
}

void RDirectoryTree::ScanOpenNodes(RDirectoryNode& node)
{
    if (!node.IsOpen())
        return;
    node.EnsureScanned();
    for (size_t i = 0; i < node.Children.size(); ++i)
        ScanOpenNodes(*node.GetChild(i));
}

void RDirectoryTree::Layout()
{
    if (root)
        ScanOpenNodes(*GetRootNode());
    RTreeControl::Layout();
}

void RDirectoryTree::Actualise()
{
    if (root)
        ScanOpenNodes(*GetRootNode());
    RTreeControl::Actualise();
}

RContentRef RDirectoryTree::GetItemContent(RTreeItem& item, uint8_t flags)
{
    return &item == root ? RootCaption : RTreeControl::GetItemContent(item, flags);
}

bool RDirectoryTree::SaveWindowState(RXmlElement& element)
{
    element.Clear();
    RControl::SaveWindowState(element);
    if (currentItem) {
        RXmlElement* selected = new RXmlElement(RString::Literal("selected"), &element);
        std::vector<RDirectoryNode*> chain;
        for (RDirectoryNode* n = GetCurrentNode(); n && n != root; n = n->GetParentNode())
            if (!n->Name.IsEmpty())
                chain.push_back(n);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            WriteText(*new RXmlElement(RString::Literal("item"), selected), "id", (*it)->Name);
    }
    return true;
}

void RDirectoryTree::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    if (!root)
        return;
    currentItem = nullptr;
    ResetNode(GetRootNode());
    RDirectoryNode* present = GetRootNode();
    if (RXmlElement* selected = element.FindSubItem("selected")) {
        RSubItemIterator it(selected, "item");
        while (it.Next()) {
            const RString id = it.GetCurrent()->GetAttributeText("id");
            RDirectoryNode* child = nullptr;
            present->EnsureScanned();
            for (size_t i = 0; i < present->Children.size() && !child; ++i) {
                const RString& name = present->GetChild(i)->Name;
                if (name.GetLength() == id.GetLength() &&
                    name.CompareRangeNoCase(0, id, 0, id.GetLength()) == 0)
                    child = present->GetChild(i);
            }
            if (!child)
                break;
            present = child;
        }
    }
    for (RTreeItem* a = present->Parent; a; a = a->Parent)
        a->SetOpen(true);
    Actualise();
    if (present != currentItem) {
        currentItem = present;
        EnsureVisible(present);
        Invalidate();
        PostSelectionChange();
    }
}

void RDirectoryTree::RemoveNode(RDirectoryNode* node, bool notify)
{
    if (!node)
        return;
    if (node == root) {
        if (currentItem) {
            currentItem = nullptr;
            Invalidate();
            if (notify)
                PostSelectionChange();
        }
        RTreeControl::SetRoot(nullptr);
        return;
    }
    bool selectionBelow = false;
    for (RTreeItem* c = currentItem; c; c = c->Parent)
        selectionBelow = selectionBelow || c == node;
    if (selectionBelow) {
        RTreeItem* next = node->Parent;
        if (node->PreviousSibling) {
            auto* deepest = static_cast<RDirectoryNode*>(node->PreviousSibling);
            deepest->EnsureScanned();
            while (deepest->IsOpen() && !deepest->Children.empty()) {
                deepest = deepest->GetChild(deepest->Children.size() - 1);
                deepest->EnsureScanned();
            }
            next = deepest;
        }
        if (next != currentItem) {
            currentItem = next;
            EnsureVisible(next);
            Invalidate();
            if (notify)
                PostSelectionChange();
        }
    }
    RTreeItem* parent = node->Parent;
    if (node->PreviousSibling)
        node->PreviousSibling->NextSibling = node->NextSibling;
    if (node->NextSibling)
        node->NextSibling->PreviousSibling = node->PreviousSibling;
    parent->Children.erase(std::find(parent->Children.begin(), parent->Children.end(), node));
    delete node;
    Actualise();
}

// ---- The folder panel

void RDirectoryTree::AddFolderPanel(bool flat)
{
    RSideLayout* row = new RSideLayout(this, 3);
    const struct {
        const char* name;
        const char* caption;
        void (RDirectoryTree::*handler)(const RControlPayload&);
    } actions[] = {{"create", "Create", &RDirectoryTree::OnCreateFolder},
                   {"rename", "Rename", &RDirectoryTree::OnRenameFolder},
                   {"delete", "Delete", &RDirectoryTree::OnDeleteFolder}};
    for (const auto& a : actions) {
        auto* button =
            new RButton(this, RString(a.name),
                        RContentRef::MakeText(RString(a.caption), RControlContent::kValueTextOptions));
        button->SetShowBackground(!flat);
        button->clickEvent.Connect(this, a.handler);
        row->AddItem(button);
    }
    if (!GetRootNode() || !GetRootNode()->GetPath().IsEmpty())
        return;
    PlacePaths = RStringArray();
    PlaceButtons.clear();
    RSideLayout* column = new RSideLayout(this, 0);
    const struct {
        const char* caption;
        int32_t folder;  // -1: the whole file system
    } places[] = {{"Root", -1},
                  {"Home", kSystemFolderHome},
                  {"Desktop", kSystemFolderDesktop},
                  {"Documents", kSystemFolderDocuments},
                  {"Downloads", kSystemFolderDownloads}};
    for (const auto& p : places) {
        PlacePaths.Append(p.folder < 0 ? RString() : GetSystemFolderPath(p.folder));
        auto* button =
            new RButton(this, RString(p.caption),
                        RContentRef::MakeText(RString(p.caption), RControlContent::kValueTextOptions));
        button->SetShowBackground(!flat);
        button->clickEvent.Connect(this, &RDirectoryTree::OnPlaceButton);
        PlaceButtons.push_back(button);
        column->AddItem(button);
    }
    auto* drives = new RButton(this, RString("Drives"),
                               RContentRef::MakeText(RString("Drives"), RControlContent::kValueTextOptions));
    drives->SetShowBackground(!flat);
    drives->clickEvent.Connect(this, &RDirectoryTree::OnDrives);
    column->AddItem(drives);
}

void RDirectoryTree::CreateFolder(const RString& typed)
{
    RString name = typed;
    name.TrimLeft();
    name.TrimRight();
    RDirectoryNode* parent = GetFolderNode();
    if (!parent)
        return;
    const RString path = RFile::CombinePath(parent->GetPath(), name);
    try {
        RFile::CreatePath(path);
    } catch (const RException& e) {
        ErrorDialog(this, e.GetMessage());
    }
    parent->ClearChildren();
    parent->ScanFlags = 0;
    SelectAbsolutePath(path, true);
    Actualise();
}

void RDirectoryTree::RenameFolder(const RString& typed)
{
    RDirectoryNode* node = GetCurrentNode();
    if (!node || node == root)
        return;
    RString name = typed;
    name.TrimLeft();
    name.TrimRight();
    const RString from = node->GetPath();
    try {
        RFile::RenameFile(from, RFile::CombinePath(RFile::GetParentPath(from), name));
        node->Name = name;
        node->NameIsFullPath = false;
        node->SetText(name);
    } catch (const RException& e) {
        ErrorDialog(this, e.GetMessage());
    }
    Actualise();
    PostSelectionChange();
}

void RDirectoryTree::DeleteFolder()
{
    RDirectoryNode* node = GetCurrentNode();
    if (!node || node == root)
        return;
    try {
        RFile::DeleteTree(node->GetPath());
    } catch (const RException& e) {
        ErrorDialog(this, e.GetMessage());
        return;
    }
    RemoveNode(node, false);
    Actualise();
    PostSelectionChange();
}

void RDirectoryTree::ChoosePlace(int32_t index)
{
    if (index < 0 || index >= PlacePaths.GetCount())
        return;
    SetRoot(PlacePaths[index], true, true);
}

void RDirectoryTree::OnCreateFolder(const RControlPayload&)
{
    RString name;
    if (EditDialog(this, RString("Enter new directory name"), name, true))
        CreateFolder(name);
}

void RDirectoryTree::OnRenameFolder(const RControlPayload&)
{
    RDirectoryNode* node = GetCurrentNode();
    if (!node || node == root)
        return;
    RString name = node->Name;
    if (EditDialog(this, RString("Rename directory \"") + node->Name + RString("\" to"), name, true))
        RenameFolder(name);
}

void RDirectoryTree::OnDeleteFolder(const RControlPayload&)
{
    RDirectoryNode* node = GetCurrentNode();
    if (!node || node == root)
        return;
    if (QuestionDialog(this, RString("Are you sure you want to delete directory<p><p singleline=1><cred>") +
                                 node->Name + RString("</cred><p><p>and all subdirectories?")))
        DeleteFolder();
}

void RDirectoryTree::OnPlaceButton(const RControlPayload& payload)
{
    for (size_t i = 0; i < PlaceButtons.size(); ++i)
        if (PlaceButtons[i] == payload.control)
            ChoosePlace(int32_t(i));
}

void RDirectoryTree::OnDrives(const RControlPayload&)
{
    MenuPaths = RStringArray();
    RFile::GetLogicalDrives(MenuPaths);
    if (MenuPaths.GetCount() == 0)
        return;
    Menu = std::make_unique<RPopupMenu>(this, RString("DrivesMenu"));
    for (int32_t i = 0; i < MenuPaths.GetCount(); ++i)
        Menu->AddItem(new RMenuItem(MenuPaths[i], kDriveIcon, i, RMenuItem::kNoCheckBox));
    Menu->ClosedEvent.Connect(this, &RDirectoryTree::OnDriveChosen);
    Menu->ShowModeless();
}

void RDirectoryTree::OnDriveChosen(const RControlPayload&)
{
    if (!Menu || !Menu->ChosenItem || Menu->ResultId < 0 || Menu->ResultId >= MenuPaths.GetCount())
        return;
    SetRoot(MenuPaths[Menu->ResultId], true, true);
}
