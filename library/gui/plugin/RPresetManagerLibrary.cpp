// The preset library's file, its stored form, preset IDs and the word lists of RPresetManager.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RModule.h"
#include "core/RRandom48.h"
#include "gui/plugin/RPresetManager.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"
#include "io/RXmlBinary.h"

namespace {

const RAttributeKey& NameKey()
{
    static const RAttributeKey key = RAttributeKey::Literal("name");
    return key;
}

bool IsNamed(const RXmlElement& element, const char* name)
{
    return element.GetName().GetLength() == int32_t(std::char_traits<char>::length(name)) &&
           element.GetName().CompareRangeNoCase(0, RString(name), 0, element.GetName().GetLength()) == 0;
}

bool SameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

bool IsFolder(const RXmlElement& element)
{
    return IsNamed(element, "Directory");
}
bool IsPreset(const RXmlElement& element)
{
    return IsNamed(element, "preset");
}

RString FolderName(const RXmlElement& folder)
{
    return const_cast<RXmlElement&>(folder).GetAttributeText(NameKey());
}

// The first child folder of that name (compared without regard to case), or null.
RXmlElement* FindChildFolder(const RXmlElement& parent, const RString& name)
{
    for (RXmlElement* child = parent.GetFirstChild(); child; child = child->GetNextSibling())
        if (IsFolder(*child) && SameNoCase(FolderName(*child), name))
            return child;
    return nullptr;
}

bool SameStamp(const RDateTime& a, const RDateTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// The element after `element` in a depth-first walk that does not enter `element`.
RXmlElement* NextSkippingChildren(RXmlElement* element, RXmlElement* root)
{
    for (RXmlElement* at = element; at && at != root; at = at->GetParent())
        if (at->GetNextSibling())
            return at->GetNextSibling();
    return nullptr;
}

RXmlElement* NextInWalk(RXmlElement* element, RXmlElement* root)
{
    if (element->GetFirstChild())
        return element->GetFirstChild();
    return NextSkippingChildren(element, root);
}

void ConvertPreset(RXmlElement& preset)
{
    const RString name = preset.GetAttributeText(NameKey());
    const RString info = preset.GetAttributeText("info");
    const bool favourite = preset.FindAttribute("Favourite") != nullptr;
    const bool exchange = preset.FindAttribute("ExchangeIndex") != nullptr;
    RMemoryStream stream;
    preset.SaveRBX(stream, false);
    preset.Clear();
    preset.SetAttribute(NameKey(), RVariant()).SetString(name);
    if (!info.IsEmpty())
        preset.SetAttribute("info", RVariant()).SetString(info);
    preset.SetAttribute("compressed", RVariant()).SetBool(true);
    if (favourite)
        preset.SetAttribute("Favourite", RVariant()).SetBool(true);
    if (exchange)
        preset.SetAttribute("ExchangeIndex", RVariant()).SetInt32(0);
    preset.SetValueData(stream.GetData(), stream.GetSize(), true);
}

// ---- Preset IDs
// A preset ID joins the names of the preset's folders and its own with '~'. In each name a
// backslash or a '~' is escaped by a backslash, an empty name is written as backslash and '_',
// and a name that an earlier sibling of the same kind already has (without regard to case) gets
// its place among them: backslash, '#' and the place ("A\#2" for the second "A"). So no name
// can pass for a list place ("~" and digits) or for two names, and every preset has its own ID.
struct RIdName {
    RString name;
    int32_t occurrence = 1;
};

bool SameKind(const RXmlElement& a, const RXmlElement& b)
{
    return IsFolder(a) == IsFolder(b) && IsPreset(a) == IsPreset(b);
}

void AppendIdName(RString& id, const RXmlElement& element)
{
    const RString name = FolderName(element);
    if (name.IsEmpty())
        id.Append(RString("\\_"));
    for (int32_t i = 0; i < name.GetLength(); ++i) {
        if (name[i] == u'\\' || name[i] == u'~')
            id.Append(u'\\');
        id.Append(name[i]);
    }
    int32_t occurrence = 1;
    if (const RXmlElement* parent = element.GetParent())
        for (const RXmlElement* sibling = parent->GetFirstChild(); sibling && sibling != &element;
             sibling = sibling->GetNextSibling())
            if (SameKind(*sibling, element) && SameNoCase(FolderName(*sibling), name))
                ++occurrence;
    if (occurrence > 1) {
        id.Append(RString("\\#"));
        id.Append(RString::FromInteger(occurrence));
    }
}

// The names of an ID; with `escaped` off, split at every '~' as IDs were before escaping.
std::vector<RIdName> SplitPresetId(const RString& id, bool escaped)
{
    std::vector<RIdName> names(1);
    const int32_t length = id.GetLength();
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = id[i];
        if (c == u'~') {
            names.emplace_back();
            continue;
        }
        if (escaped && c == u'\\' && i + 1 < length) {
            const char16_t next = id[i + 1];
            if (next == u'\\' || next == u'~') {
                names.back().name.Append(next);
                ++i;
                continue;
            }
            if (next == u'_') {
                ++i;
                continue;
            }
            if (next == u'#') {
                int32_t end = i + 2;
                int32_t occurrence = 0;
                for (; end < length && id[end] >= u'0' && id[end] <= u'9' && occurrence < 100000000; ++end)
                    occurrence = occurrence * 10 + (id[end] - u'0');
                if (end > i + 2 && (end == length || id[end] == u'~')) {
                    names.back().occurrence = occurrence;
                    i = end - 1;
                    continue;
                }
            }
        }
        names.back().name.Append(c);
    }
    return names;
}

// The `occurrence`-th child of that kind and name (compared without regard to case), or null.
RXmlElement* FindChild(const RXmlElement& parent, const RIdName& name, bool folder)
{
    int32_t seen = 0;
    for (RXmlElement* child = parent.GetFirstChild(); child; child = child->GetNextSibling())
        if ((folder ? IsFolder(*child) : IsPreset(*child)) && SameNoCase(FolderName(*child), name.name) &&
            ++seen == name.occurrence)
            return child;
    return nullptr;
}

RXmlElement* FindByIdNames(RXmlElement& root, const std::vector<RIdName>& names)
{
    RXmlElement* folder = &root;
    for (size_t i = 0; i + 1 < names.size() && folder; ++i)
        folder = FindChild(*folder, names[i], true);
    return folder ? FindChild(*folder, names.back(), false) : nullptr;
}

}  // namespace

