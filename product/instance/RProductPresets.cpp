// The product's own presets: one settings-tree file per preset, ".preset", in a folder tree per
// preset id under the user's documents folder. There is no index: the folder tree is the store.
// Folders and names come from preset files, host projects and the user, so every one is checked
// before it is joined under a root. Threads: the user-interface thread.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RStringCompare.h"
#include "core/RSystemFolders.h"
#include "core/RVariant.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/window/RControl.h"
#include "instance/RProductDefinition.h"
#include "io/RFileFilter.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/links/RMultiParameter.h"

namespace {

RMultiParameter* MultiParameterAt(RAudioPlugin& plugin, int32_t i)
{
    return i >= 0 && i < plugin.multiParameters.GetCount() ? AsMultiParameter(plugin.multiParameters[i])
                                                           : nullptr;
}

// The id as an element name: only its ASCII letters and digits ("Drum Kit-2" gives "DrumKit2").
RString PresetIdKey(const RString& id)
{
    RString key = id;
    key.KeepAlphanumeric();
    return key;
}

// The whole product's walk does not enter the "@" folders of the other ids, which lie inside
// its root.
class RSkipIdFolders : public RFolderCallback {
public:
    explicit RSkipIdFolders(const RString& root) : root(RFile::NormalizePath(root)) {}
    bool AcceptFolder(const RString& path) override
    {
        const RString folder = RFile::NormalizePath(path);
        if (folder.GetLength() <= root.GetLength())
            return true;
        const int32_t slash = folder.FindLastChar(u'/');
        return !(slash == root.GetLength() && folder.GetLength() > slash + 1 && folder[slash + 1] == u'@');
    }

private:
    RString root;
};

// Whether a preset's stored value reads as a number whole: an integer, a float or double, or a
// text that is one number and nothing else (RString::ToDoubleWhole, as the value reader takes
// it). Infinity and numbers past the double range count: they are clamped. `notANumber` tells a
// NaN from what is no number at all.
bool ReadsAsNumber(const RVariant& value, bool& notANumber)
{
    notANumber = false;
    double number = 0.0;
    switch (value.GetType()) {
        case RVariant::kInt64:
        case RVariant::kInt32:
        case RVariant::kInt16:
        case RVariant::kInt8:
            return true;
        case RVariant::kFloat:
        case RVariant::kDouble:
            number = value.GetDouble();
            break;
        case RVariant::kText:
            if (!value.GetString().ToDoubleWhole(number))
                return false;
            break;
        default:
            return false;
    }
    notANumber = std::isnan(number);
    return !notANumber;
}

// The values a preset load reads (the attribute of every listed multi-parameter that takes part
// in presets), each checked to read as a number; raises for the first that does not.
void VerifyPresetValues(RAudioPlugin& plugin, const RXmlElement& tree, const std::vector<int32_t>& listed)
{
    for (int32_t i : listed) {
        const RMultiParameter* multi = MultiParameterAt(plugin, i);
        if (!multi || !multi->StorableInPresets)
            continue;
        const RString key = RString::FromInteger(i + 1);
        const RAttributeNode* node = tree.FindAttribute(RAttributeKey(key));
        bool notANumber = false;
        if (!node || ReadsAsNumber(node->GetValue(), notANumber))
            continue;
        RString shown;
        if (node->GetValue().IsText()) {
            shown = node->GetValue().GetString();
            if (shown.GetLength() > 40)
                shown = shown.Left(40) + RString("...");
            shown = RString(" (\"") + shown + RString("\")");
        }
        throw RException(RString("The preset cannot be loaded: its value \"") + key +
                         RString(notANumber ? "\" is not a number" : "\" cannot be read as a number") +
                         shown + RString("."));
    }
}

// The id's entry of the slot in use in one of the two per-slot arrays (names or folders).
RString& CurrentSlotEntry(RProductDefinition& definition, RStringArray (&slots)[2], const RString& id)
{
    const uint32_t index = definition.FindPresetId(id);
    RStringArray& entries = slots[definition.abSelection & 1];
    if (index >= static_cast<uint32_t>(entries.GetCount()))
        throw RException("Internal preset system failure.");
    return entries[static_cast<int32_t>(index)];
}

}  // namespace

