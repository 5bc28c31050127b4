#include "instance/CustomPlugin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "RProductInstance.h"
#include "core/RBase64.h"
#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RModule.h"
#include "core/RSystemFolders.h"
#include "core/RVariant.h"
#include "core/RWarningMessage.h"
#include "instance/RProductDefinition.h"
#include "io/RMemoryStream.h"
#include "io/RZLIBStream.h"
#include "platform/REmbeddedData.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/parameters/RRealParameter.h"

R_EMBEDDED_DATA_DECLARE(kProductDefinitionData);
R_EMBEDDED_DATA_DECLARE(kDefaultStateData);

namespace {

// More values than any slot a build writes (one per public multi-parameter), few enough to
// inflate into memory whole: a slot that inflates past it is damaged, not a longer list.
constexpr int64_t kMaxSlotValues = 65536;

// Whether the bytes begin with a zlib stream's header (deflate, a window of at most 32 KiB, the
// check bits right).
bool IsZlibHeader(const uint8_t* bytes, int64_t size)
{
    return size >= 2 && (bytes[0] & 0x0F) == 8 && (bytes[0] >> 4) <= 7 && ((bytes[0] << 8) | bytes[1]) % 31 == 0;
}

[[noreturn]] void ThrowUnreadableSlot(const RString& slot, const RString& reason)
{
    throw RException(RString("The values of slot \"") + slot + RString("\" of the state cannot be read: ") +
                     reason);
}

RString DecimalText(int64_t number)
{
    return RString(std::to_string(number).c_str());
}

// The text of a slot stored as text, checked to decode whole, as the text to decode: the Base64
// reader stops quietly at the first character outside its alphabet and at the first '=', and the
// hexadecimal reader drops an odd last digit, so a damaged text would read as a shorter slot (or
// as none), and every value past the break would take its default. Line feeds are skipped as the
// reader skips them, and a carriage return beside one (a text wrapped with CR LF) is dropped
// here, where the reader would stop at it.
RString WholeSlotText(RTextRef text, const RString& slot)
{
    if (text[0] != u'$') {
        if (text.length % 2 != 0)
            ThrowUnreadableSlot(slot, RString("its hexadecimal text has an odd number of digits (") +
                                          DecimalText(text.length) + RString(")."));
        return RString(text);
    }
    std::u16string kept(1, u'$');
    kept.reserve(static_cast<size_t>(text.length));
    int64_t characters = 0;
    bool padded = false;
    for (int32_t i = 1; i < text.length; ++i) {
        const char16_t c = text[i];
        if (c == u'\r' && (text[i - 1] == u'\n' || (i + 1 < text.length && text[i + 1] == u'\n')))
            continue;
        if (c == u'=') {
            padded = true;
        } else if (c != u'\n') {
            const bool base64 = c > 0 && c < 128 && std::memchr(kBase64Alphabet, c, 64) != nullptr;
            if (!base64 || padded)
                ThrowUnreadableSlot(slot,
                                    RString("character ") + DecimalText(i + 1) +
                                        RString(base64 ? " of its text comes after the '=' that ends it."
                                                       : " of its text is outside the Base64 alphabet."));
            ++characters;
        }
        kept.push_back(c);
    }
    if (characters == 0)
        ThrowUnreadableSlot(slot, RString("its Base64 text holds no values."));
    if (characters % 4 == 1)
        ThrowUnreadableSlot(slot, RString("its Base64 text ends inside a byte."));
    return RString(kept.c_str(), static_cast<int32_t>(kept.size()));
}

// The bytes of a stored A/B slot, inflated, into `bytes` (nothing for an empty slot). Raises
// when the slot is there but cannot be read whole: a text that does not decode whole (see
// WholeSlotText), a zlib stream that does not inflate (damaged, or cut short), more than
// kMaxSlotValues values, a count of bytes that is not whole values, a value that holds no bytes
// at all (a number), or a value that is not a number (NaN passes every clamp, and would be
// played as 0 and saved back). A state written as text keeps the slot as "$" + Base64 without its
// compressed mark: zlib data there must inflate too, where the value reader would take the
// compressed bytes themselves for values.
void ReadABSlotBytes(const RXmlElement& item, const char* name, RMemoryStream& bytes)
{
    const RVariant& value = item.GetValue();
    const RString slot(name);
    const int64_t limit = kMaxSlotValues * static_cast<int64_t>(sizeof(double));
    if (value.IsEmpty())
        return;
    const RString text = value.IsText() ? WholeSlotText(RTextRef(value.GetText()), slot) : RString();
    try {
        if (value.IsText()) {
            RMemoryStream decoded;
            DecodeBase64ToStream(decoded, RTextRef(text), true);
            decoded.Seek(0, RStream::kSeekFromStart);
            if (IsZlibHeader(decoded.GetData(), decoded.GetSize())) {
                RZLIBStream inflater;
                inflater.Initialize(&decoded, false, 100);
                CopyStream(inflater, bytes, limit + 1);
            } else {
                CopyStream(decoded, bytes, limit + 1);
            }
        } else {
            value.WriteBufferToStream(bytes, true, true, limit + 1);
        }
    } catch (const RException& failure) {
        throw RException(RString("The values of slot \"") + slot + RString("\" of the state cannot be read (") +
                         failure.GetMessage() + RString(")."));
    }
    const int64_t size = bytes.GetSize();
    if (size > limit)
        ThrowUnreadableSlot(slot, RString("it holds more than a state can."));
    if (size % static_cast<int64_t>(sizeof(double)) != 0)
        ThrowUnreadableSlot(slot, DecimalText(size) + RString(" bytes are no whole number of values."));
    // Every value, also past the public multi-parameters this build has.
    for (int64_t i = 0; i < size / static_cast<int64_t>(sizeof(double)); ++i) {
        double number;
        std::memcpy(&number, bytes.GetData() + i * static_cast<int64_t>(sizeof(double)), sizeof number);
        if (std::isnan(number))
            ThrowUnreadableSlot(slot, RString("value ") + DecimalText(i + 1) + RString(" is not a number."));
    }
}

// Reads a block in place (the stream borrows the bytes).
void LoadTree(RXmlElement& tree, std::span<const unsigned char> block)
{
    RMemoryStream stream;
    stream.AttachData(block.data(), static_cast<int64_t>(block.size()));
    tree.Load(stream);
}

void SetIntAttribute(RXmlElement& element, const char* key, int32_t number, bool asByte)
{
    RVariant value;
    if (asByte)
        value.SetInt8(static_cast<int8_t>(number));
    else
        value.SetInt32(number);
    element.SetAttribute(RAttributeKey(key), value);
}

// Stores a text attribute when it is not empty, or loads it (the empty text when absent).
void StoreText(const RStorer& storer, const RString& key, RString& text)
{
    if (storer.IsStoring()) {
        if (!text.IsEmpty()) {
            RVariant value;
            value.SetString(text);
            storer.element->SetAttribute(RAttributeKey(key), value);
        }
        return;
    }
    const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
    text = node ? node->GetValue().GetString() : RString();
}

// "width<separator>height" with two decimal numbers; false unless both were read.
bool ScanSize(const std::string& text, char separator, int32_t& width, int32_t& height)
{
    const char* end = text.data() + text.size();
    int32_t w = 0;
    int32_t h = 0;
    auto first = std::from_chars(text.data(), end, w);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != separator)
        return false;
    auto second = std::from_chars(first.ptr + 1, end, h);
    if (second.ec != std::errc())
        return false;
    width = w;
    height = h;
    return true;
}

