#include "plugin/RAudioPluginInterface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/RExceptionGuard.h"
#include "core/RFormatter.h"
#include "core/RModule.h"
#include "core/RStringCompare.h"
#include "core/RWarningMessage.h"
#include "gui/window/RControl.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "platform/RModuleFile.h"
#include "platform/RPlatformTime.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"

std::atomic<bool> noKeyForwarding{false};

namespace {

// "Error saving plugin settings for {0}.\n\n{1}" and its loading twin.
void ShowSettingsError(const char* what, const RAudioPlugin* plugin, const RException& failure)
{
    RString text = RString::Literal("Error ");
    text.Append(what);
    text.Append(" plugin settings for ");
    if (plugin)
        text.Append(plugin->GetName());
    text.Append(".\n\n");
    text.Append(failure.GetMessage());
    ShowWarningMessage(text);
}

}  // namespace

RAudioPluginInterface::RAudioPluginInterface()
{
    touchTimer.Start(100);
}

RAudioPluginInterface::~RAudioPluginInterface()
{
    // An adapter leaves the runner first thing in its own destructor (its host-facing
    // operations go before this part); this is for interfaces without one.
    ROwnerThreadRunner::RemoveInstance(this);
    ReleasePlugin();
}

void RAudioPluginInterface::ReleasePlugin()
{
    touchTimer.Stop();
    // The adapter is going, its BeginEdit and EndEdit with it: a gesture the plug-in's teardown
    // would end (a control destroyed mid-drag) goes with the instance.
    {
        RLockGuard guard(lock);
        touches.Resize(0);
        touchesClosed = true;
    }
    const ROwnerThreadScope ownerWork;
    if (!plugin)
        return;
    const char* const where = "RAudioPluginInterface::ReleasePlugin";
    RModule* module = plugin->GetModule();
    RunGuarded(where, [&] { plugin->UninitializePlugin(); });
    RunGuarded(where, [&] { plugin.reset(); });
    if (module)
        RModuleDecRef(module);
}

// ---- Host-facing operations

void RAudioPluginInterface::TouchAutomation(int32_t index, const RGestureRecord& gesture)
{
    if (gesture.kind == RGestureRecord::kBegin)
        HoldTouch(index);
    else if (gesture.kind == RGestureRecord::kEnd)
        EndTouch(index);
}

void RAudioPluginInterface::ReportLatency(int32_t samples)
{
    reportedLatency = samples;
    // The timer compares with what the host was told last, whoever told it: a latency reported
    // by a set-up and changed before the next tick is still reported.
    timerLatency = samples;
    if (samples != 0)
        latencyReported = true;
}

// ---- Attachment and host state

bool RAudioPluginInterface::AttachPlugin(RAudioPlugin* newPlugin, const RString& newHostKind)
{
    plugin.reset(newPlugin);
    if (!plugin)
        return false;
    if (plugin->GetModule())
        RModuleIncRef(plugin->GetModule());
    plugin->SetHostInterface(this);
    hostKind = newHostKind;
    plugin->hostKind = &hostKind;
    // A failed initialisation leaves a half-built plug-in: say so, so that no adapter hands it to
    // a host.
    const bool initialized = RunGuarded(
        "RAudioPluginInterface::AttachPlugin", [&] { plugin->InitializePlugin(); },
        [](const RException& failure) { ShowWarningMessage(failure.GetMessage()); });
    inputChannels = outputChannels = plugin->defaultChannelCount;
    plugin->channelCount = plugin->defaultChannelCount;
    return initialized;
}

void RAudioPluginInterface::DetectHostQuirks()
{
    // The whole six-character prefix: an empty or shorter product name is not that host.
    const RString& product = hostDescription[0];
    if (product.GetLength() >= 6 && product.CompareRangeNoCase(0, "Bitwig", 0, 6) == 0)
        noKeyForwarding.store(true);
}

bool RAudioPluginInterface::SetSampleRate(double rate)
{
    if (!plugin || std::fabs(rate - plugin->hostSampleRate) < 1e-10)
        return false;
    plugin->hostSampleRate = rate;
    return true;
}

