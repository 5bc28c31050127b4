/*
 * Creates the plug-in's definition object, keeps its table of preset ids and reads typed settings
 * from its attributes. InstallOn makes the object, and the constructor adds the row of the whole
 * product; AddPresetId appends further rows, and FindPresetId turns an id into the index shared by
 * the id, folder and name arrays. The numeric readers go through ReadDefinitionInt, where each
 * caller supplies the value for an absent attribute. The text helpers split lists, read numbers
 * and compare ids.
 */
#include "instance/RProductDefinition.h"

#include <algorithm>
#include <string>

#include "core/RException.h"
#include "core/RTextCodec.h"
#include "core/RVariant.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginSharedState.h"

namespace {

void DestroyDefinition(RProductDefinition* definition)
{
    delete definition;
}

}  // namespace

RProductDefinition::RProductDefinition()
{
    SetValue(RVariant());
    // Row 0 must exist from the start, since ResetPresetIds reads the first entry of every array
    // it trims.
    AddPresetId(RString());
}

RProductDefinition::~RProductDefinition() = default;

RProductDefinition& RProductDefinition::InstallOn(RAudioPlugin& plugin)
{
    // This pointer leads into the definition object, so it is cleared before that object is
    // destroyed and set again once the new one is in place.
    plugin.productDisplays = nullptr;
    plugin.productDefinition.reset();
    plugin.productDefinition.reset(new RProductDefinition());
    // Set only after the resets above, so an earlier object is still destroyed by the function
    // that was installed with it.
    plugin.productDefinition.get_deleter().destroy = &DestroyDefinition;
    plugin.productDisplays = &plugin.productDefinition->displays;
    return *plugin.productDefinition;
}

void RProductDefinition::AddPresetId(const RString& id)
{
    // The id, folder and name arrays grow together, which lets one index address the same preset
    // id in all of them and in both A/B slots.
    presetStoreIds.Append(id);
    for (int32_t slot = 0; slot < 2; ++slot) {
        presetFolders[slot].Append(RString());
        presetNames[slot].Append(RString("INIT"));
    }
}

void RProductDefinition::ResetPresetIds()
{
    // These two lists have no row for the whole product, so they are emptied completely. The id at
    // index 3, for example, uses their row 2.
    idMultiParameters.clear();
    idStoreModules.clear();
    auto keepFirst = [](RStringArray& array) {
        RStringArray kept;
        kept.Append(array[0]);
        array = std::move(kept);
    };
    keepFirst(presetStoreIds);
    for (int32_t slot = 0; slot < 2; ++slot) {
        keepFirst(presetFolders[slot]);
        keepFirst(presetNames[slot]);
    }
}

uint32_t RProductDefinition::FindPresetId(const RString& id) const
{
    // A linear search in which the first match wins, so of two ids that differ only in letter case
    // the later one is never returned.
    for (int32_t i = 0; i < presetStoreIds.GetCount(); ++i)
        if (EqualsNoCase(presetStoreIds[i], id))
            return static_cast<uint32_t>(i);
    throw RException("Unknown preset ID.");
}

bool RProductDefinition::GetPresetFoldersShow()
{
    return ReadDefinitionInt(*this, "presetfoldersshow", 0) != 0;
}

int32_t ReadDefinitionInt(RXmlElement& definition, const char* key, int32_t fallback)
{
    // The fallback stands in only for an absent attribute; one that is present with the value 0
    // gives 0.
    const RAttributeNode* node = definition.FindAttribute(RAttributeKey(key));
    return node ? node->GetValue().GetInt32() : fallback;
}

int32_t GetPresetFoldersEnabled(RXmlElement& definition)
{
    return ReadDefinitionInt(definition, "presetfolders", 1);
}

int32_t GetPublicMultiParameterCount(RXmlElement& definition)
{
    // A stored -2 becomes 0, so callers can use the result as a vector size or a loop bound.
    return std::max(0, ReadDefinitionInt(definition, "publicmulti", 0));
}