bool IsSafePresetFolder(const RString& folder)
{
    if (folder.IsEmpty())
        return true;
    if (folder[0] == u'/' || folder.FindChar(u'\\') >= 0 || folder.FindChar(u':') >= 0)
        return false;
    int32_t start = 0;
    while (start <= folder.GetLength()) {
        int32_t end = folder.FindChar(u'/', start);
        if (end < 0)
            end = folder.GetLength();
        const RString part = folder.Mid(start, end - start);
        if (part == RString("..") || (part.IsEmpty() && end < folder.GetLength()))
            return false;
        start = end + 1;
    }
    return true;
}

bool IsSafePresetName(const RString& name)
{
    return !name.IsEmpty() && name.FindChar(u'/') < 0 && name.FindChar(u'\\') < 0 &&
           name.Find(RString("..")) < 0;
}

int32_t CompareProductPresetPaths(const RString& a, const RString& b)
{
    const bool aNested = a.FindChar(u'/') >= 0;
    const bool bNested = b.FindChar(u'/') >= 0;
    if (aNested != bNested)
        return aNested ? 1 : -1;
    return CompareNaturalStrings(a, b);
}

uint32_t RAudioPlugin::FindProductPresetIndex(const RString& id) const
{
    return productDefinition->FindPresetId(id);
}

RString& RAudioPlugin::GetCurrentPresetName(const RString& id)
{
    RProductDefinition& definition = *productDefinition;
    return CurrentSlotEntry(definition, definition.presetNames, id);
}

RString& RAudioPlugin::GetCurrentPresetFolder(const RString& id)
{
    RProductDefinition& definition = *productDefinition;
    return CurrentSlotEntry(definition, definition.presetFolders, id);
}

bool RAudioPlugin::ProductPresetFoldersEnabled() const
{
    return GetPresetFoldersEnabled(*productDefinition) != 0;
}

bool RAudioPlugin::ProductPresetFoldersShown() const
{
    return productDefinition->GetPresetFoldersShow();
}

void RAudioPlugin::CreateProductPresetFolder(const RString& name, const RString& id)
{
    // A typed name: one folder directly in the id's root, never a path out of it.
    if (!IsSafePresetName(name))
        throw RException("Invalid preset folder name.");
    RFile::CreatePath(RFile::CombinePath(GetProductPresetFolder(id, false), name));
}

RString RAudioPlugin::GetProductPresetFolder(const RString& id, bool shared)
{
    RProductDefinition& definition = *productDefinition;
    RString company = definition.GetAttributeText(RAttributeKey("company"), RString("Parvane"));
    company.RemoveWhitespace();
    const RString name = definition.GetAttributeText(RAttributeKey("name"), GetName());
    // The factory presets an installer places in the all-users data folder; on this platform the
    // shared documents folder may be the user's own.
    RString path =
        shared ? RFile::CombinePath(GetSystemFolderPath(kSystemFolderAllUsersData), RString("Presets"))
               : GetSystemFolderPath(kSystemFolderDocuments);
    path = RFile::CombinePath(RFile::CombinePath(path, company), name);
    if (!id.IsEmpty())
        path = RFile::CombinePath(path, RString("@") + id);
    if (shared)
        return path;

    if (!RFile::DirectoryExists(path)) {
        try {
            const RString factory = GetProductPresetFolder(id, true);
            RFile::CreatePath(path);
            if (RFile::DirectoryExists(factory) &&
                RFile::NormalizePath(factory) != RFile::NormalizePath(path)) {
                RStringArray items;
                RFile::GetFileList(true, true, factory, factory, false, items, nullptr, nullptr);
                for (int32_t i = 0; i < items.GetCount(); ++i)
                    RFile::CopyFileOrFolder(RFile::CombinePath(factory, items[i]),
                                            RFile::CombinePath(path, items[i]));
            }
        } catch (const RException& e) {
            ErrorDialog(GetEditorControl(), e.GetMessage());
        }
    }
    RFile::CreatePath(path);
    return path;
}