bool RAudioPluginInterface::SetChannelCounts(int32_t inputs, int32_t outputs)
{
    if (inputs == inputChannels && outputs == outputChannels)
        return false;
    inputChannels = inputs;
    outputChannels = outputs;
    return true;
}

bool RAudioPluginInterface::SetOfflineMode(bool offline)
{
    if (!plugin)
        return false;
    plugin->SetHostOffline(offline);
    // A set-up on the owner's thread reads the bit under this lock.
    RLockGuard processing(plugin->GetProcessingLock());
    if (((plugin->processingFlags & RAudioPlugin::kOffline) != 0) == offline)
        return false;
    plugin->processingFlags ^= RAudioPlugin::kOffline;
    return true;
}

void RAudioPluginInterface::ChangeOfflineMode(bool offline)
{
    if (!plugin)
        return;
    plugin->SetHostOffline(offline);
    bool setUp = false;
    {
        RLockGuard processing(plugin->GetProcessingLock());
        if (((plugin->processingFlags & RAudioPlugin::kOffline) != 0) != offline)
            setUp = plugin->SwitchOfflineBit(offline) || offline;
    }
    // Back in real time the host may play on at once: hosted plug-ins take the bit at their next
    // block, and only a changed oversampling factor needs the whole set-up.
    if (setUp)
        UpdateChannels(false);
}

void RAudioPluginInterface::UpdateOfflineMode(bool offline)
{
    if (plugin)
        plugin->SetHostOffline(offline);
}

void RAudioPluginInterface::UpdateChannels(bool onlyIfChanged)
{
    if (!plugin)
        return;
    int32_t count = inputChannels > outputChannels ? inputChannels : outputChannels;
    plugin->AdjustChannelCount(&count);
    if (onlyIfChanged && count == plugin->channelCount)
    {
        ReserveChannelMaps();
        return;
    }
    {
        // The set-up's locks, held on over InvalidateLatency: it walks the tree's module slots,
        // which change only under them.
        RLockGuard processing(plugin->GetProcessingLock());
        RLockGuard parameters(plugin->GetParameterLock());
        // The audio entry reads the count before the block takes the processing lock: it is
        // written only when it changes, which a host does between its blocks, never while it
        // plays on through a set-up (setProcessing, an offline switch).
        if (plugin->channelCount != count)
            plugin->channelCount = count;
        plugin->Setup();
        plugin->InvalidateLatency();
    }
    // With the locks given back: the host may re-activate the plug-in from inside the report.
    plugin->TellHostLatency();
    RequestLatencyCheck(1);
    ReserveChannelMaps();
}

// ---- Touch gestures and the timer

void RAudioPluginInterface::BeginTouch(int32_t index)
{
    Touch(index, false);
}

void RAudioPluginInterface::HoldTouch(int32_t index)
{
    // As SendAutomation: a host is never told of an entry it does not list.
    if (!plugin || index < 0 || index >= plugin->GetAutomatableParameterCount())
        return;
    Touch(index, true);
}

void RAudioPluginInterface::Touch(int32_t index, bool hold)
{
    RLockGuard guard(lock);
    if (touchesClosed)
        return;
    const int64_t now = RPlatform::GetMillisecondClock();
    for (RTouch& touch : touches)
    {
        if (touch.index == static_cast<uint32_t>(index))
        {
            touch.lastTouch = now;
            touch.held = touch.held || hold;
            return;
        }
    }
    touches.Add(RTouch{static_cast<uint32_t>(index), hold, now});
    Edit(REditKind::kBegin, index);
}

void RAudioPluginInterface::RemoveTouch(int32_t position)
{
    touches.RemoveAt(position, true);
}

void RAudioPluginInterface::EndTouch(int32_t index)
{
    RLockGuard guard(lock);
    for (int32_t i = 0; i < touches.GetCount(); ++i)
    {
        if (touches[i].index == static_cast<uint32_t>(index))
        {
            Edit(REditKind::kEnd, index);
            RemoveTouch(i);
            return;
        }
    }
}

