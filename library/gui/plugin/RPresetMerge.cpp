/*
 * Merges one preset tree into another, level by level. MergePresets matches presets by merge key
 * and folders by name, descends where both sides have the folder and copies the folder whole where
 * the destination lacks it. Key comparisons ignore case and accents throughout. The source tree is
 * changed too when categories are renamed.
 */
#include "gui/plugin/RPresetMerge.h"

#include <unordered_map>
#include <vector>

#include "core/RException.h"
#include "core/RStringCompare.h"
#include "core/RStringMap.h"
#include "core/RVariant.h"
#include "io/RXmlElement.h"

namespace {

// Keys compared as the library's string maps compare them: case and accents ignored. A hash map
// keeps a merge of many thousand presets near linear.
struct RFoldedHash {
    // Must ignore the same differences as RFoldedEqual: equal keys with different hashes would not
    // find each other in the map.
    size_t operator()(const RString& key) const { return StringMapHash(key); }
};
struct RFoldedEqual {
    bool operator()(const RString& a, const RString& b) const { return CompareFolded(a, b) == 0; }
};
using RKeyMap = std::unordered_map<RString, RXmlElement*, RFoldedHash, RFoldedEqual>;

// Collects the children into a list first, so a caller's loop does not depend on an iterator over
// a tree it is changing. The pointers still belong to the tree.
std::vector<RXmlElement*> ChildrenNamed(RXmlElement& parent, const char* name)
{
    std::vector<RXmlElement*> children;
    RSubItemIterator it(&parent, RTextRef(name));
    while (it.Next())
        children.push_back(it.GetCurrent());
    return children;
}

struct RCategory {
    const char* word;
    const char* folder;
};

// Order matters, because the first word found anywhere in the folder name decides. "Synth Bass"
// contains both "bass" and "syn" and becomes "Bass", as "bass" stands earlier.
constexpr RCategory kCategories[] = {
    {"drum", "Drums"},      {"arp", "Arp"},     {"bass", "Bass"},     {"fx", "FX"},       {"effect", "FX"},
    {"pad", "Pad"},         {"lead", "Lead"},   {"key", "Keyboards"}, {"organ", "Organ"}, {"bell", "Bells"},
    {"perc", "Percussive"}, {"pluck", "Pluck"}, {"syn", "Synth"},     {"brass", "Brass"}, {"gato", "Gator"},
    {"seq", "Sequences"},   {"dron", "Drones"}, {"string", "Strings"}};

}  // namespace

RString PresetCategoryName(const RString& folderName)
{
    for (const RCategory& category : kCategories)
        if (folderName.FindNoCase(RTextRef(category.word)) >= 0)
            return RString(category.folder);
    return folderName;
}

// Builds a key from the preset's content: the value text when the preset is marked compressed and
// has a value, otherwise its attributes in stored order. Attributes A=1, ExchangeIndex=5 and B=2
// give "A=1;B=2;". The same attributes in another order give another key.
RString GetPresetContentKey(RXmlElement& preset)
{
    // The key covers only the value and the attributes, so a preset with child elements cannot be
    // told apart by it and is refused.
    if (preset.GetFirstChild())
        throw RException("Cannot merge presets without names.");
    const RAttributeNode* compressed = preset.FindAttribute("compressed");
    if (!preset.GetValue().IsEmpty() && compressed && compressed->GetValue().GetInt32() != 0)
        return preset.GetValue().GetString();
    RString key;
    for (const RAttributeNode* node = preset.GetAttributes().GetFirst(); node; node = node->GetNext()) {
        // The merge writes this mark itself; in the key, it would make otherwise equal presets
        // differ.
        if (CompareFolded(RTextRef(node->GetName()), RTextRef("ExchangeIndex")) == 0)
            continue;
        key.Append(RString(node->GetName()));
        key.Append(RString::Literal("="));
        key.Append(node->GetValue().GetString());
        key.Append(RString::Literal(";"));
    }
    return key;
}

