/*
 * Tells an AAX host what the product offers and makes its objects on request. DescribeAAXEffects
 * takes one effect descriptor from the collection, has it filled from the bus, channel and MIDI
 * facts of a temporary plug-in, and then adds it to the collection. A table of channel
 * configurations is walked from the smallest supported count to the largest, and an entry on the
 * way becomes one component with the shared render callback. The description and the parameter
 * procedure read the same atomic factory, so it has to be set before either runs.
 */
#include "aax/RAAXDescription.h"

#include "aax/RAAXGUI.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "aax/RAudioPluginAAXAdapter.h"
#include "core/RExceptionGuard.h"
#include "plugin/RAudioPlugin.h"

namespace {

std::atomic<RPluginInstanceFactory> pluginFactory{nullptr};

// One row of the configuration walk: where it starts, the largest channel count it needs and
// what it adds.
struct RConfigurationRow
{
    int32_t minimum;
    struct Configuration
    {
        int32_t inputs;
        int32_t outputs;
        // Added to both plug-in ID bases. In the first eight rows it equals outputs * (outputs -
        // 1) / 2 + inputs - 1: 1 in and 2 out gives 1, 2 and 2 gives 2, 8 and 8 gives 35.
        int32_t idOffset;
    } configurations[3];
    int32_t count;
    bool ambisonic;
};

// Rows stay sorted by minimum, and row n - 1 has minimum n: FirstRow computes an index from that,
// and the walk stops at the first row that needs too many channels.
constexpr RConfigurationRow kConfigurationRows[] = {
    {1, {{1, 1, 0}}, 1, false},
    {2, {{1, 2, 1}, {2, 2, 2}}, 2, false},
    {3, {{3, 3, 5}}, 1, false},
    {4, {{4, 4, 9}}, 1, false},
    {5, {{5, 5, 14}}, 1, false},
    {6, {{6, 6, 20}}, 1, false},
    {7, {{7, 7, 27}}, 1, false},
    {8, {{8, 8, 35}}, 1, false},
    {9, {{4, 4, 36}, {9, 9, 36}, {16, 16, 36}}, 3, true},
};

// The row the walk starts at for the smallest channel count.
int32_t FirstRow(int32_t smallest)
{
    // Zero and negative counts start at the mono row; 2 starts at row 1, and 9 or more at the last
    // row, 8.
    if (smallest <= 1)
        return 0;
    return smallest > 8 ? 8 : smallest - 1;
}

}  // namespace

void SetAAXPluginFactory(RPluginInstanceFactory factory)
{
    pluginFactory.store(factory);
}

RPluginInstanceFactory GetAAXPluginFactory()
{
    return pluginFactory.load();
}

AAX_EStemFormat RAAXStemFormat(int32_t channels)
{
    switch (channels)
    {
    // The lower 16 bits repeat the channel count, as AAX_STEM_FORMAT_CHANNEL_COUNT reads it:
    // 0xB0007 carries 7.
    case 1: return 0x1;
    case 2: return 0x10002;
    case 3: return 0x20003;
    case 4: return 0x40004;
    case 5: return 0x50005;
    case 6: return 0x60006;
    case 7: return 0xB0007;
    case 8: return 0xC0008;
    default: return AAX_eStemFormat_None;
    }
}

AAX_EStemFormat RAAXAmbisonicStemFormat(int32_t channels)
{
    switch (channels)
    {
    case 4: return 0xE0004;
    case 9: return 0x120009;
    case 16: return 0x130010;
    default: return AAX_eStemFormat_None;
    }
}

void RAAXGetPluginInformation(const char* productName, const char* hostText, RPluginInformation& out)
{
    RPluginCreationScope creation(productName, hostText);
    std::unique_ptr<RAudioPlugin> plugin(creation.Create(GetAAXPluginFactory()));
    // Leaves the description as an exception, which AAXRegisterPlugin traces and answers with
    // ACF_E_UNEXPECTED.
    if (!plugin)
        throw RException("No plug-in could be created.");
    plugin->InitializePlugin();
    out.inputBusCount = plugin->GetInputBusCount();
    out.outputBusCount = plugin->GetOutputBusCount();
    out.minChannels = plugin->minimumChannelCount;
    out.maxChannels = plugin->defaultChannelCount;
    out.acceptsMIDI = plugin->TakesMIDIInput();
    out.sendsMIDI = plugin->SendsMIDIOutput();
    plugin->UninitializePlugin();
}

AAX_Result DescribeAAXEffects(AAX_ICollection* collection)
{
    AAX_IEffectDescriptor* descriptor = collection ? collection->NewDescriptor() : nullptr;
    if (!descriptor)
        return AAX_ERROR_NULL_OBJECT;
    // Filled before it is added, so an exception here leaves the collection without the effect.
    DescribeAAXEffect(*descriptor);
    collection->AddEffect(RAAXIdentity::kProductName, descriptor);
    collection->SetManufacturerName(RAAXIdentity::kManufacturerName);
    collection->AddPackageName(RAAXIdentity::kProductName);
    collection->SetPackageVersion(RAAXIdentity::kPackageVersion);
    return AAX_SUCCESS;
}