void RAudioPluginInterface::ProcessTouchTimeouts()
{
    {
        const int64_t now = RPlatform::GetMillisecondClock();
        RLockGuard guard(lock);
        for (int32_t i = 0; i < touches.GetCount();)
        {
            if (!touches[i].held && std::llabs(now - touches[i].lastTouch) > 1000)
            {
                Edit(REditKind::kEnd, static_cast<int32_t>(touches[i].index));
                RemoveTouch(i);
            }
            else
            {
                ++i;
            }
        }
    }
    if (!plugin)
        return;
    // Taken before the latency is read: a request raised meanwhile stays for the next tick. Every
    // raiser publishes the latency first (set-up, a chain compile), so this reads it as published.
    const uint8_t request = latencyCheckRequest.exchange(0);
    if (request == 0)
        return;
    // Published by the set-up or compile that changed it, so no lock is taken: a processing lock
    // held here, even only tried, makes every block that meets it pass its input through
    // unprocessed. Nor is the tree walked (no InvalidateLatency): a re-check still due is a
    // latency not yet published, and cancelling it would lose that latency.
    const int32_t told = plugin->GetReportedLatency();
    if (request == 1 && told == timerLatency)
        return;
    timerLatency = told;
    ReportLatency(told);
}

void RAudioPluginInterface::RequestLatencyCheck(uint8_t level)
{
    uint8_t current = latencyCheckRequest.load();
    while (current < level && !latencyCheckRequest.compare_exchange_weak(current, level))
    {
    }
}

void RAudioPluginInterface::EndAllTouches()
{
    RLockGuard guard(lock);
    for (const RTouch& touch : touches)
        Edit(REditKind::kEnd, static_cast<int32_t>(touch.index));
    touches.Resize(0);
}

void RAudioPluginInterface::ReleaseHeldTouches()
{
    RLockGuard guard(lock);
    for (int32_t i = 0; i < touches.GetCount();)
    {
        if (touches[i].held)
        {
            Edit(REditKind::kEnd, static_cast<int32_t>(touches[i].index));
            RemoveTouch(i);
        }
        else
        {
            ++i;
        }
    }
}

// ---- Reports to the host

int32_t RAudioPluginInterface::SendAutomation(int32_t index, double normalized)
{
    RAudioPlugin* target = plugin.get();
    if (!target)
        return 0;
    int32_t result = 0;
    RunGuarded("RAudioPluginInterface::SendAutomation", [&] {
        const int32_t count = target->GetAutomatableParameterCount();
        if (index >= count)
        {
            result = count;
            return;
        }
        RAudioPlugin::RHostExchangeSuppression suppression(*target);
        BeginTouch(index);
        Edit(REditKind::kPerform, index, normalized);
        result = suppression.Lower();
    });
    return result;
}

void RAudioPluginInterface::SendEditGesture(int32_t index, double normalized)
{
    RAudioPlugin* target = plugin.get();
    if (!target)
        return;
    RunGuarded("RAudioPluginInterface::SendEditGesture", [&] {
        RAudioPlugin::RHostExchangeSuppression suppression(*target);
        RLockGuard guard(lock);
        bool touched = false;
        for (const RTouch& touch : touches)
            touched = touched || touch.index == static_cast<uint32_t>(index);
        if (!touched)
            Edit(REditKind::kBegin, index);
        Edit(REditKind::kPerformDirect, index, normalized);
        if (!touched)
            Edit(REditKind::kEnd, index);
    });
}

int32_t RAudioPluginInterface::SendAllAutomation()
{
    RAudioPlugin* target = plugin.get();
    if (!target)
        return 0;
    int32_t result = 0;
    RunGuarded("RAudioPluginInterface::SendAllAutomation", [&] {
        RAudioPlugin::RHostExchangeSuppression suppression(*target);
        const int32_t count = std::min(target->GetAutomatableParameterCount(), target->GetHostParameterCount());
        for (int32_t i = 0; i < count; ++i)
        {
            RHostParameter& entry = *target->GetHostParameter(i);
            if (!(entry.parameter->ParameterFlagsC & RParameterFlags::kSendsAllAutomation))
                continue;
            const double value = entry.parameter->GetNormalizedValue();
            if (std::fabs(value - entry.lastReported) < 1e-8)
                continue;
            SendEditGesture(i, value);
            entry.lastReported = value;
        }
        EndAllTouches();
        result = suppression.Lower();
    });
    return result;
}