RString RAudioPlugin::GetProductPresetPath(const RString& folder, const RString& name, const RString& id)
{
    if (!IsSafePresetFolder(folder) || !IsSafePresetName(name))
        throw RException("Invalid preset name.");
    return RFile::CombinePath(RFile::CombinePath(GetProductPresetFolder(id, false), folder), name) +
           RString(".preset");
}

void RAudioPlugin::LoadProductPreset(const RString& id)
{
    RProductDefinition& definition = *productDefinition;
    const RString name = GetCurrentPresetName(id);
    const uint32_t index = definition.FindPresetId(id);
    const RString folder = definition.presetFolders[definition.abSelection & 1][static_cast<int32_t>(index)];
    const RString path = GetProductPresetPath(folder, name, id);

    // The whole file is read before anything is applied: a damaged file changes nothing.
    RXmlElement tree(RTextRef("preset"));
    LoadBoundedPresetFile(tree, path, kMaxProductPresetBytes, "preset");
    tree.SetFlags(tree.GetFlags() | RXmlElement::kFlagPartialStore);
    ApplyProductPreset(tree, id);

    if (!id.IsEmpty())
        return;
    RXmlElement* presets = tree.GetOrAddSubItem(RTextRef("Presets"));
    const int32_t slot = definition.abSelection & 1;
    for (int32_t i = 1; i < definition.presetStoreIds.GetCount(); ++i) {
        RXmlElement* child = presets->GetOrAddSubItem(PresetIdKey(definition.presetStoreIds[i]));
        RString storedFolder = child->GetValue().GetString();
        RString storedName = child->GetAttributeText(RAttributeKey("name"));
        // A preset file is outside input: what could leave the id's root is not taken.
        if (!IsSafePresetFolder(storedFolder))
            storedFolder = RString();
        if (!IsSafePresetName(storedName))
            storedName = RString("INIT");
        definition.presetFolders[slot][i] = storedFolder;
        definition.presetNames[slot][i] = storedName;
    }
}

void RAudioPlugin::LoadProductPreset(const RString& folder, const RString& name, const RString& id)
{
    RString& currentFolder = GetCurrentPresetFolder(id);
    RString& currentName = GetCurrentPresetName(id);
    const RString previousFolder = currentFolder;
    const RString previousName = currentName;
    currentFolder = folder;
    currentName = name;
    try {
        LoadProductPreset(id);
    } catch (...) {
        // The preset button and the project's state must not name a preset that does not sound.
        GetCurrentPresetFolder(id) = previousFolder;
        GetCurrentPresetName(id) = previousName;
        throw;
    }
}