// ---- File locations

RString RPresetManager::GetLibraryFileName() const
{
    return KindName + RString(".presets");
}

RString RPresetManager::GetOldLibraryFileName() const
{
    return KindName + RString("presets.xml");
}

RString RPresetManager::GetLibraryPath(bool allUsers) const
{
    if (!LibraryFile.IsEmpty())
        return LibraryFile;
    return allUsers ? RModule::GetDataPath_File_Global_Shared(GetLibraryFileName())
                    : RModule::GetDataPath_File_User_Shared(GetLibraryFileName(), false);
}

RString RPresetManager::GetOldLibraryPath() const
{
    if (!LibraryFile.IsEmpty())
        return RString();
    return RModule::GetDataPath_File_User_Shared(GetOldLibraryFileName(), false);
}

RXmlElement& RPresetManager::GetLibrary()
{
    if (!PresetTree)
        PresetTree = std::make_unique<RXmlElement>(KindName + RString("presets"));
    return *PresetTree;
}

// ---- Reading and writing

bool RPresetManager::StampLibraryFile()
{
    if (!IsActive())
        return false;
    bool stamped = false;
    try {
        StampSize = RFile::GetFileSize(LibraryPath);
        RDateTime modified;
        RFile::GetFileTimes(LibraryPath, nullptr, &modified, nullptr);
        StampTime = modified;
        stamped = true;
    } catch (const RException&) {
    } catch (...) {
        ReportSystemException("LoadXML test cache");
    }
    return stamped;
}

