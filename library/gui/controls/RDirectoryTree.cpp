#include "gui/controls/RDirectoryTree.h"

#include <algorithm>
#include <vector>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RModule.h"
#include "core/RStringCompare.h"
#include "core/RSystemFolders.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RFolderIcons.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/window/RButton.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "io/RFileFinder.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "io/RXmlText.h"

using namespace RXmlAttributes;

namespace {

constexpr int32_t kAddIcon = 12, kDeleteIcon = 13, kDirectoryIcon = 42, kDriveIcon = 44, kHeartIcon = 109;
constexpr int32_t kItalicFont = 2;
// Single line, vertically centred, left-aligned.
constexpr int32_t kRowTextOptions = 24;

RContentRef RowText(const RString& text)
{
    RContentRef content = RContentRef::MakeText(text, kRowTextOptions);
    content.Write().alignment = 0x01;  // left, centred vertically
    return content;
}

// Lower priority first, then files before folders, then the names naturally.
bool SortsAfter(const RTreeItem* left, const RTreeItem* right)
{
    const auto* a = static_cast<const RDirectoryNode*>(left);
    const auto* b = static_cast<const RDirectoryNode*>(right);
    if (a->Priority != b->Priority)
        return a->Priority > b->Priority;
    if (a->IsFolder != b->IsFolder)
        return !b->IsFolder;
    return CompareNaturalStrings(a->Name, b->Name) > 0;
}

bool EqualNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

bool IsBelow(const RTreeItem* item, const RTreeItem* ancestor)
{
    for (const RTreeItem* c = item ? item->Parent : nullptr; c; c = c->Parent)
        if (c == ancestor)
            return true;
    return false;
}

// A name typed for a new folder: relative parts joined by '/', none of them "." or "..", and
// no backslash (a separator elsewhere). With single, no separator at all (a rename).
bool IsSafeFolderName(const RString& name, bool single)
{
    if (name.IsEmpty())
        return !single;
    if (name[0] == u'/')
        return false;
    int32_t start = 0;
    for (int32_t i = 0; i <= name.GetLength(); ++i) {
        if (i < name.GetLength() && name[i] == u'\\')
            return false;
        if (i < name.GetLength() && name[i] != u'/')
            continue;
        if (single && i < name.GetLength())
            return false;
        const RString part = name.Mid(start, i - start);
        if (part == RString(".") || part == RString(".."))
            return false;
        start = i + 1;
    }
    return true;
}

void ShowError(RControl* control, const RString& message)
{
    ErrorDialog(control, RContentRef::MakeText(message, kRowTextOptions), RString());
}

void ShowInformation(RControl* control, const RString& message)
{
    InformationDialog(control, RContentRef::MakeText(message, kRowTextOptions), RString());
}

RString Format(const char* format, const RString& value)
{
    return RFormatter(RTextRef(format)).AddString(value).GetText();
}

// The favourites file read into a tree rooted "FavouritePaths"; a read failure leaves it empty
// and is raised only when asked.
void ReadFavourites(RXmlElement& tree, bool raise)
{
    try {
        tree.LoadFromFile(RDirectoryTree::GetFavouritesPath());
    } catch (const RException&) {
        tree.Clear();
        tree.SetName(RTextRef("FavouritePaths"));
        if (raise)
            throw;
    }
}

// The first "Path" child whose value equals the path (case counts), or null.
RXmlElement* FindFavourite(RXmlElement& tree, const RString& path)
{
    RSubItemIterator it(&tree, "Path");
    while (it.Next())
        if (it.GetCurrent()->GetValue().GetString() == path)
            return it.GetCurrent();
    return nullptr;
}

// Removes the first favourite equal to the path and writes the file; failures are shown.
void RemoveFavourite(RControl* control, const RString& path, bool reportMissing)
{
    try {
        RXmlElement tree{RString("FavouritePaths")};
        ReadFavourites(tree, true);
        if (RXmlElement* found = FindFavourite(tree, path)) {
            tree.UnlinkSubItem(found, false);
            tree.SaveXMLToFile(RDirectoryTree::GetFavouritesPath(), false);
        } else if (reportMissing) {
            ShowInformation(control, Format("Directory '{0}' is not present in the Favourites.", path));
        }
    } catch (const RException& e) {
        ShowError(control, e.GetMessage());
    }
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
    node->UpdateContent();
    return node;
}

RDirectoryNode::RDirectoryNode(const RString& parentPath, const RFileFinderEntry& entry, uint8_t options)
    : RTreeItem(),
      Name(entry.name),
      IsFolder(entry.isFolder),
      NameIsFullPath(entry.isFullPath),
      Priority(int8_t(entry.isStandardFolder ? 1 : 0)),
      Options(options)
{
    Flags = uint8_t(kEnabled | kHasCheckBox);
    if (Options & kLoadSettings) {
        const RString folder = NameIsFullPath ? Name : RFile::CombinePath(parentPath, Name);
        Icon = GetFolderIcon(folder, IsFolder);
        ReadFolderSettings(folder, FontIndex, Priority);
    }
    UpdateContent();
}

void RDirectoryNode::UpdateContent()
{
    Content = RowText(NameIsFullPath ? RFile::GetFileName(Name) : Name);
    RControlContent& own = Content.Write();
    if (Icon)
        own.SetBitmap(Icon);
    if (FontIndex >= 0)
        own.font = FontIndex;
}

int8_t RDirectoryNode::ReadPriority(const RVariant& value)
{
    switch (value.GetType()) {
        case RVariant::kText: {
            const RString text = value.GetString();
            int32_t i = 0;
            const bool negative = text.GetLength() > 0 && text[0] == u'-';
            if (negative)
                ++i;
            uint32_t number = 0;
            for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
                number = (number * 10u + uint32_t(text[i] - u'0')) & 0xFFu;
            return int8_t(uint8_t(negative ? (0u - number) & 0xFFu : number));
        }
        case RVariant::kInt8:
            return int8_t(value.GetInt32());
        case RVariant::kBinary:
            return 0;
        default:
            return value.GetBool() ? 1 : 0;
    }
}

void RDirectoryNode::ReadFolderSettings(const RString& folderPath, int32_t& font, int8_t& priority)
{
    if (!RFile::DirectoryExistsOnReadyDrive(folderPath))
        return;
    const RString path = RFile::CombinePath(folderPath, RString(".dirsettings"));
    if (!RFile::FileExists(path))
        return;
    // Outside input: a file that is no settings tree, or any other failure, ends the step with
    // what was read so far.
    RunGuarded(
        "Load directory settings",
        [&] {
            RXmlElement settings{RString()};
            settings.LoadFromFile(path);
            if (const RAttributeNode* node = settings.FindAttribute("font")) {
                const RString name = node->GetValue().GetString();
                const int32_t index = name.IsEmpty() ? 0 : GetContentFontKeywords().Find(RTextRef(name));
                font = index > 0 ? index : 0;
            }
            if (const RAttributeNode* node = settings.FindAttribute("priority"))
                priority = ReadPriority(node->GetValue());
        },
        [](const RException&) {});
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
    try {
        for (int32_t pass = 0; pass < ((Options & kIncludeFiles) ? 2 : 1); ++pass) {
            RFileFinder finder(path, pass == 0, pass == 1, nullptr);
            RFileFinderEntry entry;
            while (finder.Next(entry)) {
                if (!RFile::TestDotEntryAttributes(path, entry.name))
                    AddChild(new RDirectoryNode(path, entry, Options));
                entry = RFileFinderEntry();
            }
        }
    } catch (const RException&) {
        // A folder that is gone or cannot be read keeps what was listed.
    }
    SortChildren();
    // The listing also answers the sub-folder question until the node is discarded.
    ScanFlags |= kProbed;
    const bool anyFolder = std::any_of(Children.begin(), Children.end(), [](const RTreeItem* c) {
        return static_cast<const RDirectoryNode*>(c)->IsFolder;
    });
    ScanFlags = anyFolder ? uint8_t(ScanFlags & ~kNoSubFolder) : uint8_t(ScanFlags | kNoSubFolder);
}

void RDirectoryNode::SortChildren()
{
    RMergeSort(Children.data(), int32_t(Children.size()), SortsAfter);
    RelinkChildren();
}

void RDirectoryNode::Reset()
{
    ClearChildren();
    ScanFlags = 0;
    Flags = uint8_t(Flags & ~(kOpen | kCheckMask));
}

bool RDirectoryNode::IsLeaf() const
{
    if (!IsFolder)
        return true;
    if (ScanFlags & kScanned)
        return Children.empty();
    if (ScanFlags & kProbed)
        return (ScanFlags & kNoSubFolder) != 0;
    auto& self = const_cast<RDirectoryNode&>(*this);
    self.ScanFlags |= kProbed | kNoSubFolder;
    try {
        const RString path = GetPath();
        RFileFinder finder(path, true, false, nullptr);
        RFileFinderEntry entry;
        while (finder.Next(entry)) {
            if (!RFile::TestDotEntryAttributes(path, entry.name)) {
                self.ScanFlags &= uint8_t(~kNoSubFolder);
                break;
            }
            entry = RFileFinderEntry();
        }
    } catch (const RException&) {
        self.ScanFlags &= uint8_t(~kNoSubFolder);
        return false;
    }
    return (ScanFlags & kNoSubFolder) != 0;
}

RString RDirectoryNode::GetPath() const
{
    std::vector<const RDirectoryNode*> chain;
    const RDirectoryNode* top = this;
    for (; top->Parent; top = top->GetParentNode())
        chain.push_back(top);
    RString path = top->RootPath;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = (*it)->NameIsFullPath && path.IsEmpty() ? (*it)->Name : RFile::CombinePath(path, (*it)->Name);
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

bool RDirectoryNode::IsTopLevelOfUnrootedTree() const
{
    return Parent && !Parent->Parent && GetParentNode()->RootPath.IsEmpty();
}

// ---- RDirectoryTree

RDirectoryTree::RDirectoryTree(RControl* parent, const RString& id, const RString& rootPath, bool includeFiles,
                               bool loadSettings)
    : RTreeControl(parent, id)
{
    if (loadSettings && ItemHeight <= 17) {
        ItemHeight = 18;
        if (Window && Window->Has(Visible)) {
            Layout();
            Invalidate();
        }
    }
    TreeFlags &= uint8_t(~kCloseOthers);
    const uint8_t options = uint8_t((includeFiles ? RDirectoryNode::kIncludeFiles : 0) |
                                    (loadSettings ? RDirectoryNode::kLoadSettings : 0));
    RTreeControl::SetRoot(RDirectoryNode::RDirectoryNodeRoot(rootPath, options, 0));
    root->SetOpen(true);
    SetRootCaption(rootPath, false);
}

RDirectoryTree::~RDirectoryTree() = default;

void RDirectoryTree::SetRootCaption(const RString& path, bool captionFromPath)
{
    RootCaption = RowText(captionFromPath && !path.IsEmpty() ? path : RString("Root"));
    RootCaption.Write().font = kItalicFont;
    Invalidate();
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
    if (!root)
        return;
    SelectPath(RFile::MakeRelativePath(path, GetRootNode()->GetPath()), notify);
}

void RDirectoryTree::DropChildren(RDirectoryNode& node)
{
    if (IsBelow(currentItem, &node))
        currentItem = &node;
    if (IsBelow(pendingScroll, &node))
        pendingScroll = nullptr;
    // The rows may point into the children; they are rebuilt before they are read again.
    rows.clear();
    node.ClearChildren();
    node.ScanFlags = 0;
}

void RDirectoryTree::ResetNode(RDirectoryNode* node)
{
    if (!node)
        return;
    DropChildren(*node);
    node->Reset();
    if (node == root)
        root->SetOpen(true);
    node->EnsureScanned();
}

void RDirectoryTree::ToggleOpen(RTreeItem* item)
{
    auto* node = static_cast<RDirectoryNode*>(item);
    if (!node || node->IsLeaf())
        return;
    if (node->IsOpen()) {
        DropChildren(*node);
        node->SetOpen(false);
    } else {
        node->SetOpen(true);
        node->EnsureScanned();
        Actualise();
        if (!node->Children.empty())
            EnsureVisible(node->Children.back());
        EnsureVisible(node);
    }
    Actualise();
    Post(OnOpen, node);
    PostSelectionChange();
}

void RDirectoryTree::SetSubtreeExpanded(RTreeItem* item, bool open)
{
    auto* node = static_cast<RDirectoryNode*>(item ? item : root);
    if (!node)
        return;
    node->EnsureScanned();
    for (size_t i = 0; i < node->Children.size(); ++i) {
        RDirectoryNode* child = node->GetChild(i);
        if (open) {
            child->SetOpen(true);
            SetSubtreeExpanded(child, true);
        } else {
            child->SetOpen(false);
            DropChildren(*child);
        }
    }
}

void RDirectoryTree::SetExpanded(RTreeItem* item, bool open, bool rebuild)
{
    SetSubtreeExpanded(item, open);
    if (!item)
        return;
    // Walk up first: closing an ancestor deletes the nodes below it.
    std::vector<RDirectoryNode*> ancestors;
    for (RTreeItem* a = item->Parent; a; a = a->Parent)
        ancestors.push_back(static_cast<RDirectoryNode*>(a));
    for (RDirectoryNode* a : ancestors) {
        a->SetOpen(open);
        if (!open)
            DropChildren(*a);
    }
    if (rebuild)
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
    if (root) {
        if (!ShowsRoot())
            GetRootNode()->EnsureScanned();
        ScanOpenNodes(*GetRootNode());
    }
    RTreeControl::Layout();
}

void RDirectoryTree::Actualise()
{
    if (root) {
        if (!ShowsRoot())
            GetRootNode()->EnsureScanned();
        ScanOpenNodes(*GetRootNode());
    }
    RTreeControl::Actualise();
}

RContentRef RDirectoryTree::GetItemContent(RTreeItem& item, uint8_t flags)
{
    return &item == root ? RootCaption : RTreeControl::GetItemContent(item, flags);
}

RString RDirectoryTree::GetItemId(const RTreeItem& item) const
{
    return static_cast<const RDirectoryNode&>(item).Name;
}

void RDirectoryTree::RestoreItemState(RTreeItem& item, RXmlElement& element)
{
    // The stored folders are listed again as their states are read.
    static_cast<RDirectoryNode&>(item).EnsureScanned();
    RTreeControl::RestoreItemState(item, element);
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
    if (root) {
        if (!ShowsRoot())
            root->SetOpen(true);
        StoreItemState(*root, element);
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
    RTreeControl::RestoreItemState(*root, element);
    if (!ShowsRoot())
        root->SetOpen(true);
    RDirectoryNode* present = GetRootNode();
    if (RXmlElement* selected = element.FindSubItem("selected")) {
        RSubItemIterator it(selected, "item");
        while (it.Next()) {
            const RString id = it.GetCurrent()->GetAttributeText("id");
            RDirectoryNode* child = nullptr;
            present->EnsureScanned();
            for (size_t i = 0; i < present->Children.size() && !child; ++i)
                if (!id.IsEmpty() && EqualNoCase(present->GetChild(i)->Name, id))
                    child = present->GetChild(i);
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
    if (currentItem == node || IsBelow(currentItem, node)) {
        RTreeItem* next = node->Parent;
        if (node->PreviousSibling) {
            // The row above the removed one: the previous sibling's deepest open last child.
            auto* deepest = static_cast<RDirectoryNode*>(node->PreviousSibling);
            while (deepest->IsOpen()) {
                deepest->EnsureScanned();
                if (deepest->Children.empty())
                    break;
                deepest = deepest->GetChild(deepest->Children.size() - 1);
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
    if (pendingScroll == node || IsBelow(pendingScroll, node))
        pendingScroll = nullptr;
    RTreeItem* parent = node->Parent;
    if (node->PreviousSibling)
        node->PreviousSibling->NextSibling = node->NextSibling;
    if (node->NextSibling)
        node->NextSibling->PreviousSibling = node->PreviousSibling;
    rows.clear();
    parent->Children.RemoveAt(
        int32_t(std::find(parent->Children.begin(), parent->Children.end(), node) - parent->Children.begin()),
        false, true);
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
        auto* button = new RButton(this, RString(a.name), RContentRef::MakeText(RString(a.caption), kRowTextOptions));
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
        // A place the user's system does not have (no Desktop or Downloads folder) is not
        // offered: choosing it could only end in "No such file or directory".
        const RString path = p.folder < 0 ? RString() : GetSystemFolderPath(p.folder);
        if (p.folder >= 0 && !RFile::DirectoryExists(path))
            continue;
        PlacePaths.Append(path);
        auto* button = new RButton(this, RString(p.caption), RContentRef::MakeText(RString(p.caption), kRowTextOptions));
        button->SetShowBackground(!flat);
        button->clickEvent.Connect(this, &RDirectoryTree::OnPlaceButton);
        PlaceButtons.push_back(button);
        column->AddItem(button);
    }
    const struct {
        const char* name;
        int32_t icon;
        RColor colour;
        void (RDirectoryTree::*handler)(const RControlPayload&);
    } menus[] = {{"Drives", kDriveIcon, RColor::FromRGB(0, 127, 27, 255), &RDirectoryTree::OnDrives},
                 {"Favourites", kHeartIcon, RColor::FromRGB(127, 0, 0, 255), &RDirectoryTree::OnFavourites}};
    for (const auto& m : menus) {
        auto* button = new RButton(this, RString(m.name), RContentRef::FromTextAndIcon(RString(m.name), m.icon, 3));
        button->SetShowBackground(!flat);
        button->clickEvent.Connect(this, m.handler);
        button->explicitColor = m.colour;
        button->buttonColored = true;
        column->AddItem(button);
    }
}

bool RDirectoryTree::CanChangeOnDisk(const RDirectoryNode* node) const
{
    // Never the root, a drive or a special folder: their paths are whole file systems or the
    // user's own folders (an unrooted tree's root has the empty path, the drive "/" is "/").
    if (!node || node == root || node->NameIsFullPath || node->IsTopLevelOfUnrootedTree())
        return false;
    const RString path = node->GetPath();
    return !path.IsEmpty() && path != RString("/");
}

void RDirectoryTree::CreateFolder(const RString& typed)
{
    RString name = typed;
    name.TrimLeft();
    name.TrimRight();
    RDirectoryNode* parent = GetFolderNode();
    if (!parent)
        return;
    if (!IsSafeFolderName(name, false)) {
        ShowError(this, Format("Invalid directory name \"{0}\".", name));
        return;
    }
    const RString parentPath = parent->GetPath();
    const RString path = RFile::CombinePath(parentPath, name);
    if (!parentPath.IsEmpty()) {
        try {
            RFile::CreatePath(path);
        } catch (const RException& e) {
            ShowError(this, e.GetMessage());
        }
    }
    DropChildren(*parent);
    SelectAbsolutePath(path, true);
    Actualise();
}

void RDirectoryTree::RenameFolder(const RString& typed)
{
    RDirectoryNode* node = GetCurrentNode();
    if (!CanChangeOnDisk(node))
        return;
    RString name = typed;
    name.TrimLeft();
    name.TrimRight();
    if (name.IsEmpty() || !IsSafeFolderName(name, true)) {
        ShowError(this, Format("Invalid directory name \"{0}\".", name));
        return;
    }
    const RString from = node->GetPath();
    try {
        RFile::RenameFile(from, RFile::CombinePath(RFile::GetParentPath(from), name));
        node->Name = name;
        node->SetText(name);
    } catch (const RException& e) {
        ShowError(this, e.GetMessage());
    }
    Actualise();
    PostSelectionChange();
}

void RDirectoryTree::DeleteFolder()
{
    RDirectoryNode* node = GetCurrentNode();
    if (!CanChangeOnDisk(node))
        return;
    try {
        RFile::DeleteTree(node->GetPath());
    } catch (const RException& e) {
        ShowError(this, e.GetMessage());
        // What was deleted before the failure is gone: the folder is listed afresh.
        DropChildren(*node);
        node->SetOpen(false);
        Actualise();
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
    EditDialog(this, RString("Enter new directory name"), RString(),
               [this](const RString& name) { CreateFolder(name); });
}

void RDirectoryTree::OnRenameFolder(const RControlPayload&)
{
    RDirectoryNode* node = GetCurrentNode();
    if (!CanChangeOnDisk(node))
        return;
    EditDialog(this, Format("Rename directory \"{0}\" to", node->Name), node->Name,
               [this](const RString& name) { RenameFolder(name); });
}

void RDirectoryTree::OnDeleteFolder(const RControlPayload&)
{
    RDirectoryNode* node = GetCurrentNode();
    if (!CanChangeOnDisk(node))
        return;
    const RString question = Format(
        "Are you sure you want to delete directory<p><p singleline=1><cred>{0}</cred><p><p>and all subdirectories?",
        EscapeXmlEntities(RTextRef(node->Name)));
    QuestionDialog(this, MakeMarkupContent(question), false, RString(), [this](bool yes) {
        if (yes)
            DeleteFolder();
    });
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
        Menu->AddItem(new RMenuItem(EscapeXmlEntities(RTextRef(MenuPaths[i])), kDriveIcon, i, RMenuItem::kNoCheckBox));
    Menu->ClosedEvent.Connect(this, &RDirectoryTree::OnDriveChosen);
    Menu->ShowModeless();
}

void RDirectoryTree::OnDriveChosen(const RControlPayload&)
{
    if (!Menu || !Menu->ChosenItem || Menu->ResultId < 0 || Menu->ResultId >= MenuPaths.GetCount())
        return;
    SetRoot(MenuPaths[Menu->ResultId], true, true);
}

// ---- Favourites

RString RDirectoryTree::GetFavouritesPath()
{
    return RModule::GetDataPath_File_User_Shared(RString("FavouritePaths.xml"), false);
}

void RDirectoryTree::BuildFavouritesMenu()
{
    RXmlElement tree{RString("FavouritePaths")};
    ReadFavourites(tree, false);
    Menu = std::make_unique<RPopupMenu>(this, RString("FavouritesMenu"));
    MenuPaths = RStringArray();
    RSubItemIterator it(&tree, "Path");
    while (it.Next())
        MenuPaths.Append(it.GetCurrent()->GetValue().GetString());
    MenuPaths.SortNoCase();
    for (int32_t i = 0; i < MenuPaths.GetCount(); ++i)
        Menu->AddItem(new RMenuItem(EscapeXmlEntities(RTextRef(MenuPaths[i])), kDirectoryIcon, i, RMenuItem::kNoCheckBox));
    if (MenuPaths.GetCount() > 0)
        Menu->AddSeparator();
    Menu->AddItem(new RMenuItem(RString("Add selected directory to favourites"), kAddIcon, kAddFavourite,
                                RMenuItem::kNoCheckBox));
    Menu->AddItem(new RMenuItem(RString("Remove selected directory from favourites"), kDeleteIcon,
                                kRemoveFavourite, RMenuItem::kNoCheckBox));
}

void RDirectoryTree::OnFavourites(const RControlPayload&)
{
    BuildFavouritesMenu();
    Menu->ClosedEvent.Connect(this, &RDirectoryTree::OnFavouriteChosen);
    Menu->ShowModeless();
}

void RDirectoryTree::OnFavouriteChosen(const RControlPayload&)
{
    if (Menu && Menu->ChosenItem)
        ChooseFavourite(Menu->ResultId);
}

void RDirectoryTree::ChooseFavourite(int32_t id)
{
    if (id < 0)
        return;
    RDirectoryNode* folder = GetFolderNode();
    const RString selected = folder ? folder->GetPath() : RString();
    if (id == kAddFavourite) {
        for (int32_t i = 0; i < MenuPaths.GetCount(); ++i)
            if (EqualNoCase(MenuPaths[i], selected)) {
                ShowInformation(this, Format("Directory '{0}' already is in the Favourites.", selected));
                return;
            }
        RXmlElement tree{RString("FavouritePaths")};
        ReadFavourites(tree, false);
        RXmlElement* entry = new RXmlElement(RString("Path"), &tree);
        RVariant value;
        value.SetString(selected);
        entry->SetValue(value);
        try {
            tree.SaveXMLToFile(GetFavouritesPath(), false);
        } catch (const RException& e) {
            ShowError(this, e.GetMessage());
        }
        return;
    }
    if (id == kRemoveFavourite) {
        RemoveFavourite(this, selected, true);
        return;
    }
    if (id >= MenuPaths.GetCount())
        return;
    const RString path = MenuPaths[id];
    if (RFile::DirectoryExists(path)) {
        SetRoot(RString(), true, true);
        SelectAbsolutePath(path, true);
        return;
    }
    QuestionDialog(this,
                   RContentRef::MakeText(
                       Format("Directory '{0}' doesn't exist. Do you want to remove it from the favourites?", path),
                       kRowTextOptions),
                   true, RString(), [this, path](bool yes) {
                       if (yes)
                           RemoveFavourite(this, path, false);
                   });
}
