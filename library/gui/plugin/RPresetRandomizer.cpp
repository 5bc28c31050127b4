#include "gui/plugin/RPresetRandomizer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/RException.h"
#include "core/RRandom48.h"
#include "core/RStringCompare.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/plugin/RPresetManager.h"
#include "io/RXmlElement.h"

namespace {

const RTextRef kDirectory("Directory");

// The element's weight under the key: its integer value, 100 without it, negative as 0.
int64_t WeightOf(RXmlElement& element, const RAttributeKey& key)
{
    const RAttributeNode* node = element.FindAttribute(key);
    if (!node)
        return 100;
    return std::max<int64_t>(0, node->GetValue().GetInt64());
}

bool HasKey(RXmlElement& element, const RAttributeKey& key)
{
    return element.FindAttribute(key) != nullptr;
}

// An integer attribute, or the fallback when it is absent.
int64_t ReadInteger(RXmlElement& element, const char* name, int64_t fallback)
{
    const RAttributeNode* node = element.FindAttribute(RAttributeKey(name));
    return node ? node->GetValue().GetInt64() : fallback;
}

// One draw of the shared generator modulo the total, the walk through the weights, and the
// last candidate when the walk ends without a pick (weights of 0 at the end). Null for an empty
// list.
template <typename Get>
size_t ChooseByWeight(size_t count, const RAttributeKey& key, Get get)
{
    if (count == 0)
        return 0;
    int64_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += WeightOf(*get(i), key);
    int64_t r = total > 0 ? int64_t(RRandom48::Next() % uint64_t(total)) : total;
    for (size_t i = 0; i < count; ++i) {
        r -= WeightOf(*get(i), key);
        if (r <= 0)
            return i;
    }
    return count - 1;
}

RVariant TextValue(const char16_t* text)
{
    RVariant value;
    value.SetString(RString(text));
    return value;
}

bool IsFolder(const RXmlElement& element)
{
    return CompareAsciiNoCase(element.GetName(), kDirectory) == 0;
}

// Every preset (an element that is no folder) below the node, in tree order.
void CollectPresets(RXmlElement& node, std::vector<RXmlElement*>& out)
{
    for (RXmlElement* child = node.GetFirstChild(); child; child = child->GetNextSibling()) {
        if (IsFolder(*child))
            CollectPresets(*child, out);
        else
            out.push_back(child);
    }
}

// The settings a preset holds: inflated from the stored form, or the element's own contents. A
// library is outside input, so nothing in it names a file to read, and a preset that holds a
// number that is not a number gives no material.
void ReadPreset(RXmlElement& preset, RXmlElement& out)
{
    RPresetManager::ReadPresetContent(preset, out);
    VerifyPresetNumbers(out);
}

}  // namespace

int32_t RandomizePresets(RPresetManager& manager, RControl* sender)
{
    try {
        manager.UpdatePresetList();
    } catch (const RException& e) {
        // A library that cannot be read gives no material; the user learns why.
        if (sender)
            ErrorDialog(sender, e.GetMessage());
        return 0;
    }
    return RandomizePresetTree(manager, &manager.GetLibrary(), sender);
}