void RPresetManager::ReadLibraryFile()
{
    RXmlElement& root = GetLibrary();
    ++LibraryReads;
    try {
        LoadBoundedPresetFile(root, LibraryPath, kMaxPresetLibraryBytes, "preset library");
    } catch (const RException&) {
        // A load that fails may have left nothing or the old tree; neither is this file.
        root.Clear();
        throw;
    }
    if (NormalizeLibrary(root) > 0) {
        try {
            root.SaveToFile(LibraryPath, false, RFile::GetParentPath(LibraryPath));
        } catch (const RException&) {
            // The file stays as it was; the library in memory is its stored form all the same.
        }
    }
}

void RPresetManager::UpdatePresetList()
{
    if (!IsActive())
        return;
    LibraryPath = GetLibraryPath(false);
    if (!staleSaveFilesRemoved) {
        // Saves of the library killed mid-way (by a host that crashed) leave their temporary
        // files beside it; the next save of this file removes them too, but it may never come.
        staleSaveFilesRemoved = true;
        RFileStream::RemoveStaleSaveFiles(LibraryPath);
    }
    RXmlElement& root = GetLibrary();
    // A damaged file already reported stands for an empty library until the file changes.
    const bool damagedAndReported = SameNoCase(unreadablePath, LibraryPath);
    if (root.GetAttributeCount() > 0 || root.GetFirstChild() || damagedAndReported) {
        bool current = false;
        try {
            RDateTime modified;
            if (RFile::GetFileSize(LibraryPath) == StampSize) {
                RFile::GetFileTimes(LibraryPath, nullptr, &modified, nullptr);
                current = SameStamp(modified, StampTime);
            }
        } catch (const RException&) {
        } catch (...) {
            ReportSystemException("LoadXML test cache");
        }
        if (current)
            return;
    }
    root.SetName(KindName + RString("presets"));
    if (RFile::FileExists(LibraryPath)) {
        try {
            ReadLibraryFile();
            unreadablePath = RString();
            unreadableKept = false;
        } catch (const RException& e) {
            // Reported once, with the damaged bytes kept aside at once: from then on the kind
            // works on an empty library, and the first save starts the file anew.
            root.SetFlags(uint8_t(root.GetFlags() | RXmlElement::kFlagPartialStore));
            StampLibraryFile();
            unreadablePath = LibraryPath;
            unreadableKept = false;
            const RString kept = LibraryPath + RString(".unreadable");
            RString copyFailure;
            try {
                RFile::CopyFile(LibraryPath, kept, RFile::GetParentPath(LibraryPath));
                unreadableKept = true;
            } catch (const RException& failure) {
                copyFailure = failure.GetMessage();
            }
            TellListChanged();
            RFormatter message(RTextRef(
                unreadableKept
                    ? "The preset library \"{0}\" could not be read: {1} It is kept as \"{2}\" before "
                      "presets are saved over it."
                    : "The preset library \"{0}\" could not be read: {1} It could not be kept as \"{2}\", so "
                      "no presets are saved over it: {3}"));
            message.AddString(LibraryPath).AddString(e.GetMessage()).AddString(kept).AddString(copyFailure);
            throw RException(message.GetText());
        }
    } else {
        // First use: the old file or the all-users copy, read only; the library becomes a file of
        // its own with the first save.
        try {
            ++LibraryReads;
            LoadBoundedPresetFile(root, GetOldLibraryPath(), kMaxPresetLibraryBytes, "preset library");
        } catch (const RException&) {
            root.Clear();
            const RString allUsers = GetLibraryPath(true);
            if (RFile::FileExists(allUsers)) {
                try {
                    LoadBoundedPresetFile(root, allUsers, kMaxPresetLibraryBytes, "preset library");
                } catch (const RException&) {
                    root.Clear();
                }
            }
        }
        root.SetName(KindName + RString("presets"));
    }
    root.SetFlags(uint8_t(root.GetFlags() | RXmlElement::kFlagPartialStore));
    StampLibraryFile();
    TellListChanged();
}

void RPresetManager::ReloadLibrary()
{
    if (!IsActive())
        return;
    LibraryPath = GetLibraryPath(false);
    RXmlElement& root = GetLibrary();
    root.SetName(KindName + RString("presets"));
    // Whatever the file holds now is read anew; a damaged one is reported (and kept aside) by
    // the next UpdatePresetList.
    unreadablePath = RString();
    unreadableKept = false;
    try {
        ReadLibraryFile();
    } catch (const RException&) {
    }
    root.SetFlags(uint8_t(root.GetFlags() | RXmlElement::kFlagPartialStore));
    StampLibraryFile();
    TellListChanged();
}

