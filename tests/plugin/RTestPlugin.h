#pragma once

// A plug-in with parameters of every kind in nested groups, and a host interface that records
// what the plug-in asks of its host. Shared by the plug-in object's tests.
//
// Store names carry no spaces: the XML form of settings trees does not keep attribute names
// with spaces.
//
// Parameter array (host names in brackets):
//   group "Band 1"               header without a state: not listed
//     real "Gain" (Gain1)       [Band 1 - Gain]
//     switch "Solo"              [Band 1 - Solo]
//   group "Band 2" with a switch [Band 2 - Band 2]
//     decibel "Gain" (Gain2)    [Band 2 - Gain]
//     group "Dynamics", nested   not listed
//       ratio "Ratio"            [Band 2 - Dynamics - Ratio]
//     sub-header "Detail"        top level, not listed: a new name prefix, but it does not end
//                                the group that StoreParameterGroup stores
//       integer "Count"          [Detail - Count]
//   group "End", ends grouping   not listed
//   choice "Mode"                [Mode]
//   section "Panel"              [Panel]
//   time "Attack"                [Attack]

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/RPlatformTime.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

namespace RPluginTest {

inline const char* const kModes[] = {"Clean", "Warm", "Hot"};

class RTestPlugin : public RAudioPlugin
{
public:
    // No MIDI-learn records and no multi-parameters: the host list holds exactly the entries
    // listed above.
    explicit RTestPlugin(const RPluginCreationContext* context = nullptr) : RAudioPlugin(context)
    {
        controllerCount = 0;
        multiParameterCount = 0;
    }

    void CreateParameters() override
    {
        RAudioPlugin::CreateParameters();
        band1.Setup(this, "Band 1", "Band1", "", false);
        gain1.GetValue().SetRange(-24.0, 24.0);
        gain1.GetValue().SetDefault(0.0);
        gain1.Setup(this, "Gain", "Gain1", "");
        solo1.Setup(this, "Solo", "Solo1", "", false, 0, false);
        band2.SetupWithSwitch(this, "Band 2", "Band2", "", false, true);
        gain2.GetValue().SetRange(-12.0, 12.0);
        gain2.GetValue().SetDefault(0.0);
        gain2.Setup(this, "Gain", "Gain2", "");
        dynamics.Setup(this, "Dynamics", "Dynamics", "", false);
        dynamics.ParameterFlagsE &= ~RParameterFlags::kTopLevelGroup;
        ratio.GetValue().SetRange(1.0, 20.0);
        ratio.GetValue().SetDefault(2.0);
        ratio.Setup(this, "Ratio", "Ratio2", "");
        detail.Setup(this, "Detail", "Detail", "", false);
        detail.groupBitsB |= RGroupParameter::kSubHeader;
        count.GetValue().SetRange(0, 16);
        count.Setup(this, "Count", "Count", "", 4);
        end.Setup(this, "End", "End", "", false);
        end.groupBitsB |= RGroupParameter::kEndsHostNameGroup;
        mode.GetValue().SetChoices(kModes, 3);
        mode.Setup(this, "Mode", "Mode", "", 0);
        panel.Setup(this, "Panel", "Panel", "");
        attack.Setup(this, "Attack", "Attack", "");
    }

    RGroupParameter band1;
    RRealParameterPlain gain1;
    RSwitchParameter solo1;
    RGroupParameter band2;
    RRealParameterDecibelRamped gain2;
    RGroupParameter dynamics;
    RRealParameterRatio ratio;
    RGroupParameter detail;
    RIntParameter count;
    RGroupParameter end;
    REnumParameter mode;
    RSectionParameter panel;
    RRealParameterTime attack;
};

// Records the calls a plug-in makes on its host.
class RRecordingInterface : public RAudioPluginInterface
{
public:
    void BeginEdit(int32_t index) override { calls.push_back("BeginEdit " + std::to_string(index)); }
    void PerformEdit(int32_t index, double) override { calls.push_back("PerformEdit " + std::to_string(index)); }
    void EndEdit(int32_t index) override { calls.push_back("EndEdit " + std::to_string(index)); }
    void ReportLatency(int32_t samples) override
    {
        RAudioPluginInterface::ReportLatency(samples);
        calls.push_back("ReportLatency " + std::to_string(samples));
    }
    void UpdateParameterNames() override { ++nameUpdates; }
    void GenerateMIDIEvent(int32_t offset, const uint8_t* message) override
    {
        midi.push_back({offset, message[0], message[1], message[2]});
    }

    std::vector<std::string> calls;
    int nameUpdates = 0;
    std::vector<std::vector<int32_t>> midi;
};

// A fake millisecond clock the tests move by hand, installed for the holder's lifetime.
inline std::atomic<int64_t> fakeNow{0};
inline int64_t FakeClock()
{
    return fakeNow.load();
}

class RFakeClock
{
public:
    RFakeClock() { previous = RPlatform::SetMillisecondClock(&FakeClock); }
    ~RFakeClock() { RPlatform::SetMillisecondClock(previous); }
    RFakeClock(const RFakeClock&) = delete;
    RFakeClock& operator=(const RFakeClock&) = delete;
    void Set(int64_t now) { fakeNow.store(now); }

private:
    RPlatform::RMillisecondClock previous;
};

// A plug-in attached to a recording host (which owns it), optionally set up at 48 kHz stereo.
template <class Plugin = RTestPlugin>
struct RHostedPlugin
{
    explicit RHostedPlugin(bool setUp = false)
    {
        host.AttachPlugin(plugin, "VST");
        if (setUp)
        {
            plugin->hostSampleRate = 48000.0;
            plugin->Setup();
        }
    }
    RRecordingInterface host;
    Plugin* plugin = new Plugin();
};

// The calls recorded since the last take.
inline std::vector<std::string> TakeCalls(RRecordingInterface& host)
{
    return std::exchange(host.calls, {});
}

// The names of an element's attributes, in order.
inline std::vector<std::string> AttributeNames(const RXmlElement& element)
{
    std::vector<std::string> names;
    for (RAttributeNode* node = element.GetAttributes().GetFirst(); node; node = node->GetNext())
        names.push_back(node->GetKey().GetName().ToUTF8String());
    return names;
}

// An attribute's text, "<absent>" when the element lacks it.
inline std::string AttributeText(RXmlElement& element, const char* key)
{
    return element.GetAttributeText(RAttributeKey(key), RString::Literal("<absent>")).ToUTF8String();
}

inline void SetAttributeText(RXmlElement& element, const char* key, const char* text)
{
    RVariant value;
    value.SetString(RString(text));
    element.SetAttribute(RAttributeKey(key), value);
}

}  // namespace RPluginTest