void DescribeAAXEffect(AAX_IEffectDescriptor& descriptor)
{
    RPluginInformation info;
    RAAXGetPluginInformation(RAAXIdentity::kProductName, "", info);
    descriptor.AddName(RAAXIdentity::kProductName);
    descriptor.AddProcPtr(&AAXCreateEffectParametersProc, AAX_eProcPtrID_Create_EffectParameters);
    descriptor.AddProcPtr(&AAXCreateEffectGUIProc, AAX_eProcPtrID_Create_EffectGUI);
    // A plug-in with 1 to 2 channels walks rows 0 and 1 and gets three components: 1 to 1, 1 to 2
    // and 2 to 2. Row 2 has minimum 3 and ends the walk.
    for (int32_t r = FirstRow(info.minChannels); r < static_cast<int32_t>(std::size(kConfigurationRows)); ++r)
    {
        const RConfigurationRow& row = kConfigurationRows[r];
        if (info.maxChannels < row.minimum)
            break;
        for (int32_t c = 0; c < row.count; ++c)
            DescribeAAXConfiguration(descriptor, info, row.configurations[c].inputs, row.configurations[c].outputs,
                                     row.configurations[c].idOffset, row.ambisonic);
    }
}

void DescribeAAXConfiguration(AAX_IEffectDescriptor& descriptor, const RPluginInformation& info, int32_t inputs,
                              int32_t outputs, int32_t idOffset, bool ambisonic)
{
    // A null component drops this configuration alone; the caller goes on with the next.
    AAX_IComponentDescriptor* component = descriptor.NewComponentDescriptor();
    if (!component)
        return;
    using Field = RAAXAlgorithmContext::Field;
    component->AddAudioIn(Field::kInputs);
    if (info.inputBusCount > 1)
        component->AddSideChainIn(Field::kSideChainChannel);
    component->AddAudioOut(Field::kOutputs);
    // Bus 1 is the main output added above, so three output buses give the stereo stems "Output 2"
    // and "Output 3".
    for (int32_t bus = 2; bus <= info.outputBusCount; ++bus)
        component->AddAuxOutputStem(0, RAAXStemFormat(2), ("Output " + std::to_string(bus)).c_str());
    component->AddAudioBufferLength(Field::kBufferLength);
    component->AddDataInPort(Field::kBypassPort, 4, 1);
    // Eight bytes hold the adapter's address, which RAAXProcessCallback copies out again.
    component->AddPrivateData(Field::kPrivateData, 8, 0);
    if (info.acceptsMIDI)
        component->AddMIDINode(Field::kMIDIInNode, AAX_eMIDINodeType_LocalInput, RAAXIdentity::kProductName, 0xFFFF);
    if (info.sendsMIDI)
        component->AddMIDINode(Field::kMIDIOutNode, AAX_eMIDINodeType_LocalOutput, RAAXIdentity::kMIDIOutName, 0xFFFF);

    AAX_IPropertyMap* properties = component->NewPropertyMap();
    if (properties)
    {
        // The same count maps differently in the two layouts: 4 channels are 0x40004 here, but
        // 0xE0004 in the ambisonic row.
        auto stem = ambisonic ? &RAAXAmbisonicStemFormat : &RAAXStemFormat;
        auto add = [&](AAX_EProperty property, uint32_t value) {
            properties->AddProperty(property, static_cast<int32_t>(value));
        };
        add(AAX_eProperty_ManufacturerID, RAAXIdentity::kManufacturerID);
        add(AAX_eProperty_ProductID, RAAXIdentity::kProductID);
        add(AAX_eProperty_Flag60, 1);
        add(AAX_eProperty_InputStemFormat, stem(inputs));
        add(AAX_eProperty_OutputStemFormat, stem(outputs));
        // The offset counts up the last character of the code: "CaDi" with offset 2 becomes
        // "CaDk".
        add(AAX_eProperty_PlugInID_Native, RAAXIdentity::kManufacturerID + static_cast<uint32_t>(idOffset));
        add(AAX_eProperty_PlugInID_AudioSuite, RAAXIdentity::kAudioSuiteIDBase + static_cast<uint32_t>(idOffset));
        add(AAX_eProperty_Flag304, 1);
        add(AAX_eProperty_Flag308, 1);
    }
    component->AddProcessProc_Native(&RAAXProcessCallback, properties, nullptr, nullptr);
    descriptor.AddComponent(component);
}

void* AAXCreateEffectParametersProc()
{
    // Converted to the base class before it becomes void*, because the address of a base part can
    // differ from that of the whole object.
    return static_cast<AAX_CEffectParameters*>(AAXPluginMain(RAAXIdentity::kProductName, "", GetAAXPluginFactory()));
}

void* AAXCreateEffectGUIProc()
{
    return static_cast<AAX_CEffectGUI*>(RAAXCreateGUI(RAAXIdentity::kProductName));
}

void RAAXProcessCallback(RAAXAlgorithmContext* const* first, RAAXAlgorithmContext* const* end)
{
    RunGuarded("RAudioPluginAAXAdapter::RAAXProcessCallback", [&] {
        for (RAAXAlgorithmContext* const* context = first; context && context < end; ++context)
        {
            if (!*context || !(*context)->privateData)
                continue;
            RAudioPluginAAXAdapter* adapter = nullptr;
            // The private block is raw bytes, so the pointer is copied out instead of being read
            // through a cast.
            std::memcpy(&adapter, (*context)->privateData, sizeof(adapter));
            if (adapter)
                adapter->Process(**context);
        }
    });
}