void RPresetManager::SaveLibrary()
{
    if (!IsActive())
        return;
    if (LibraryPath.IsEmpty())
        LibraryPath = GetLibraryPath(false);
    RXmlElement& root = GetLibrary();
    root.SetFlags(uint8_t(root.GetFlags() | RXmlElement::kFlagPartialStore));
    NormalizeLibrary(root);
    const RString folder = RFile::GetParentPath(LibraryPath);
    // What could not be read is kept beside the library before a save replaces it; when that
    // copy cannot be made, nothing is saved over it.
    if (!unreadableKept && SameNoCase(unreadablePath, LibraryPath) && RFile::FileExists(LibraryPath)) {
        RFile::CopyFile(LibraryPath, LibraryPath + RString(".unreadable"), folder);
        unreadableKept = true;
    }
    root.SaveToFile(LibraryPath, false, folder);
    unreadablePath = RString();
    unreadableKept = false;
    StampLibraryFile();
}

int32_t RPresetManager::NormalizeLibrary(RXmlElement& root)
{
    int32_t changes = 0;
    if (RXmlElement* exchange = FindChildFolder(root, RString(kExchangeFolder))) {
        for (;;) {
            RXmlElement* folder = exchange->GetFirstChild();
            while (folder && !IsFolder(*folder))
                folder = folder->GetNextSibling();
            if (!folder)
                break;
            while (RXmlElement* child = folder->GetFirstChild())
                exchange->AppendSubItem(child);
            exchange->UnlinkSubItem(folder, false);
            changes = 1;
        }
    }
    for (RXmlElement* element = root.GetFirstChild(); element;) {
        if (!IsPreset(*element)) {
            element = NextInWalk(element, &root);
            continue;
        }
        RXmlElement* next = NextSkippingChildren(element, &root);
        if (!element->FindAttribute(NameKey())) {
            if (element->GetAttributeCount() > 0 || element->GetFirstChild())
                return 0;
            element->GetParent()->UnlinkSubItem(element, false);
        } else if (!element->FindAttribute("compressed")) {
            ConvertPreset(*element);
            ++changes;
        }
        element = next;
    }
    return changes;
}

// ---- Presets and preset IDs

void RPresetManager::CollectPresets(RXmlElement& folder, RPresetList& list, bool leaveOutRandomizer)
{
    const RXmlElement* randomizer = nullptr;
    const RXmlElement* randomizerMulti = nullptr;
    if (leaveOutRandomizer && !PresetToolsEnabled) {
        randomizer = FindChildFolder(folder, RString(kRandomizerFolder));
        randomizerMulti = FindChildFolder(folder, RString(kRandomizerMultiFolder));
    }
    std::vector<RXmlElement*> folders;
    for (RXmlElement* child = folder.GetFirstChild(); child; child = child->GetNextSibling()) {
        if (IsPreset(*child))
            list.Add(child);
        else if (IsFolder(*child) && child != randomizer && child != randomizerMulti)
            folders.push_back(child);
    }
    std::vector<RString> names;
    names.reserve(folders.size());
    for (RXmlElement* f : folders)
        names.push_back(FolderName(*f));
    std::vector<size_t> order(folders.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return names[a].CompareRangeNoCase(0, names[b], 0,
                                           std::max(names[a].GetLength(), names[b].GetLength())) < 0;
    });
    for (size_t i : order)
        CollectPresets(*folders[i], list, false);
}

RString RPresetManager::GetPresetPath(RXmlElement& preset)
{
    RString path;
    AppendIdName(path, preset);
    for (RXmlElement* folder = preset.GetParent(); folder && folder->GetParent();
         folder = folder->GetParent()) {
        RString name;
        AppendIdName(name, *folder);
        name.Append(u'~');
        path = name + path;
    }
    return path;
}