// A name attribute decides alone, whatever the settings are; content is compared only for presets
// without one.
RString GetPresetMergeKey(RXmlElement& preset)
{
    if (const RAttributeNode* name = preset.FindAttribute("name"))
        return name->GetValue().GetString();
    return GetPresetContentKey(preset);
}

// Marks the presets of the folder and its subfolders, and returns how many it marked.
int32_t SetExchangeIndexRecursive(RXmlElement& folder, const RString& indexText)
{
    int32_t count = 0;
    for (RXmlElement* preset : ChildrenNamed(folder, "preset")) {
        preset->SetAttribute("ExchangeIndex", RVariant()).SetString(indexText);
        ++count;
    }
    for (RXmlElement* child : ChildrenNamed(folder, "Directory"))
        count += SetExchangeIndexRecursive(*child, indexText);
    return count;
}

// Returns the number of incoming presets taken over, subfolders included, whether they replaced
// one or were added. A negative exchangeIndex writes no marks.
int32_t MergePresets(RXmlElement& destination, RXmlElement& source, int32_t exchangeIndex,
                     RPresetMergePolicy policy, bool renameCategories)
{
    int32_t count = 0;

    // Presets first: the map holds the destination's presets as they were, so presets appended
    // here are never matched by later incoming ones; of two equal keys the later one wins.
    RKeyMap presets;
    const std::vector<RXmlElement*> existing = ChildrenNamed(destination, "preset");
    presets.reserve(existing.size());
    for (RXmlElement* preset : existing)
        presets.insert_or_assign(GetPresetMergeKey(*preset), preset);
    for (RXmlElement* incoming : ChildrenNamed(source, "preset")) {
        const RString key = GetPresetMergeKey(*incoming);
        RXmlElement* target = nullptr;
        // Under any other policy target stays null, so the incoming preset is added even if its
        // key exists.
        if (policy == RPresetMergePolicy::kReplace) {
            const auto found = presets.find(key);
            if (found != presets.end())
                target = found->second;
        }
        if (target && incoming->FindAttribute("compressed")) {
            // Only the settings change: the preset keeps its name, information and mark.
            target->RemoveAllSubItems();
            target->SetAttribute("compressed", RVariant()).SetBool(true);
            target->SetValue(incoming->GetValue());
        } else {
            if (!target)
                target = new RXmlElement(RTextRef("preset"), &destination);
            target->CopyFrom(*incoming);
        }
        // Set after the copy, which would otherwise bring the source's own mark over this one.
        if (exchangeIndex >= 0)
            target->SetAttribute("ExchangeIndex", RVariant()).SetInt32(exchangeIndex);
        ++count;
    }

    RKeyMap folders;
    for (RXmlElement* folder : ChildrenNamed(destination, "Directory"))
        folders.insert_or_assign(folder->GetAttribute("Name").GetString(), folder);
    for (RXmlElement* incoming : ChildrenNamed(source, "Directory")) {
        RString name = incoming->GetAttribute("Name").GetString();
        // Renaming comes before the lookup, so an incoming "Bass Sounds" joins an existing "Bass".
        // The new name is written to the source element because CopyFrom below takes it from
        // there.
        if (renameCategories) {
            name = PresetCategoryName(name);
            incoming->SetAttribute("Name", RVariant()).SetString(name);
        }
        const auto found = folders.find(name);
        if (found != folders.end()) {
            count += MergePresets(*found->second, *incoming, exchangeIndex, policy, renameCategories);
            continue;
        }
        auto* copy = new RXmlElement(RTextRef("Directory"), &destination);
        copy->CopyFrom(*incoming);
        // The copied folder bypasses the preset loop, so its presets are counted here, and marked
        // in the same pass when an index is given.
        if (exchangeIndex < 0)
            count += copy->CountSubItemsRecursive(RTextRef("preset"));
        else
            count += SetExchangeIndexRecursive(*copy, RString::FromInteger(exchangeIndex));
    }
    return count;
}