int32_t RandomizePresetTree(RPresetManager& manager, RXmlElement* root, RControl* sender, int32_t* merged)
{
    if (merged)
        *merged = 0;
    const RAttributeKey key(RString(u"Probability") + manager.ProbabilitySuffix);

    RXmlElement* folder = nullptr;
    bool multi = false;
    if (root) {
        folder = root->FindSubItemWithAttribute(kDirectory, RTextRef("Name"), TextValue(u"Randomizer"));
        const bool draw = folder ? (RRandom48::Next() & 1u) != 0 : false;
        if (!folder || draw) {
            if (RXmlElement* several = root->FindSubItemWithAttribute(kDirectory, RTextRef("Name"),
                                                                      TextValue(u"Randomizer Multi"))) {
                folder = several;
                multi = true;
            }
        }
    }

    bool allowPost = true;
    if (folder) {
        std::vector<RXmlElement*> subFolders;
        for (RXmlElement* child = folder->GetFirstChild(); child; child = child->GetNextSibling())
            if (IsFolder(*child))
                subFolders.push_back(child);
        if (!subFolders.empty()) {
            folder =
                subFolders[ChooseByWeight(subFolders.size(), key, [&](size_t i) { return subFolders[i]; })];
            allowPost = ReadInteger(*folder, "AllowPostProcessing", 1) != 0;
        }
    }

    RXmlElement* node = folder ? folder : root;
    std::vector<RXmlElement*> presets;
    if (node)
        CollectPresets(*node, presets);
    const int32_t n = int32_t(presets.size());
    bool loaded = false;
    RPresetable* target = manager.GetTarget();

    if (n >= 2 && target) {
        bool handedOver = false;
        try {
            size_t first;
            if (HasKey(*presets[0], key))
                first = ChooseByWeight(presets.size(), key, [&](size_t i) { return presets[i]; });
            else {
                const uint32_t g = RRandom48::Next();
                first = g < presets.size() ? g : g % presets.size();
            }
            RXmlElement result(RTextRef("Preset"));
            ReadPreset(*presets[first], result);
            presets.erase(presets.begin() + ptrdiff_t(first));

            if (ReadInteger(*node, "Merge", 1) != 0) {
                int64_t merges;
                if (node->FindAttribute(RAttributeKey("Iterations")))
                    merges = std::max<int64_t>(0, ReadInteger(*node, "Iterations", 0));
                else {
                    const int64_t m = int64_t(presets.size());
                    merges = multi ? std::max(std::min<int64_t>(m / 2, 8), std::min<int64_t>(m, 3))
                                   : std::clamp<int64_t>(int64_t(std::pow(double(m), 0.4)), 1, 7);
                }
                for (int64_t i = 0; i < merges && !presets.empty(); ++i) {
                    const size_t pick = RRandom48::Next() % presets.size();
                    RXmlElement mergedPreset(RTextRef("Preset"));
                    ReadPreset(*presets[pick], mergedPreset);
                    RPresetManager::CopySharedAttributes(*presets[pick], mergedPreset);
                    presets.erase(presets.begin() + ptrdiff_t(pick));
                    result.MixRandomly(mergedPreset, true);
                    RPresetManager::CopySharedAttributes(mergedPreset, result);
                    if (merged)
                        ++*merged;
                }
            }
            RPresetManager::CopySharedAttributes(*node, result);
            RVariant edit;
            edit.SetInt32(1);
            result.GetOrAddSubItem(RTextRef("ActivePreset"))->SetAttribute(RAttributeKey("Edit"), edit);
            result.SetFlags(
                uint8_t(result.GetFlags() | RXmlElement::kFlagPartialStore | RXmlElement::kFlagRandomizing));
            handedOver = true;
            loaded = target->LoadPreset(result);
            result.SetFlags(uint8_t(result.GetFlags() & ~RXmlElement::kFlagRandomizing));
        } catch (const RException& e) {
            // A preset that cannot be read or loaded: nothing counts as loaded, and the user learns
            // why. One refused before the owner saw it changes nothing at all (the current
            // preset, the post-processing, the events).
            loaded = false;
            if (sender)
                ErrorDialog(sender, e.GetMessage());
            if (!handedOver)
                return 0;
        }
    }

    manager.CurrentPresetName = RString();
    manager.CurrentPresetId = RString();
    manager.UpdatePresetButtonCaption();
    if (allowPost && target)
        target->Randomize();
    RPresetManagerPayload randomized;
    randomized.Manager = &manager;
    manager.RandomizedEvent.ExecuteImmediately(randomized);
    if (!loaded)
        return 0;
    RPresetLoadedEvent event;
    event.Target = target;
    manager.PresetLoaded.ExecuteImmediately(event);
    // The loaded settings may show or hide parts of the view (a sample's controls, say).
    if (RControl* view = manager.GetView()) {
        view->ComputeMinimalSize();
        view->Relayout();
    }
    return multi ? n * n : n;
}

bool PressPresetsButton(RPresetManager& manager, RControl* button, uint8_t keys)
{
    if (!manager.IsActive())
        return false;
    if (keys & kKeyCtrl)
        return manager.LoadRandomPreset(button);
    if (manager.ShowMenuOnClick)
        manager.ShowPresetMenu(button);
    else
        manager.OpenPresetWindow(button, 0);
    return true;
}

void InstallPresetRandomizer()
{
    RGeneratorPresetHooks& hooks = GetGeneratorPresetHooks();
    hooks.randomize = [](RPresetManagerInterface& manager, RControl* sender) -> int32_t {
        auto* full = dynamic_cast<RPresetManager*>(&manager);
        return full ? RandomizePresets(*full, sender) : 0;
    };
    hooks.presetsButton = [](RPresetManagerInterface& manager, RControl* button, uint8_t keys) {
        auto* full = dynamic_cast<RPresetManager*>(&manager);
        return full && PressPresetsButton(*full, button, keys);
    };
    hooks.updatePresetsButton = [](RPresetManagerInterface& manager) {
        if (auto* full = dynamic_cast<RPresetManager*>(&manager))
            full->UpdatePresetButtonCaption();
    };
}