RString RPresetManager::GetPresetID(RXmlElement& preset, const RPresetList& list)
{
    if (preset.FindAttribute(NameKey()))
        return GetPresetPath(preset);
    int32_t index = -1;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == &preset) {
            index = i;
            break;
        }
    return RString("~") + RString::FromInteger(index);
}

int32_t RPresetManager::FindPresetIndex(RXmlElement& root, const RPresetList& list, const RString& id)
{
    if (id.IsEmpty())
        return -1;
    // A list place: "~" and digits, nothing else.
    if (id[0] == u'~' && id.GetLength() > 1) {
        int64_t number = 0;
        int32_t at = 1;
        for (; at < id.GetLength() && id[at] >= u'0' && id[at] <= u'9'; ++at)
            number = std::min<int64_t>(number * 10 + (id[at] - u'0'), int64_t(1) << 40);
        if (at == id.GetLength())
            return number < list.GetCount() ? int32_t(number) : -1;
        if (id[1] == u'-' && at == 1)
            return -1;
    }
    RXmlElement* preset = FindByIdNames(root, SplitPresetId(id, true));
    // IDs stored before names were escaped: the names as they stand, split at every '~'.
    if (!preset)
        preset = FindByIdNames(root, SplitPresetId(id, false));
    if (!preset)
        return -1;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == preset)
            return i;
    return -1;
}

void RPresetManager::ReadPresetContent(RXmlElement& preset, RXmlElement& target)
{
    if (preset.FindAttribute("compressed")) {
        // A preset's settings are inflated no further than one preset holds.
        RMemoryStream stream;
        if (!preset.GetValue().IsEmpty())
            preset.GetValue().WriteBufferToStream(stream, true, true, kMaxPresetBytes + 1);
        if (stream.GetSize() > kMaxPresetBytes) {
            RFormatter message(
                RTextRef("The preset \"{0}\" inflates to more than the {1} bytes a preset holds."));
            message.AddString(preset.GetAttributeText(NameKey())).AddInteger(kMaxPresetBytes);
            throw RException(message.GetText(), kExceptionOverBudget);
        }
        stream.Seek(0, RStream::kSeekFromStart);
        target.Load(stream, kMaxPresetBytes);
    } else {
        target.CopyFrom(preset);
    }
}

void RPresetManager::CopySharedAttributes(RXmlElement& preset, RXmlElement& target)
{
    RXmlElement* folder = preset.GetParent();
    for (int32_t i = 0; i < 100; ++i) {
        const RAttributeKey key(RString("SharedAttribute") + RString::FromInteger(i));
        if (const RAttributeNode* own = preset.FindAttribute(key))
            target.SetAttribute(key, own->GetValue());
        else if (const RAttributeNode* shared = folder ? folder->FindAttribute(key) : nullptr)
            target.SetAttribute(key, shared->GetValue());
        else
            break;
    }
}

RXmlElement* RPresetManager::GetTopLevelPreset(int32_t index)
{
    int32_t n = 0;
    for (RXmlElement* child = GetLibrary().GetFirstChild(); child; child = child->GetNextSibling())
        if (IsPreset(*child) && n++ == index)
            return child;
    throw RException("Preset hasn't been found.");
}

void RPresetManager::ReadTopLevelPresetContent(int32_t index, RXmlElement& target)
{
    RXmlElement& preset = *GetTopLevelPreset(index);
    if (preset.FindAttribute("compressed")) {
        ReadPresetContent(preset, target);
        CopySharedAttributes(preset, target);
    } else {
        target.CopyFrom(preset);
    }
}

// ---- Bounded reads and the numbers of a preset