void RAudioPluginInterface::HoldEdits()
{
    RLockGuard guard(heldLock);
    ++editHolds;
}

void RAudioPluginInterface::ReleaseEdits()
{
    std::vector<RHeldEdit> due;
    for (;;)
    {
        {
            RLockGuard guard(heldLock);
            // The hold stays until nothing is left: edits made while the last ones go out queue
            // behind them rather than overtake them.
            if (editHolds > 1 || heldEdits.empty())
            {
                editHolds = std::max(editHolds - 1, 0);
                return;
            }
            due.clear();
            due.swap(heldEdits);
        }
        // As the reports that made them: the host's echo of an edit is not reported back.
        std::optional<RAudioPlugin::RHostExchangeSuppression> suppression;
        if (plugin)
            suppression.emplace(*plugin);
        for (const RHeldEdit& edit : due)
            RunGuarded("RAudioPluginInterface::ReleaseEdits", [&] { MakeEdit(edit); });
    }
}

void RAudioPluginInterface::Edit(REditKind kind, int32_t index, double normalized)
{
    const RHeldEdit edit{kind, index, normalized};
    {
        RLockGuard guard(heldLock);
        if (editHolds > 0)
        {
            heldEdits.push_back(edit);
            return;
        }
    }
    MakeEdit(edit);
}

void RAudioPluginInterface::MakeEdit(const RHeldEdit& edit)
{
    switch (edit.kind)
    {
    case REditKind::kBegin:
        BeginEdit(edit.index);
        break;
    case REditKind::kPerform:
        PerformEdit(edit.index, edit.normalized);
        break;
    case REditKind::kPerformDirect:
        PerformEditDirect(edit.index, edit.normalized);
        break;
    case REditKind::kEnd:
        EndEdit(edit.index);
        break;
    }
}

// ---- State chunk

RString RAudioPluginInterface::GetSettingsRootName() const
{
    RString name = plugin ? plugin->GetName() : RString();
    name.KeepAlphanumeric();
    name.Append("settings");
    return name;
}

bool RAudioPluginInterface::SaveSettingsChunk(RStream& stream)
{
    if (!plugin)
        return false;
    // The chunk is made in memory first: a store or writer failing half-way must not leave the
    // host a partial chunk.
    RMemoryStream chunk;
    return RunGuarded(
        "RAudioPluginInterface::SaveSettingsChunk",
        [&] {
            RXmlElement root(GetSettingsRootName());
            plugin->StoreLock(RStorer{1, &root});
            root.SaveRBX(chunk, true);
            stream.Write(chunk.GetData(), chunk.GetSize());
        },
        [&](const RException& failure) { ShowSettingsError("saving", plugin.get(), failure); });
}

bool RAudioPluginInterface::LoadSettingsChunk(const void* data, int64_t size)
{
    if (!plugin)
        return false;
    // A tree the load refused, or one that stopped half-way, has shown its reason already.
    bool loaded = false;
    const bool read = RunGuarded(
        "RAudioPluginInterface::LoadSettingsChunk",
        [&] {
            if (size > kMaxSettingsChunkBytes)
            {
                RFormatter formatter{RTextRef("The state is longer than the {0} bytes a state can hold.")};
                formatter.AddInteger(kMaxSettingsChunkBytes);
                throw RException::FromFormatter(RString(), formatter, kExceptionOverBudget);
            }
            RMemoryStream stream;
            stream.AttachData(data, size);
            RXmlElement root;
            root.Load(stream, kMaxSettingsChunkBytes);
            // Bytes the reader does not recognise come back as a nameless, empty tree; loading
            // that would reset the plug-in to its defaults and call it a success.
            if (root.GetName().IsEmpty() && root.GetAttributeCount() == 0 && root.GetSubItemCount() == 0)
                throw RException("Invalid file contents. The data holds no settings tree.", 256);
            // Another plug-in's state (or any other tree) would load as this one's with every
            // value it lacks at its default. The root is compared as element names are.
            if (CompareFolded(root.GetName(), GetSettingsRootName()) != 0) {
                RFormatter formatter{RTextRef("The data is not a state of {0}.")};
                formatter.AddString(plugin->GetName());
                throw RException::FromFormatter(RString(), formatter, kExceptionStreamContent);
            }
            loaded = plugin->StoreLock(RStorer{0, &root});
        },
        [&](const RException& failure) { ShowSettingsError("loading", plugin.get(), failure); });
    return read && loaded;
}