void ReadAutomationOptions(RPluginSharedState& record, RXmlElement& definition)
{
    // Each row pairs an attribute name with a pointer to the record's member, so a new option
    // needs one table row and no further code.
    struct RSwitchKey {
        const char* key;
        uint8_t RPluginSharedState::*field;
    };
    struct RCountKey {
        const char* key;
        int32_t RPluginSharedState::*field;
        int32_t absent;
    };
    static constexpr RSwitchKey kSwitches[] = {
        {"OscAutomateStepSequencer", &RPluginSharedState::oscAutomateStepSequencer},
        {"OscAutomateCustomShape", &RPluginSharedState::oscAutomateCustomShape},
        {"OscAutomateTransform", &RPluginSharedState::oscAutomateTransform},
        {"OscAutomateShapeHarmonics", &RPluginSharedState::oscAutomateShapeHarmonics},
        {"OscAutomateHarmonics", &RPluginSharedState::oscAutomateHarmonics},
        {"ModulatorAutomateShape", &RPluginSharedState::modulatorAutomateShape},
        {"SplinarEqAutomateShape", &RPluginSharedState::splinarEqAutomateShape},
        {"DynamicsAutomateCustomShape", &RPluginSharedState::dynamicsAutomateCustomShape},
        {"DynamicsAutomateEq", &RPluginSharedState::dynamicsAutomateEq},
        {"BriskReverbAutomateTaps", &RPluginSharedState::briskReverbAutomateTaps},
        {"BriskReverbAutomateMPRanges", &RPluginSharedState::briskReverbAutomateMPRanges},
        {"BriskCompAutomateMPRanges", &RPluginSharedState::briskCompAutomateMPRanges},
        {"BriskCompAutomateFollowerEq", &RPluginSharedState::briskCompAutomateFollowerEq},
        {"BriskCompAutomateFollowerTransform", &RPluginSharedState::briskCompAutomateFollowerTransform},
        {"SpectralDynamicsAutomateShapes", &RPluginSharedState::spectralDynamicsAutomateShapes},
        {"TransientAutomateShapes", &RPluginSharedState::transientAutomateShapes},
        {"TransformerAutomateShapes", &RPluginSharedState::transformerAutomateShapes},
    };
    static constexpr RCountKey kCounts[] = {
        {"ModularExMods", &RPluginSharedState::modularExMods, 1},
        {"ModularExMPs", &RPluginSharedState::modularExMPs, 0},
        {"BriskCompModulators", &RPluginSharedState::briskCompModulators, 0},
        {"BriskReverbModulators", &RPluginSharedState::briskReverbModulators, 0},
    };
    // A switch keeps the low eight bits of the number ("257" is on, "256" off).
    for (const RSwitchKey& item : kSwitches)
        record.*item.field = static_cast<uint8_t>(ReadDefinitionInt(definition, item.key, 0) & 0xff);
    // Counts keep the full int32 value, and each row brings its own value for an absent key.
    for (const RCountKey& item : kCounts)
        record.*item.field = ReadDefinitionInt(definition, item.key, item.absent);
}

std::vector<RString> SplitDefinitionList(const RString& text, bool trim)
{
    std::vector<RString> parts;
    const std::string utf8 = text.ToUTF8String();
    size_t start = 0;
    // With <= the loop also runs at the very end of the text, so "a," gives "a" and an empty
    // field, and an empty text gives one empty field. Searching bytes is enough because a comma's
    // byte never occurs inside a longer UTF-8 character.
    while (start <= utf8.size()) {
        size_t end = utf8.find(',', start);
        if (end == std::string::npos)
            end = utf8.size();
        size_t first = start;
        size_t last = end;
        // Without the unsigned cast, bytes of non-ASCII characters could count as negative and be
        // trimmed as blanks. The first < last test stops a field of blanks at an empty result.
        while (trim && first < last && static_cast<unsigned char>(utf8[first]) <= 32)
            ++first;
        while (trim && last > first && static_cast<unsigned char>(utf8[last - 1]) <= 32)
            --last;
        parts.push_back(DecodeUTF8Text(reinterpret_cast<const uint8_t*>(utf8.data()) + first,
                                       static_cast<int64_t>(last - first)));
        start = end + 1;
    }
    return parts;
}

int32_t ReadLeadingInt(const RString& text)
{
    RVariant value;
    value.SetString(text);
    return value.GetInt32();
}

bool EqualsNoCase(const RString& a, const RString& b)
{
    // The lengths are compared first because the range covers only the length of a; otherwise
    // "Lead" would match the start of "Lead 2".
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}