void RAudioPlugin::ApplyProductPreset(RXmlElement& tree, const RString& id)
{
    RProductDefinition& definition = *productDefinition;
    const uint32_t index = definition.FindPresetId(id);
    const bool ofId = index > 0 && index - 1 < definition.idMultiParameters.size();
    std::vector<int32_t> listed;
    if (ofId) {
        listed = definition.idMultiParameters[index - 1];
    } else {
        listed.resize(static_cast<size_t>(std::max(0, GetPublicMultiParameterCount(definition))));
        for (size_t i = 0; i < listed.size(); ++i)
            listed[i] = static_cast<int32_t>(i);
    }
    // Refused whole before anything changes (not even an undo step): the clamps below hold a
    // number in range, but NaN passes every clamp and a text that is no number reads as 0.
    VerifyPresetValues(*this, tree, listed);

    // A preset changes many values at once: a host's save on another thread waits for all of
    // them, as it waits for a whole-state load, rather than taking half.
    const RLockGuard exclusion(GetWholeStateLock());
    UndoStoreSettings(false);
    const bool reset = (ReadDefinitionInt(definition, "resetonpreset", 0) & 1) != 0;
    std::optional<RLockGuard> processing;
    if (reset)
        processing.emplace(GetProcessingLock());

    std::vector<double>& slotValues = definition.abValues[definition.abSelection & 1];
    // A listed multi-parameter beyond the public ones has no A/B entry.
    std::vector<double> scratch(static_cast<size_t>(std::max(0, multiParameters.GetCount())), 0.0);
    auto load = [&](int32_t i) {
        RMultiParameter* multi = MultiParameterAt(*this, i);
        if (!multi)
            return;
        const bool inSlot = i < static_cast<int32_t>(slotValues.size());
        multi->LoadValue(tree, inSlot ? slotValues.data() : scratch.data(), true);
    };
    const RStorer loader{0, &tree};
    StoreProductModules(loader, ofId ? definition.idStoreModules[index - 1] : definition.storeModules);
    for (int32_t i : listed)
        load(i);

    if (reset) {
        UpdateLatency();
        processing.reset();
    }
    if (RAudioPluginInterface* host = GetHostInterface()) {
        host->SendAllAutomation();
        if (!hostingPlugin)
            host->NotifyPresetChanged();
    }
}

void RAudioPlugin::StoreProductPreset(RXmlElement& tree, const RString& id)
{
    RProductDefinition& definition = *productDefinition;
    const uint32_t index = definition.FindPresetId(id);
    const RStorer storer{1, &tree};
    if (index > 0 && index - 1 < definition.idMultiParameters.size()) {
        for (int32_t i : definition.idMultiParameters[index - 1])
            if (RMultiParameter* multi = MultiParameterAt(*this, i))
                multi->StoreValue(tree, true);
        StoreProductModules(storer, definition.idStoreModules[index - 1]);
    } else {
        const int32_t count = GetPublicMultiParameterCount(definition);
        for (int32_t i = 0; i < count; ++i)
            if (RMultiParameter* multi = MultiParameterAt(*this, i))
                multi->StoreValue(tree, true);
        StoreProductModules(storer, definition.storeModules);
    }
    if (!id.IsEmpty())
        return;
    RXmlElement* presets = tree.GetOrAddSubItem(RTextRef("Presets"));
    const int32_t slot = definition.abSelection & 1;
    for (int32_t i = 1; i < definition.presetStoreIds.GetCount(); ++i) {
        RXmlElement* child = presets->GetOrAddSubItem(PresetIdKey(definition.presetStoreIds[i]));
        RVariant folder;
        folder.SetString(definition.presetFolders[slot][i]);
        child->SetValue(folder);
        RVariant name;
        name.SetString(definition.presetNames[slot][i]);
        child->SetAttribute(RAttributeKey("name"), name);
    }
}

void RAudioPlugin::SaveProductPreset(const RString& folder, const RString& name, const RString& id)
{
    RProductDefinition& definition = *productDefinition;
    const uint32_t index = definition.FindPresetId(id);
    const RString path = GetProductPresetPath(folder, name, id);
    RXmlElement tree(RTextRef("preset"));
    tree.SetFlags(tree.GetFlags() | RXmlElement::kFlagPartialStore);
    StoreProductPreset(tree, id);
    // A preset pack unpacked into the folder may hold links; none is written through out of the
    // id's own tree.
    tree.SaveXMLToFile(path, false, GetProductPresetFolder(id, false));
    const int32_t slot = definition.abSelection & 1;
    definition.presetFolders[slot][static_cast<int32_t>(index)] = folder;
    definition.presetNames[slot][static_cast<int32_t>(index)] = name;
}