// A preset folder taken from a stored state names a folder below the id's preset root. Only a
// relative path without ".." that exists there is taken: the state is outside input, and the
// preset code writes into the folder it names.
bool IsExistingPresetFolder(const RString& root, const RString& folder)
{
    if (folder.IsEmpty())
        return true;
    const std::string path = folder.ToUTF8String();
    if (path.front() == '/' || path.find('\\') != std::string::npos || path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return RFile::DirectoryExists(RFile::CombinePath(root, folder));
}

}  // namespace

RString FormatCreationFailure(const RString& pluginName, const RString& message)
{
    return RString("Could not create plugin ") + pluginName + RString(".\n\nError: ") + message;
}

CustomPlugin* CreateCustomPlugin(const RPluginCreationContext& context,
                                 std::span<const unsigned char> definitionBlock,
                                 std::span<const unsigned char> defaultStateBlock)
{
    try {
        return new CustomPlugin(context, definitionBlock, defaultStateBlock);
    } catch (const RException& failure) {
        ShowWarningMessage(FormatCreationFailure(context.pluginName, failure.GetMessage()));
        throw;
    }
}

RAudioPlugin* CreatePluginInstance(const RPluginCreationContext& context)
{
    return CreateCustomPlugin(context, R_EMBEDDED_DATA(kProductDefinitionData),
                              R_EMBEDDED_DATA(kDefaultStateData));
}

