#include "vst2/RAudioPluginVSTAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/RExceptionGuard.h"
#include "core/RTextCodec.h"
#include "core/RWarningMessage.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/RHostListTryLock.h"
#include "plugin/parameters/RParameter.h"

namespace {

RString FromHostText(const char* text)
{
    return DecodeUTF8Text(reinterpret_cast<const uint8_t*>(text), static_cast<int64_t>(std::strlen(text)));
}

// Copies text as UTF-8 with its terminator into a host buffer of `capacity` bytes; a longer text
// is cut at a character boundary.
void CopyHostText(char* destination, size_t capacity, std::string_view bytes)
{
    size_t length = std::min(bytes.size(), capacity - 1);
    while (length > 0 && length < bytes.size() && (static_cast<uint8_t>(bytes[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(destination, bytes.data(), length);
    destination[length] = 0;
}

void CopyHostText(char* destination, size_t capacity, const RString& text)
{
    CopyHostText(destination, capacity, text.ToUTF8String());
}

// The listed parameter at a host index that hosts may see, or null. Host-list lock held.
RParameter* FindServedParameter(RAudioPlugin* plugin, int32_t index)
{
    if (index < 0 || index >= plugin->GetAutomatableParameterCount() || index >= plugin->GetHostParameterCount())
        return nullptr;
    return plugin->GetHostParameter(index)->parameter;
}

bool IsOneOf(const char* text, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (std::strcmp(text, name) == 0)
            return true;
    return false;
}

}  // namespace

// ---- Entry and creation

AEffect* RVST2PluginMain(audioMasterCallback audioMaster, const char* productName, int32_t uniqueId,
                         RPluginInstanceFactory factory)
{
    AEffect* result = nullptr;
    RunGuarded("VST Plugin main", [&] {
        if (!audioMaster || audioMaster(nullptr, RVST2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return;
        if (RAudioPluginVSTAdapter* adapter = RVST2CreateInstance(productName, "", uniqueId, audioMaster, factory))
            result = adapter->getAeffect();
    });
    return result;
}

RAudioPluginVSTAdapter* RVST2CreateInstance(const char* productName, const char* hostText, int32_t uniqueId,
                                            audioMasterCallback audioMaster, RPluginInstanceFactory factory)
{
    RAudioPluginVSTAdapter* result = nullptr;
    RunGuarded("VST Plugin main", [&] {
        if (!productName || !factory)
            return;
        RPluginCreationScope creation(productName, hostText);
        auto adapter = std::make_unique<RAudioPluginVSTAdapter>(audioMaster, creation.Create(factory), uniqueId);
        if (adapter->IsUsable())
            result = adapter.release();
    });
    return result;
}

RAudioPluginVSTAdapter::RAudioPluginVSTAdapter(audioMasterCallback audioMaster, RAudioPlugin* newPlugin,
                                               int32_t uniqueId)
    : RVST2Effect(audioMaster, 1, 0)
{
    RunGuarded(
        "RAudioPluginVSTAdapter::RAudioPluginVSTAdapter",
        [&] {
            if (!AttachPlugin(newPlugin, RString::Literal("VST")))
                return;
            RAudioPlugin* plugin = GetPlugin();
            setNumParams(plugin->GetAutomatableParameterCount());
            const int32_t hostVersion = getMasterVersion();

            char product[RVST2::kHostProductStringSize] = {};
            callHost(RVST2::audioMasterGetProductString, 0, 0, product);
            product[sizeof(product) - 1] = 0;
            hostDescription[0] = FromHostText(product);
            allowOfflineMode = !(hostDescription[0].GetLength() == 8 &&
                                 hostDescription[0].CompareRangeNoCase(0, "Dream II", 0, 8) == 0);

            // Old hosts and the plain configuration get stereo buses.
            if (hostVersion <= 2299 && plugin->GetInputBusCount() > 0)
                plugin->defaultChannelCount = 2;
            const RPluginOptions& options = LoadPluginOptions();
            if (!options.surround && !options.ambisonics)
                plugin->defaultChannelCount = 2;
            const int32_t n = plugin->defaultChannelCount;
            BuildPinNames();

            requestedInputChannels = n * plugin->GetInputBusCount();
            requestedOutputChannels = n * plugin->GetOutputBusCount();
            fullLayout = true;
            SetChannelCounts(n, n);
            plugin->channelCount = n;

            setNumInputs(hostVersion > 99 ? requestedInputChannels : std::max(requestedInputChannels, 2));
            setNumOutputs(requestedOutputChannels);
            setUniqueID(uniqueId);
            canProcessReplacing(true);
            programsAreChunks(true);
            isSynth(plugin->TakesMIDIInput() && (n == 0 || plugin->GetInputBusCount() == 0));
            ReportLatency(plugin->GetReportedLatency());
            InstallEditor();
            ROwnerThreadRunner::AddInstance(this);
            usable = true;
        },
        [](const RException& failure) { ShowWarningMessage(failure.GetMessage()); });
    DetectHostQuirks();
}

RAudioPluginVSTAdapter::~RAudioPluginVSTAdapter()
{
    // Before anything of the adapter goes: the runner's timer round calls back into it.
    ROwnerThreadRunner::RemoveInstance(this);
    // Before the adapter's own parts: a round of the runner under way delivers the plug-in's
    // reports to them.
    ReleasePlugin();
}

void RAudioPluginVSTAdapter::BuildPinNames()
{
    RAudioPlugin* plugin = GetPlugin();
    const int32_t n = plugin->defaultChannelCount;
    auto build = [&](std::vector<std::string>& names, int32_t buses, bool input) {
        names.clear();
        for (int32_t b = 0; b < buses; ++b)
        {
            const std::string bus = (input ? plugin->GetInputBusName(b) : plugin->GetOutputBusName(b)).ToUTF8String();
            const bool endsInDigit = !bus.empty() && bus.back() >= '0' && bus.back() <= '9';
            for (int32_t i = 1; i <= n; ++i)
                names.push_back(bus + (endsInDigit ? " ch " : " ") + std::to_string(i));
        }
    };
    build(inputPinNames, plugin->GetInputBusCount(), true);
    build(outputPinNames, plugin->GetOutputBusCount(), false);
}

// ---- Identity

bool RAudioPluginVSTAdapter::getEffectName(char* name)
{
    return RunGuarded("RAudioPluginVSTAdapter::getEffectName", [&] {
        CopyHostText(name, RVST2::kEffectNameSize, GetPlugin() ? GetPlugin()->GetName() : RString());
    });
}

bool RAudioPluginVSTAdapter::getProductString(char* text)
{
    return RunGuarded("RAudioPluginVSTAdapter::getProductString", [&] {
        CopyHostText(text, RVST2::kProductStringSize, GetPlugin() ? GetPlugin()->GetName() : RString());
    });
}

bool RAudioPluginVSTAdapter::getVendorString(char* text)
{
    return RunGuarded("RAudioPluginVSTAdapter::getVendorString",
                      [&] { CopyHostText(text, RVST2::kVendorStringSize, std::string_view(kVendorName)); });
}

int32_t RAudioPluginVSTAdapter::canDo(char* text)
{
    int32_t answer = 0;
    RunGuarded("RAudioPluginVSTAdapter::canDo", [&] {
        if (IsOneOf(text, {"receiveVstEvents", "receiveVstEvent", "receiveVstMidiEvents", "receiveVstMidiEvent"}))
            answer = GetPlugin() && GetPlugin()->TakesMIDIInput() ? 1 : -1;
        else if (IsOneOf(text, {"sendVstEvents", "sendVstEvent", "sendVstMidiEvents", "sendVstMidiEvent"}))
            answer = GetPlugin() && GetPlugin()->SendsMIDIOutput() ? 1 : -1;
        else if (IsOneOf(text, {"midiProgramNames", "plugAsChannelInsert", "canMono", "plugAsSend",
                                "receiveVstTimeInfo"}))
            answer = 1;
        else if (std::strcmp(text, "bypass") == 0)
            answer = -1;
    });
    return answer;
}

int32_t RAudioPluginVSTAdapter::getPlugCategory()
{
    return HasFlag(RVST2::effFlagsIsSynth) ? RVST2::kPlugCategSynth : RVST2::kPlugCategEffect;
}

intptr_t RAudioPluginVSTAdapter::getGetTailSize()
{
    intptr_t answer = 0;
    RunGuarded("RAudioPluginVSTAdapter::getGetTailSize", [&] {
        if (!GetPlugin())
            return;
        const int32_t tail = GetPlugin()->GetTailSizeAtHostRate();
        answer = tail < 0 ? kEndlessTail : tail == 0 ? 1 : tail;
    });
    return answer;
}

bool RAudioPluginVSTAdapter::getMidiKeyName(int32_t channel, MidiKeyName* key)
{
    bool named = false;
    RunGuarded("RAudioPluginVSTAdapter::getMidiKeyName", [&] {
        RString name;
        if (GetPlugin() && GetPlugin()->GetMIDIKeyName(channel, key->thisKeyNumber, name))
        {
            CopyHostText(key->keyName, RVST2::kMidiKeyNameSize, name.Left(RVST2::kMidiKeyNameSize - 1));
            named = true;
        }
    });
    return named;
}

// ---- Pins and speaker arrangements

bool RAudioPluginVSTAdapter::GetPinProperties(int32_t index, VstPinProperties* properties, bool input)
{
    RAudioPlugin* plugin = GetPlugin();
    const std::vector<std::string>& names = input ? inputPinNames : outputPinNames;
    if (!plugin || index < 0 || index >= static_cast<int32_t>(names.size()))
        return false;
    CopyHostText(properties->label, sizeof(properties->label), names[static_cast<size_t>(index)]);
    switch (plugin->defaultChannelCount)
    {
    case 1:
        properties->flags = RVST2::kVstPinIsActive;
        properties->arrangementType = RVST2::kSpeakerArrMono;
        break;
    case 2:
        properties->flags = RVST2::kVstPinIsActive | RVST2::kVstPinIsStereo;
        properties->arrangementType = RVST2::kSpeakerArrStereo;
        break;
    case 8:
        properties->flags = RVST2::kVstPinIsActive | RVST2::kVstPinUseSpeaker;
        properties->arrangementType = RVST2::kSpeakerArr80Music;
        break;
    default:
        properties->flags = RVST2::kVstPinIsActive | RVST2::kVstPinUseSpeaker;
        properties->arrangementType = RVST2::kSpeakerArrUserDefined;
        break;
    }
    return true;
}

bool RAudioPluginVSTAdapter::getInputProperties(int32_t index, VstPinProperties* properties)
{
    bool answer = false;
    RunGuarded("RAudioPluginVSTAdapter::getInputProperties",
               [&] { answer = GetPinProperties(index, properties, true); });
    return answer;
}

bool RAudioPluginVSTAdapter::getOutputProperties(int32_t index, VstPinProperties* properties)
{
    bool answer = false;
    RunGuarded("RAudioPluginVSTAdapter::getOutputProperties",
               [&] { answer = GetPinProperties(index, properties, false); });
    return answer;
}

bool RAudioPluginVSTAdapter::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    bool answer = false;
    RunGuarded("RAudioPluginVSTAdapter::setSpeakerArrangement", [&] {
        RAudioPlugin* plugin = GetPlugin();
        if (!plugin || !output)
            return;
        const int32_t n = plugin->defaultChannelCount;
        const int32_t inputBuses = plugin->GetInputBusCount();
        if (!input && inputBuses > 0)
            return;
        if (input && (input->numChannels < 0 || input->numChannels > n * inputBuses))
            return;
        if (output->numChannels < 0 || output->numChannels > n * plugin->GetOutputBusCount())
            return;
        const int32_t inputCount = input && inputBuses > 0 ? input->numChannels : 0;
        requestedInputChannels = inputCount;
        requestedOutputChannels = output->numChannels;
        fullLayout = requestedInputChannels == n * inputBuses &&
                     requestedOutputChannels == n * plugin->GetOutputBusCount();
        SetChannelCounts(inputBuses > 0 ? std::min(inputCount, n) : 0,
                         std::max(std::min(output->numChannels, n), 1));
        answer = true;
    });
    return answer;
}

// ---- Parameters

void RAudioPluginVSTAdapter::setParameter(int32_t index, float value)
{
    RunGuarded("RAudioPluginVSTAdapter::setParameter", [&] {
        RAudioPlugin* plugin = GetPlugin();
        // The host's echo of our own automation report, from inside it. A write from another of
        // the host's threads meanwhile (its editor while the framework's thread reports what a
        // block changed) is the host's own value.
        if (!plugin || plugin->IsHostExchangeSuppressedHere())
            return;
        const double clamped = std::isnan(value) ? 1.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
        // Applied here it would hold the locks that a block running meanwhile only tries.
        if (index >= 0 && index < effect.numParams && HandsWritesToBlocks() &&
            plugin->PostParameterFromHost(index, clamped))
            return;
        // A host that automates from its audio thread (the process level it answers there): what
        // the write sets off takes the block's ways, as the writes a block carries do.
        if (getCurrentProcessLevel() == RVST2::kVstProcessLevelRealtime)
        {
            const RAudioPlugin::RAudioBlockScope inBlock;
            plugin->SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, index, clamped);
            return;
        }
        plugin->SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, index, clamped);
    });
}

bool RAudioPluginVSTAdapter::HandsWritesToBlocks()
{
    // Before the first block no thread is known to be the audio thread, and none plays: the
    // write applies at once, as a host restoring a project has its values applied.
    const std::thread::id blocks = blockThread.load(std::memory_order_relaxed);
    return resumed.load(std::memory_order_acquire) && !GetPlugin()->RendersOffline() &&
           blocks != std::thread::id() && blocks != std::this_thread::get_id();
}

float RAudioPluginVSTAdapter::getParameter(int32_t index)
{
    float value = 0.0f;
    RunGuarded("RAudioPluginVSTAdapter::getParameter", [&] {
        RAudioPlugin* plugin = GetPlugin();
        double normalized = 0.0;
        // A write that waits for a block is what the host holds.
        if (plugin && (plugin->GetAutomationSchedule().FindPosted(index, normalized) ||
                       plugin->GetHostQueries().Value(index, normalized)))
            value = static_cast<float>(normalized);
    });
    return value;
}

void RAudioPluginVSTAdapter::getParameterName(int32_t index, char* text)
{
    text[0] = 0;
    RunGuarded("RAudioPluginVSTAdapter::getParameterName", [&] {
        RString name;
        if (GetPlugin())
            GetPlugin()->GetHostQueries().Name(index, name);
        CopyHostText(text, kParameterTextLength + 1, name.Left(kParameterTextLength));
    });
}

bool RAudioPluginVSTAdapter::string2parameter(int32_t index, char* text)
{
    bool parsed = false;
    RunGuarded("RAudioPluginVSTAdapter::string2parameter", [&] {
        // Asked without a text: whether the plug-in parses texts.
        if (!text) {
            parsed = true;
            return;
        }
        double value = 0.0;
        {
            RHostListTryLock lock(GetPlugin());
            RParameter* parameter = lock.IsHeld() ? FindServedParameter(GetPlugin(), index) : nullptr;
            if (!parameter)
                return;
            value = parameter->ParseNormalizedValue(FromHostText(text));
        }
        setParameter(index, static_cast<float>(value));
        parsed = true;
    });
    return parsed;
}

void RAudioPluginVSTAdapter::getParameterDisplay(int32_t index, char* text)
{
    RunGuarded("RAudioPluginVSTAdapter::getParameterDisplay", [&] {
        RString value;
        double posted = 0.0;
        // The text of what getParameter answers: a write that waits for a block is the value.
        // While a load or a set-up holds the list a continuous value written has no text yet:
        // the text of the value the parameter holds until the block takes the write.
        if (RAudioPlugin* plugin = GetPlugin();
            plugin && (!plugin->GetAutomationSchedule().FindPosted(index, posted) ||
                       !plugin->GetHostQueries().ValueTextOf(index, posted, value)))
            plugin->GetHostQueries().ValueText(index, value);
        CopyHostText(text, kParameterTextLength + 1, value);
    });
}

void RAudioPluginVSTAdapter::getParameterLabel(int32_t index, char* label)
{
    RunGuarded("RAudioPluginVSTAdapter::getParameterLabel", [&] {
        RString unit;
        if (GetPlugin())
            GetPlugin()->GetHostQueries().UnitLabel(index, unit);
        CopyHostText(label, kParameterTextLength + 1, unit);
    });
}

void RAudioPluginVSTAdapter::BeginEdit(int32_t index)
{
    RunGuarded("RAudioPluginVSTAdapter::BeginEdit", [&] { beginEdit(index); });
}

void RAudioPluginVSTAdapter::EndEdit(int32_t index)
{
    RunGuarded("RAudioPluginVSTAdapter::EndEdit", [&] { endEdit(index); });
}

void RAudioPluginVSTAdapter::PerformEdit(int32_t index, double normalized)
{
    RunGuarded("RAudioPluginVSTAdapter::PerformEdit", [&] {
        RAudioPlugin* plugin = GetPlugin();
        if (!plugin)
        {
            setParameterAutomated(index, static_cast<float>(normalized));
            return;
        }
        // Hosts call setParameter from inside audioMasterAutomate; that echo is ignored.
        RAudioPlugin::RHostExchangeSuppression suppression(*plugin);
        setParameterAutomated(index, static_cast<float>(normalized));
    });
}

// ---- Programs and chunks

void RAudioPluginVSTAdapter::getProgramName(char* name)
{
    name[0] = 0;
    RunGuarded("RAudioPluginVSTAdapter::getProgramName", [&] {
        RString preset = GetPlugin() ? GetPlugin()->GetPresetNameForHost() : RString();
        const int32_t tilde = preset.FindLastChar(u'~');
        if (tilde >= 0)
            preset = preset.Mid(tilde + 1, preset.GetLength());
        CopyHostText(name, RVST2::kProgramNameSize, preset.Left(RVST2::kProgramNameSize - 1));
    });
}

int32_t RAudioPluginVSTAdapter::getChunk(void** data, bool)
{
    *data = nullptr;
    int32_t size = 0;
    RunGuarded("RAudioPluginVSTAdapter::getChunk", [&] {
        auto chunk = std::make_unique<RMemoryStream>();
        RMemoryStream& made = *chunk;
        const bool saved = SaveSettingsChunk(made) && made.GetSize() <= INT32_MAX;
        // The host reads it until this thread asks again.
        chunks.Keep(std::move(chunk));
        if (saved)
        {
            *data = const_cast<uint8_t*>(made.GetData());
            size = static_cast<int32_t>(made.GetSize());
        }
    });
    return size;
}

int32_t RAudioPluginVSTAdapter::setChunk(void* data, int32_t size, bool)
{
    bool loaded = false;
    RunGuarded("RAudioPluginVSTAdapter::setChunk",
               [&] { loaded = data && size > 0 && LoadSettingsChunk(data, size); });
    return loaded ? 1 : 0;
}

// ---- Sample rate, resume, offline

bool RAudioPluginVSTAdapter::IsOffline()
{
    return allowOfflineMode && getCurrentProcessLevel() == RVST2::kVstProcessLevelOffline;
}

void RAudioPluginVSTAdapter::setSampleRate(float rate)
{
    RunGuarded("RAudioPluginVSTAdapter::setSampleRate", [&] {
        RVST2Effect::setSampleRate(rate);
        SetOfflineMode(IsOffline());
        // VST 2 has no failure answer for a rate: an unsupported one is ignored, and the plug-in
        // keeps its previous rate.
        if (IsSupportedSampleRate(rate))
        {
            SetSampleRate(rate);
            UpdateChannels(false);
        }
    });
}

void RAudioPluginVSTAdapter::resume()
{
    RunGuarded("RAudioPluginVSTAdapter::resume", [&] {
        if (HasFlag(RVST2::effFlagsIsSynth) || (GetPlugin() && GetPlugin()->TakesMIDIInput()))
            wantEvents(1);
        SetOfflineMode(IsOffline());
        // A host that switches the effect on before it gave a rate gets the default rate's set-up.
        if (GetPlugin() && GetPlugin()->hostSampleRate < 1.0)
            SetSampleRate(sampleRate);
        UpdateChannels(false);
        resumed.store(true, std::memory_order_release);
    });
}

void RAudioPluginVSTAdapter::suspend()
{
    // The effect switched off: what the host sets before it is switched on again (a trigger's
    // press among it) is taken as a value set before resume is.
    RunGuarded("RAudioPluginVSTAdapter::suspend", [&] {
        resumed.store(false, std::memory_order_release);
        if (!GetPlugin())
            return;
        // The writes handed to a block that does not come now are values the effect played with
        // (a press among them presses): they apply before the wait opens. One that a host thread
        // posts as the switch-off comes waits for the next block, or a save.
        GetPlugin()->TakePostedParameters();
        GetPlugin()->AwaitFirstBlock();
    });
}

// ---- Reports to the host

void RAudioPluginVSTAdapter::ReportLatency(int32_t samples)
{
    RunGuarded("RAudioPluginVSTAdapter::ReportLatency", [&] {
        RAudioPluginInterface::ReportLatency(samples);
        // A host may re-activate the plug-in on ioChanged (and drop audio): only for a delay
        // the record does not already hold. A set-up on the host's thread (resume after a
        // chunk) and the latency check on the plug-in's own thread may report at once; the
        // host is called outside the lock, which it may come back through.
        bool changed = false;
        {
            RLockGuard guard(latencyLock);
            changed = getAeffect()->initialDelay != samples;
            setInitialDelay(samples);
        }
        if (changed)
            ioChanged();
    });
}

void RAudioPluginVSTAdapter::UpdateParameterNames()
{
    RunGuarded("RAudioPluginVSTAdapter::UpdateParameterNames", [&] { updateDisplay(); });
}

void RAudioPluginVSTAdapter::NotifyPresetChanged()
{
    RunGuarded("RAudioPluginVSTAdapter::NotifyPresetChanged", [&] { updateDisplay(); });
}