void RAudioPlugin::StepProductPreset(int32_t delta, const RString& id)
{
    RProductDefinition& definition = *productDefinition;
    const uint32_t index = definition.FindPresetId(id);
    const RString root = GetProductPresetFolder(id, false);
    RFileFilterList filter;
    filter.Add(RString(), RString("preset"));
    RSkipIdFolders skipIds(root);
    RStringArray found;
    RFile::GetFileList(false, true, root, root, true, found, &filter, id.IsEmpty() ? &skipIds : nullptr);

    std::vector<RString> list;
    for (int32_t i = 0; i < found.GetCount(); ++i)
        if (!id.IsEmpty() || found[i].FindChar(u'@') < 0)
            list.push_back(found[i]);
    if (list.empty())
        return;
    std::stable_sort(list.begin(), list.end(),
                     [](const RString& a, const RString& b) { return CompareProductPresetPaths(a, b) < 0; });

    const int32_t slot = definition.abSelection & 1;
    const RString& folder = definition.presetFolders[slot][static_cast<int32_t>(index)];
    const RString& name = definition.presetNames[slot][static_cast<int32_t>(index)];
    const RString current = RFile::CombinePath(folder, name + RString(".preset"));
    const int32_t count = static_cast<int32_t>(list.size());
    // "Lead" and "lead" are two files here: the exact path first, so that stepping from one never
    // lands on the other again. A name stored with another letter case (a project from a system
    // that ignores case) still finds its file.
    int32_t at = -1;
    for (int32_t i = 0; i < count && at < 0; ++i)
        if (list[static_cast<size_t>(i)] == current)
            at = i;
    for (int32_t i = 0; i < count && at < 0; ++i)
        if (EqualsNoCase(list[static_cast<size_t>(i)], current))
            at = i;
    // A failed load kept the current preset; the walk goes on from the file that failed.
    RProductDefinition::RFailedStep& failed = definition.failedStep;
    if (failed.index == static_cast<int32_t>(index) && failed.from == current)
        for (int32_t i = 0; i < count; ++i)
            if (list[static_cast<size_t>(i)] == failed.failed) {
                at = i;
                break;
            }
    const int32_t position = at < 0 ? 0 : ((delta % count) + at + count) % count;
    const RString next = list[static_cast<size_t>(position)];
    const int32_t slash = next.FindLastChar(u'/');
    try {
        LoadProductPreset(slash < 0 ? RString() : next.Left(slash),
                          next.Mid(slash + 1, next.GetLength() - slash - 1 - 7), id);
    } catch (...) {
        failed = {static_cast<int32_t>(index), current, next};
        throw;
    }
    failed = {};
}

void RAudioPlugin::StepProductPresetFromControl(int32_t delta, RControl* sender)
{
    RProductDefinition& definition = *productDefinition;
    // The builder attaches index + 1; a control without it steps the whole product.
    const auto tagged = sender ? reinterpret_cast<intptr_t>(sender->FindAttachment(kPresetIdAttachment)) : 0;
    const int32_t index =
        tagged > 0 && tagged <= definition.presetStoreIds.GetCount() ? static_cast<int32_t>(tagged - 1) : 0;
    StepProductPreset(delta, definition.presetStoreIds[index]);
}

void RAudioPlugin::RandomizePresetId(const RString& id, bool mutate)
{
    RProductDefinition& definition = *productDefinition;
    UndoStoreSettings(false);
    const uint32_t index = definition.FindPresetId(id);
    if (index > 0 && index - 1 < definition.idMultiParameters.size()) {
        for (int32_t i : definition.idMultiParameters[index - 1])
            if (RMultiParameter* multi = MultiParameterAt(*this, i))
                multi->Randomize(mutate);
        if (hostInterface)
            hostInterface->SendAllAutomation();
        return;
    }
    const int32_t count = GetPublicMultiParameterCount(definition);
    for (int32_t i = 0; i < count; ++i)
        if (RMultiParameter* multi = MultiParameterAt(*this, i))
            multi->Randomize(mutate);
    // The new values reach the host as edits, as a preset's do.
    if (hostInterface)
        hostInterface->SendAllAutomation();
}