CustomPlugin::CustomPlugin(const RPluginCreationContext& context)
    : CustomPlugin(context, R_EMBEDDED_DATA(kProductDefinitionData), R_EMBEDDED_DATA(kDefaultStateData))
{
}

CustomPlugin::CustomPlugin(const RPluginCreationContext& context,
                           std::span<const unsigned char> definitionBlock,
                           std::span<const unsigned char> defaultStateBlock)
    : RAudioPluginOmnimod(&context), defaultState(defaultStateBlock)
{
    SetPluginName(RString("Cadmira"), RString());
    RProductDefinition& definition = RProductDefinition::InstallOn(*this);
    UpdateABIndicators();
    LoadTree(definition, definitionBlock);
    ReadAutomationOptions(*sharedState, definition);
}

CustomPlugin::~CustomPlugin()
{
    // The editor goes while the product is whole: its analysis slots and bindings point here.
    DestroyPluginWindow();
    // The modules go before the multi-parameters whose links may point at them (the core
    // destroys those after this).
    ClearProcessors();
}

void CustomPlugin::CreateParameters()
{
    RProductDefinition& definition = Definition();
    if (hosted) {
        modulatorCount = sharedState->modularExMods;
        multiParameterCount = sharedState->modularExMPs;
    }
    RAudioPluginModular::CreateParameters();

    minimumChannelCount = 1;
    defaultChannelCount = 2;
    publishMultiParametersWhenHosted = true;
    hostListMultiParametersOnly = true;
    if (RModule* module = GetModule())
        module->SetProductName(GetName());
    multiParameterCount = std::max(0, ReadDefinitionInt(definition, "multi", 0));
    modulatorCount = std::max(0, ReadDefinitionInt(definition, "mod", 0));
    controllerCount = std::max(0, ReadDefinitionInt(definition, "midi", 0));
    hostListMultiParametersOnly = true;
    // The multi-parameters list themselves for the host; the first "publicmulti" go first.
    publicMultiParameterCount = GetPublicMultiParameterCount(definition);
    resetOnPresetLoad = (ReadDefinitionInt(definition, "resetonpreset", 0) & 1) != 0;
    const int32_t inputs = ReadDefinitionInt(definition, "sidechain", 0) != 0 ? 2 : 1;
    SetBusCounts(inputs, GetOutputBusCount());

    InitProductSettings();

    const int32_t blockSize = std::max(1, ReadDefinitionInt(definition, "smartinterpolation", 32));
    sharedState->maxLFOBlockSize = blockSize;
    sharedState->maxLFOBlockSizeOffline = blockSize;
}

void CustomPlugin::PostCreateParameters()
{
    // The core makes the definition's multi-parameters.
    RAudioPluginOmnimod::PostCreateParameters();
    ApplyIgnoredMultiParameters();
}

void CustomPlugin::ApplyIgnoredMultiParameters()
{
    RXmlElement* ignored = Definition().FindSubItem("ignoremultiparameters");
    if (!ignored)
        return;
    for (int32_t i = 0; i < multiParameters.GetCount(); ++i)
        if (RMultiParameter* multi = AsMultiParameter(multiParameters[i]))
            multi->Storable = multi->StorableInPresets = true;
    // A blank before a number reads as 0 and fails, like any number outside 1..count; the
    // fields before the bad one stay applied.
    for (const RString& field : SplitDefinitionList(ignored->GetValue().GetString(), false)) {
        const int32_t number = ReadLeadingInt(field);
        if (number < 1 || number > multiParameterCount || number > multiParameters.GetCount())
            throw RException(RString(), RString("Incorrect ignore multiparameters settings."), 0);
        if (RMultiParameter* multi = AsMultiParameter(multiParameters[number - 1])) {
            multi->Storable = false;
            multi->StorableInPresets = false;
        }
    }
}

