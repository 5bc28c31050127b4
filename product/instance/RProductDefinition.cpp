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
    AddPresetId(RString());
}

RProductDefinition::~RProductDefinition() = default;

RProductDefinition& RProductDefinition::InstallOn(RAudioPlugin& plugin)
{
    plugin.productDefinition.reset();
    plugin.productDefinition.reset(new RProductDefinition());
    plugin.productDefinition.get_deleter().destroy = &DestroyDefinition;
    return *plugin.productDefinition;
}

void RProductDefinition::AddPresetId(const RString& id)
{
    presetStoreIds.Append(id);
    for (int32_t slot = 0; slot < 2; ++slot) {
        presetFolders[slot].Append(RString());
        presetNames[slot].Append(RString("INIT"));
    }
}

void RProductDefinition::ResetPresetIds()
{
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
    for (int32_t i = 0; i < presetStoreIds.GetCount(); ++i)
        if (presetStoreIds[i].GetLength() == id.GetLength() &&
            presetStoreIds[i].CompareRangeNoCase(0, id, 0, id.GetLength()) == 0)
            return static_cast<uint32_t>(i);
    throw RException("Unknown preset ID.");
}

bool RProductDefinition::GetPresetFoldersShow()
{
    return ReadDefinitionInt(*this, "presetfoldersshow", 0) != 0;
}

int32_t ReadDefinitionInt(RXmlElement& definition, const char* key, int32_t fallback)
{
    const RAttributeNode* node = definition.FindAttribute(RAttributeKey(key));
    return node ? node->GetValue().GetInt32() : fallback;
}

int32_t GetPresetFoldersEnabled(RXmlElement& definition)
{
    return ReadDefinitionInt(definition, "presetfolders", 1);
}

int32_t GetPublicMultiParameterCount(RXmlElement& definition)
{
    return std::max(0, ReadDefinitionInt(definition, "publicmulti", 0));
}

void ReadAutomationOptions(RPluginSharedState& record, RXmlElement& definition)
{
    // A switch keeps the low eight bits of the number ("257" is on, "256" off).
    auto readSwitch = [&](const char* key, uint8_t& field) {
        field = static_cast<uint8_t>(ReadDefinitionInt(definition, key, 0) & 0xff);
    };
    auto readCount = [&](const char* key, int32_t& field, int32_t absent) {
        field = ReadDefinitionInt(definition, key, absent);
    };
    readSwitch("OscAutomateStepSequencer", record.oscAutomateStepSequencer);
    readSwitch("OscAutomateCustomShape", record.oscAutomateCustomShape);
    readSwitch("OscAutomateTransform", record.oscAutomateTransform);
    readSwitch("OscAutomateShapeHarmonics", record.oscAutomateShapeHarmonics);
    readSwitch("OscAutomateHarmonics", record.oscAutomateHarmonics);
    readSwitch("ModulatorAutomateShape", record.modulatorAutomateShape);
    readCount("ModularExMods", record.modularExMods, 1);
    readCount("ModularExMPs", record.modularExMPs, 0);
    readSwitch("SplinarEqAutomateShape", record.splinarEqAutomateShape);
    readSwitch("DynamicsAutomateCustomShape", record.dynamicsAutomateCustomShape);
    readSwitch("DynamicsAutomateEq", record.dynamicsAutomateEq);
    readSwitch("BriskReverbAutomateTaps", record.briskReverbAutomateTaps);
    readSwitch("BriskReverbAutomateMPRanges", record.briskReverbAutomateMPRanges);
    readSwitch("BriskCompAutomateMPRanges", record.briskCompAutomateMPRanges);
    readSwitch("BriskCompAutomateFollowerEq", record.briskCompAutomateFollowerEq);
    readSwitch("BriskCompAutomateFollowerTransform", record.briskCompAutomateFollowerTransform);
    readCount("BriskCompModulators", record.briskCompModulators, 0);
    readCount("BriskReverbModulators", record.briskReverbModulators, 0);
    readSwitch("SpectralDynamicsAutomateShapes", record.spectralDynamicsAutomateShapes);
    readSwitch("TransientAutomateShapes", record.transientAutomateShapes);
    readSwitch("TransformerAutomateShapes", record.transformerAutomateShapes);
}

std::vector<RString> SplitDefinitionList(const RString& text, bool trim)
{
    std::vector<RString> parts;
    const std::string utf8 = text.ToUTF8String();
    size_t start = 0;
    while (start <= utf8.size()) {
        size_t end = utf8.find(',', start);
        if (end == std::string::npos)
            end = utf8.size();
        size_t first = start;
        size_t last = end;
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