// ---- Audio

void RAudioPluginInterface::ReserveChannelMaps()
{
    const auto stride = static_cast<size_t>(std::max(plugin->channelStride, 1));
    const size_t inputs = stride * static_cast<size_t>(std::max(plugin->GetInputBusCount(), 0));
    const size_t outputs = stride * static_cast<size_t>(std::max(plugin->GetOutputBusCount(), 0));
    if (mappedInputs.size() < inputs)
        mappedInputs.resize(inputs);
    if (mappedOutputs.size() < outputs)
        mappedOutputs.resize(outputs);
    const size_t samples = std::bit_ceil(static_cast<uint32_t>(std::max(plugin->maxBlockSize, 1)));
    if (inputScratch.size() < samples)
        inputScratch.resize(samples, 0.0f);
    if (outputScratch.size() < samples)
        outputScratch.resize(samples, 0.0f);
}

float** RAudioPluginInterface::MapChannels(float** pointers, int32_t h, int32_t buses, bool isInput, int32_t samples)
{
    if (h <= 0 || buses <= 0)
        return pointers;
    const int32_t stride = std::max(plugin->channelStride, 1);
    const int32_t n = std::min(plugin->channelCount, stride);
    std::vector<float*>& mapped = isInput ? mappedInputs : mappedOutputs;
    std::vector<float>& scratch = isInput ? inputScratch : outputScratch;
    if (static_cast<int32_t>(mapped.size()) < buses * stride)
        mapped.resize(static_cast<size_t>(buses * stride));
    if (static_cast<int32_t>(scratch.size()) < samples)
        scratch.resize(std::bit_ceil(static_cast<uint32_t>(samples)), 0.0f);
    std::copy(pointers, pointers + buses * stride, mapped.begin());
    float* spare = scratch.data();
    for (int32_t b = 0; b < buses; ++b)
    {
        float** bus = mapped.data() + b * stride;
        if (!bus[0])
        {
            std::fill(bus, bus + n, spare);
            continue;
        }
        const int32_t given = std::min(h, n);
        for (int32_t c = 1; c < given; ++c)
            if (!bus[c])
                bus[c] = bus[c - 1];
        // Fewer host channels than the plug-in's: a mono input feeds both sides; outputs the host
        // does not take are written into scratch.
        for (int32_t c = given; c < n; ++c)
            bus[c] = isInput ? bus[c - 1] : spare;
    }
    if (isInput)
        std::fill(scratch.begin(), scratch.begin() + samples, 0.0f);  // a silent bus stays silent
    return mapped.data();
}

void RAudioPluginInterface::ProcessAudio(float** inputs, float** outputs, int32_t samples)
{
    RAudioPlugin* target = plugin.get();
    if (!target || samples <= 0)
        return;
    // For our block only: the host's thread gets its own mode back on the way out.
    const RPlatform::RFlushToZeroScope flushToZero;
    if (!outputs || !outputs[0])
        return;
    if (inputs && target->GetInputBusCount() > 0)
        inputs = MapChannels(inputs, inputChannels, target->GetInputBusCount(), true, samples);
    outputs = MapChannels(outputs, outputChannels, target->GetOutputBusCount(), false, samples);
    if (inputs)
    {
        const int32_t stride = std::max(target->channelStride, 1);
        const int32_t channels = std::min(target->channelCount, stride);
        for (int32_t b = 0; b < target->GetInputBusCount(); ++b)
            for (int32_t c = 0; c < channels; ++c)
            {
                float* in = inputs[b * stride + c];
                // Written so that NaN fails the test as well as a huge value.
                if (in && !(std::fabs(in[0]) <= 100000.0f))
                    std::memset(in, 0, static_cast<size_t>(samples) * sizeof(float));
            }
    }
    // The plug-in moves the song position back by the latency reported here (UpdateTransport).
    target->ProcessBlock(inputs, outputs, samples, &transport);
}