void CustomPlugin::InitializePlugin()
{
    RAudioPluginOmnimod::InitializePlugin();

    // The chain adds dozens of modules: the host list is built once, after the last.
    const bool wasDeferred = (baseFlags & kRefreshDeferred) != 0;
    baseFlags |= kRefreshDeferred;
    auto release = [&] {
        if (wasDeferred)
            return;
        baseFlags &= ~kRefreshDeferred;
        RefreshParameters();
    };
    try {
        RXmlElement state;
        LoadTree(state, defaultState);
        StoreCore(RStorer{0, &state});
        // The state's multi-parameter values drive the modules from the start: each one, in
        // order, sends its value to its targets at once (a switch its state, a selector its
        // bank), so the chain plays as the controls read.
        for (int32_t i = 0; i < multiParameters.GetCount(); ++i)
            if (RMultiParameter* multi = AsMultiParameter(multiParameters[i]))
                multi->PropagateValue(false, true);
        SetBypass(false);
        if (const RAttributeNode* node = Definition().FindAttribute(RAttributeKey("latencyreporting")))
            settings.enableLatencyReporting = (node->GetValue().GetInt32() & 0xff) != 0;
        ReadStoreModules();
    } catch (...) {
        RunGuarded("CustomPlugin::InitializePlugin", release);
        throw;
    }
    release();

    ResolveCeilingParameter();
    ReadPresetIds();
    ReleaseNameTable();
}

void CustomPlugin::ReadStoreModules()
{
    RProductDefinition& definition = Definition();
    definition.storeModules.clear();
    for (RXmlElement* item = definition.GetFirstChild(); item; item = item->GetNextSibling()) {
        if (!EqualsNoCase(item->GetName(), RString("storemodule")))
            continue;
        const RString id = item->GetValue().GetString();
        auto record = std::make_unique<RStoreModuleEntry>();
        const RAttributeNode* name = item->FindAttribute(RAttributeKey("id"));
        record->name = name ? name->GetValue().GetString() : id;
        record->plugin = FindProcessorById(id)->Plugin.get();
        const RAttributeNode* presets = item->FindAttribute(RAttributeKey("presets"));
        record->presets = presets ? presets->GetValue().GetInt32() != 0 : true;
        definition.storeModules.push_back(std::move(record));
    }
}

void CustomPlugin::ResolveCeilingParameter()
{
    ceilingParameter = nullptr;
    const RAttributeNode* node = Definition().FindAttribute(RAttributeKey("CeilingParam"));
    if (!node)
        return;
    const RString name = node->GetValue().GetString();
    // A module whose class has not landed runs as the catalogue's pass-through stand-in, which
    // has no parameters: the product then has no ceiling of its own rather than no instance.
    const int32_t dash = name.Find(" - ");
    if (dash > 0) {
        const RString id = name.Mid(0, dash);
        for (RSubPluginSlot* slot : SubPlugins)
            if (EqualsNoCase(slot->FullName, id) && dynamic_cast<RModuleStandIn*>(slot->Plugin.get()))
                return;
    }
    const int32_t index = FindParameterByName(name);
    RRealParameter* parameter =
        index >= 0 ? dynamic_cast<RRealParameter*>(GetHostParameter(index)->parameter) : nullptr;
    if (!parameter)
        throw RException(name, RString("Ceiling parameter has not been found."), 0);
    ceilingParameter = parameter;
}

double CustomPlugin::GetOutputCeiling()
{
    if (!ceilingParameter)
        return RAudioPluginOmnimod::GetOutputCeiling();
    double start = 0.0;
    double step = 0.0;
    ceilingParameter->GetRamp(1, start, step, 1.0);
    return start;
}