namespace {

[[noreturn]] void ThrowTooLong(const RString& name, int64_t size, int64_t maxBytes, const char* kind)
{
    RFormatter message(RTextRef("The file \"{0}\" is {1} bytes long, more than the {2} bytes a {3} holds."));
    message.AddString(name).AddInteger(size).AddInteger(maxBytes).AddString(RString(kind));
    throw RException(message.GetText(), kExceptionOverBudget);
}

// Whether a text reads as NaN (RString::ToDouble): blanks, an optional sign, "nan" in any letter
// case, then anything but a letter ("nan", "-NaN", "nan(0x1)", "nan5"). A word that merely begins
// so ("Nanny", "nano.wav") is a text of the owner's, not a number.
bool IsNotANumberText(const RString& text)
{
    const int32_t length = text.GetLength();
    int32_t i = 0;
    while (i < length && (text[i] == u' ' || (text[i] >= 9 && text[i] <= 13)))
        ++i;
    if (i < length && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const char16_t* word = u"nan";
    for (int32_t k = 0; k < 3; ++k, ++i)
        if (i >= length || (text[i] | 0x20) != word[k])
            return false;
    const char16_t next = i < length ? char16_t(text[i] | 0x20) : u'\0';
    return !(next >= u'a' && next <= u'z');
}

bool IsNotANumber(const RVariant& value)
{
    if (value.IsText())
        return IsNotANumberText(value.GetString());
    return (value.GetType() == RVariant::kFloat || value.GetType() == RVariant::kDouble) &&
           std::isnan(value.GetDouble());
}

[[noreturn]] void ThrowNotANumber(const RString& name)
{
    RFormatter message(RTextRef("The preset cannot be loaded: its value \"{0}\" is not a number."));
    message.AddString(name);
    throw RException(message.GetText());
}

}  // namespace

void LoadBoundedPresetFile(RXmlElement& tree, const RString& path, int64_t maxBytes, const char* kind)
{
    RFileStream file(path, RFileStream::kOpenRead);
    const int64_t size = file.GetSize();
    if (size > maxBytes)
        ThrowTooLong(path, size, maxBytes, kind);
    LoadBoundedPresetData(tree, file, path, maxBytes, kind);
    file.Close();
}

void LoadBoundedPresetData(RXmlElement& tree, RStream& stream, const RString& name, int64_t maxBytes,
                           const char* kind)
{
    try {
        tree.Load(stream, maxBytes);
    } catch (const RException& e) {
        if (e.GetCode() != kExceptionOverBudget)
            throw;
        RFormatter message(RTextRef("The file \"{0}\" inflates to more than the {1} bytes a {2} holds."));
        message.AddString(name).AddInteger(maxBytes).AddString(RString(kind));
        throw RException(message.GetText(), kExceptionOverBudget);
    }
}

void VerifyPresetNumbers(const RXmlElement& settings)
{
    static const RAttributeKey info = RAttributeKey::Literal("info");
    // An element's text (a folder, a shape's name) is no number of the owner's.
    if (!settings.GetValue().IsText() && IsNotANumber(settings.GetValue()))
        ThrowNotANumber(settings.GetName());
    for (const RAttributeNode* node = settings.GetAttributes().GetFirst(); node; node = node->GetNext()) {
        if (node->GetKey() == NameKey() || node->GetKey() == info)
            continue;
        if (IsNotANumber(node->GetValue()))
            ThrowNotANumber(node->GetName());
    }
    for (const RXmlElement* child = settings.GetFirstChild(); child; child = child->GetNextSibling())
        VerifyPresetNumbers(*child);
}

// ---- Word lists and random names

RString RPresetManager::RandomWordFromList(int32_t number)
{
    RFormatter fileName(RTextRef("WORDLIST{0}.txt"));
    fileName.AddInteger(number);
    RFileStream file(RModule::GetDataPath_File_User_Shared(fileName.GetText(), false),
                     RFileStream::kOpenRead);
    const int64_t size = file.GetSize();
    // An empty list has no position to draw; it reads as a list without a next line.
    if (size <= 0)
        throw RException("Could not load a line from stream.", 256);
    int64_t position = RRandom48::Next();
    if (position >= size)
        position %= size;
    file.Seek(position, 0);
    ReadLineOrThrow(file);
    RString word = ReadLineOrThrow(file);
    word.Trim();
    return word;
}

RString RPresetManager::RandomPresetName()
{
    const RString second = RandomWordFromList(2);
    const RString first = RandomWordFromList(1);
    RString name = first + RString(" ") + second;
    name.MakeLower();
    RString head = name.Left(1);
    head.MakeUpperAscii();
    return head + name.Right(name.GetLength() - 1);
}