void CustomPlugin::UpdatePublicParameters()
{
    RAudioPluginOmnimod::UpdatePublicParameters();
    if (clearsPublicFlags || hostListMultiParametersOnly)
        for (int32_t i = 0; i < GetParameterCount(); ++i)
            GetParameter(i)->ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kPublic);
    // Hosts automate only the public multi-parameters: every other entry of the list (the
    // slots' switches and banks, the multi-parameters' secondary parameters) stays listed for
    // the host to store, not to automate.
    if (hostListMultiParametersOnly)
        for (int32_t i = 0; i < GetHostParameterCount(); ++i)
            GetHostParameter(i)->parameter->ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kPublic);
    const int32_t publicCount = GetPublicMultiParameterCount(Definition());
    for (int32_t i = 0; i < multiParameters.GetCount(); ++i)
        if (RMultiParameter* multi = AsMultiParameter(multiParameters[i])) {
            if (i < publicCount)
                multi->valueParameter.ParameterFlagsA |= RParameterFlags::kPublic;
            else
                multi->valueParameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kPublic);
        }
}

int32_t CustomPlugin::StoreCore(const RStorer& storer)
{
    const int32_t result = RAudioPluginModular::Store(storer);
    // A loaded multi-parameter takes its stored flags (true when absent); the definition's
    // ignored ones stay out of every state and preset whatever the state says.
    if (!storer.IsStoring())
        ApplyIgnoredMultiParameters();
    return result;
}

int32_t CustomPlugin::Store(const RStorer& storer)
{
    RunGuarded("CustomPlugin::Store", [&] {
        StoreSettings(storer);
        // A save changes nothing in the plug-in: the slots count as filled once a load filled
        // them (or the switch did).
        if (storer.IsLoading())
            Definition().abInitialised = 1;
    });
    return 0;
}

void CustomPlugin::StoreSettings(const RStorer& storer)
{
    RProductDefinition& definition = Definition();
    RXmlElement& element = *storer.element;
    const bool storing = storer.IsStoring();

    if (storing) {
        if (bypassOn)
            SetIntAttribute(element, "Bypass", 1, true);
    } else {
        const RAttributeNode* node = element.FindAttribute(RAttributeKey("Bypass"));
        SetBypass(node ? node->GetValue().GetBool() : false);
    }

    if (storing) {
        if (definition.oversamplingChoice != 0)
            SetIntAttribute(element, "Oversampling", definition.oversamplingChoice, false);
    } else {
        const RAttributeNode* node = element.FindAttribute(RAttributeKey("Oversampling"));
        // Held in the choice's range, as its value object would.
        definition.oversamplingChoice =
            std::clamp(node ? node->GetValue().GetInt32() : 0, 0, definition.oversamplingChoiceMax);
        ApplyProductOversampling(false);
    }

    if (storing) {
        if (definition.abSelection != 0)
            SetIntAttribute(element, "AB", definition.abSelection, true);
    } else {
        const RAttributeNode* node = element.FindAttribute(RAttributeKey("AB"));
        definition.abSelection = node && node->GetValue().GetBool() ? 1 : 0;
        UpdateABIndicators();
    }

    if (editorResizable)
        StoreEditorSize(storer);
    StorePresetFolders(storer);
    StoreProductModules(storer, definition.storeModules);
    if (storing) {
        // The live values are captured into copies of the slots, not into the slots themselves:
        // a save runs on whatever thread the host saves from, and the slots are what a load
        // fills and applies and the A/B switch reads.
        const int32_t current = definition.abSelection & 1;
        std::vector<double> slots[2] = {definition.abValues[0], definition.abValues[1]};
        CaptureABValues(slots[current]);
        if (!definition.abInitialised)
            slots[current ^ 1] = slots[current];
        StoreABSlotValues(storer, "a", slots[0]);
        StoreABSlotValues(storer, "b", slots[1]);
        return;
    }
    StoreABSlotValues(storer, "a", definition.abValues[0]);
    StoreABSlotValues(storer, "b", definition.abValues[1]);
    ApplyABSnapshot(false);
}

void CustomPlugin::StoreEditorSize(const RStorer& storer)
{
    if (storer.IsStoring()) {
        RVariant value;
        value.SetString(RString(std::to_string(editorWidth.load(std::memory_order_relaxed)).c_str()) +
                        RString(",") +
                        RString(std::to_string(editorHeight.load(std::memory_order_relaxed)).c_str()));
        storer.element->SetAttribute(RAttributeKey("EditorSize2"), value);
        return;
    }
    const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey("EditorSize2"));
    if (!node)
        return;
    // The size changes only when both numbers were read; a text without a separator once left
    // a 0 x 0 editor.
    const std::string text = node->GetValue().GetString().ToUTF8String();
    int32_t width = 0;
    int32_t height = 0;
    if ((ScanSize(text, ',', width, height) || ScanSize(text, ';', width, height)) && width >= 0 &&
        height >= 0) {
        editorWidth = width;
        editorHeight = height;
    }
}

void CustomPlugin::StorePresetFolders(const RStorer& storer)
{
    RProductDefinition& definition = Definition();
    const bool folders = GetPresetFoldersEnabled(definition) != 0;
    const RString companyText = definition.GetAttributeText(RAttributeKey("company"), RString("Parvane"));
    std::u16string kept;
    for (int32_t k = 0; k < companyText.GetLength(); ++k)
        if (companyText[k] > 32)
            kept.push_back(companyText[k]);
    const RString company(kept.c_str(), static_cast<int32_t>(kept.size()));
    const RString productRoot =
        RFile::CombinePath(RFile::CombinePath(GetSystemFolderPath(kSystemFolderDocuments), company),
                           definition.GetAttributeText(RAttributeKey("name"), GetName()));
    for (int32_t i = 0; i < definition.presetStoreIds.GetCount(); ++i) {
        const RString suffix = i == 0 ? RString() : definition.presetStoreIds[i];
        if (folders) {
            const RString root =
                i == 0 ? productRoot
                       : RFile::CombinePath(productRoot, RString("@") + definition.presetStoreIds[i]);
            const char* const keys[2] = {"PresetFolderA", "PresetFolderB"};
            for (int32_t slot = 0; slot < 2; ++slot) {
                RString& folder = definition.presetFolders[slot][i];
                StoreText(storer, RString(keys[slot]) + suffix, folder);
                if (storer.IsLoading() && !IsExistingPresetFolder(root, folder))
                    folder = RString();
            }
        }
        StoreText(storer, RString("PresetNameA") + suffix, definition.presetNames[0][i]);
        StoreText(storer, RString("PresetNameB") + suffix, definition.presetNames[1][i]);
        // A name from a host project that would leave its folder names no preset.
        if (storer.IsLoading())
            for (RStringArray& names : definition.presetNames)
                if (!names[i].IsEmpty() && !IsSafePresetName(names[i]))
                    names[i] = RString("INIT");
    }
}

void CustomPlugin::VerifyStateTree(const RXmlElement& tree)
{
    for (const char* name : {"a", "b"})
        if (const RXmlElement* item = tree.FindSubItem(RTextRef(name))) {
            RMemoryStream bytes;
            ReadABSlotBytes(*item, name, bytes);
        }
}

void CustomPlugin::StoreABSlotValues(const RStorer& storer, const char* name, std::vector<double>& values)
{
    const int64_t bytes = static_cast<int64_t>(values.size() * sizeof(double));
    if (storer.IsStoring()) {
        storer.element->GetOrAddSubItem(RTextRef(name))->SetValueData(values.data(), bytes, true);
        return;
    }
    RMemoryStream stored;
    if (const RXmlElement* item = storer.element->FindSubItem(RTextRef(name)))
        ReadABSlotBytes(*item, name, stored);
    // A longer slot (a build with more public multi-parameters) gives the values this one has.
    const int64_t read = std::min(stored.GetSize(), bytes);
    if (read > 0)
        std::memcpy(values.data(), stored.GetData(), static_cast<size_t>(read));
    // A short or missing slot is completed with each multi-parameter's default value, and
    // every value is held in its range: the slot not in use is saved back as it was loaded.
    for (size_t i = 0; i < values.size(); ++i) {
        RMultiParameter* multi = static_cast<int32_t>(i) < multiParameters.GetCount()
                                     ? AsMultiParameter(multiParameters[static_cast<int32_t>(i)])
                                     : nullptr;
        if (static_cast<int64_t>(i) >= read / 8)
            values[i] = multi ? multi->valueParameter.GetDefaultNormalizedValue() : 0.0;
        else if (multi)
            values[i] = std::clamp(values[i], multi->valueParameter.GetValue().minimum,
                                   multi->valueParameter.GetValue().maximum);
    }
}
