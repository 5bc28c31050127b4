// The VST 3 instance's host parameters: the record list, values and texts for the controller,
// values the host set that no block has carried yet, the host's changes from a block's queues,
// and the plug-in's own automation towards the host.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/RAutomationSchedule.h"
#include "plugin/RHostListTryLock.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Helpers.h"

using namespace RVST3;

namespace {

// Plug-in parameter ids stay below the first MIDI-controller id.
constexpr int32_t kMaxPluginRecords = static_cast<int32_t>(RAudioPluginVST3Adapter::kFirstControllerId);

int32_t StepCountOf(int32_t steps)
{
    return steps < 2 ? 0 : steps - 1;
}

// Two normalized values a host passed on as the same number (some hosts round them to single
// precision on the way to the processor).
bool SameValue(double a, double b)
{
    return std::fabs(a - b) < 1e-7;
}

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

void RaiseTo(std::atomic<uint64_t>& seen, uint64_t stamp)
{
    uint64_t known = seen.load(std::memory_order_relaxed);
    while (known < stamp && !seen.compare_exchange_weak(known, stamp, std::memory_order_acq_rel))
    {
    }
}

ParameterInfo MakeRecord(ParamID id, const RString& title, int32_t stepCount, double defaultValue, int32_t flags)
{
    ParameterInfo info{};
    info.id = id;
    CopyText(title, info.title);
    info.stepCount = stepCount;
    info.defaultNormalizedValue = defaultValue;
    info.unitId = kRootUnitId;
    info.flags = flags;
    return info;
}

}  // namespace

int32_t RAudioPluginVST3Adapter::GetControllerChannelCount() const
{
    return GetPlugin()->GetInputBusCount() > 0 ? 1 : 16;
}

void RAudioPluginVST3Adapter::ReadEntryShape(int32_t index, int32_t& stepCount, double& defaultValue)
{
    stepCount = 0;
    defaultValue = 0.0;
    int32_t steps = 0;
    double value = 0.0;
    if (!GetPlugin()->GetHostQueries().Shape(index, steps, value))
        return;
    stepCount = StepCountOf(steps);
    // Hosts keep the default in single precision.
    defaultValue = static_cast<float>(value);
}

void RAudioPluginVST3Adapter::CreateHostParameters()
{
    RAudioPlugin& plugin = *GetPlugin();
    records.clear();
    int32_t n = 0;
    {
        RLockGuard guard(plugin.GetHostListLock());
        n = std::clamp(plugin.GetAutomatableParameterCount(), 0, kMaxPluginRecords);
    }
    records.reserve(static_cast<size_t>(n) + 2 + 16 * kControllersPerChannel);
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t steps = 0;
        double defaultValue = 0.0;
        ReadEntryShape(i, steps, defaultValue);
        RString title;
        plugin.GetHostQueries().Name(i, title);
        records.push_back(MakeRecord(static_cast<ParamID>(i), title, steps, defaultValue, ParameterInfo::kCanAutomate));
    }
    pluginRecordCount = n;
    records.push_back(MakeRecord(kBypassId, RString::Literal("Bypass"), 1, 0.0,
                                 ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass));
    controllerChannels = GetControllerChannelCount();
    const bool effect = controllerChannels == 1;
    for (int32_t controller = 0; controller < kControllersPerChannel; ++controller)
        for (int32_t channel = 0; channel < controllerChannels; ++channel)
        {
            RString title = RString::Literal("MIDI CC ");
            title.Append(RString::FromInteger(controller));
            if (!effect)
            {
                title.Append(" channel ");
                title.Append(RString::FromInteger(channel + 1));
            }
            records.push_back(MakeRecord(kFirstControllerId + kControllersPerChannel * channel + controller, title, 0,
                                         0.0, ParameterInfo::kNoFlags));
        }
    // The program list's parameter: hosts that show the list send its choice through it.
    records.push_back(MakeRecord(kProgramChangeId, RString::Literal("Program"), kProgramCount - 1, 0.0,
                                 ParameterInfo::kIsProgramChange | ParameterInfo::kIsList));
    recordValues = std::vector<std::atomic<double>>(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        recordValues[i].store(records[i].defaultNormalizedValue, std::memory_order_relaxed);
    // Sized once here: the audio thread retires values in these slots and never allocates.
    RLockGuard guard(pendingValuesLock);
    pendingSlotCount = n + 2;
    pendingSlots = std::make_unique<RPendingSlot[]>(static_cast<size_t>(pendingSlotCount));
}

int32_t RAudioPluginVST3Adapter::RecordIndexOf(ParamID id) const
{
    if (id < static_cast<ParamID>(pluginRecordCount))
        return static_cast<int32_t>(id);
    if (id == kBypassId)
        return pluginRecordCount;
    if (id == kProgramChangeId)
        return static_cast<int32_t>(records.size()) - 1;
    if (id >= kFirstControllerId)
    {
        const uint32_t r = id - kFirstControllerId;
        const uint32_t channel = r / kControllersPerChannel, controller = r % kControllersPerChannel;
        if (channel < static_cast<uint32_t>(controllerChannels))
            return pluginRecordCount + 1 + static_cast<int32_t>(controller) * controllerChannels +
                   static_cast<int32_t>(channel);
    }
    return -1;
}

int32_t RAudioPluginVST3Adapter::getParameterCount()
{
    return static_cast<int32_t>(records.size());
}

tresult RAudioPluginVST3Adapter::getParameterInfo(int32_t paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || paramIndex >= static_cast<int32_t>(records.size()))
        return kInvalidArgument;
    std::memcpy(&info, &records[static_cast<size_t>(paramIndex)], sizeof(info));
    return kResultOk;
}

tresult RAudioPluginVST3Adapter::getMidiControllerAssignment(int32_t, int16_t channel, CtrlNumber controller,
                                                             ParamID& id)
{
    if (controller < 0 || controller >= kControllersPerChannel || channel < 0 || channel > 15)
        return kResultFalse;
    id = kFirstControllerId + static_cast<ParamID>(controller);
    if (GetPlugin()->GetInputBusCount() == 0)
        id += static_cast<ParamID>(kControllersPerChannel * channel);
    return kResultTrue;
}

RAudioPluginVST3Adapter::RPendingSlot* RAudioPluginVST3Adapter::PendingSlotOf(ParamID id)
{
    int32_t slot = -1;
    if (id < static_cast<ParamID>(pluginRecordCount))
        slot = static_cast<int32_t>(id);
    else if (id == kBypassId)
        slot = pluginRecordCount;
    else if (id == kProgramChangeId)
        slot = pluginRecordCount + 1;
    return slot >= 0 && slot < pendingSlotCount ? &pendingSlots[static_cast<size_t>(slot)] : nullptr;
}

bool RAudioPluginVST3Adapter::FindPendingValue(ParamID id, double& value)
{
    RLockGuard guard(pendingValuesLock);
    const RPendingSlot* slot = PendingSlotOf(id);
    if (!slot || !slot->IsPending())
        return false;
    value = slot->value.load(std::memory_order_relaxed);
    return true;
}

double RAudioPluginVST3Adapter::PluginValueOf(ParamID id, bool strict)
{
    RAudioPlugin& plugin = *GetPlugin();
    if (id == kBypassId)
        return plugin.bypassOn ? 1.0 : 0.0;
    if (id == kProgramChangeId)
        return programValue.load(std::memory_order_relaxed);
    if (id >= kFirstControllerId)
        return 0.0;
    // Held across the query, which takes the lock again: a strict caller hears the present value.
    const RHostListTryLock lock(&plugin);
    if (!lock.IsHeld() && strict)
        return kNoValue;
    double value = 0.0;
    if (!plugin.GetHostQueries().Value(static_cast<int32_t>(id), value) && !lock.IsHeld())
        return kNoValue;
    return value;
}

ParamValue RAudioPluginVST3Adapter::getParamNormalized(ParamID id)
{
    return Guarded("RAudioPluginVST3Adapter::getParamNormalized", 0.0, [&] {
        // What the host set last, until a block carries it: bypass and the program too.
        double pending = 0.0;
        if (FindPendingValue(id, pending))
            return pending;
        // While another thread holds the plug-in's parameter list, the value answered last: a
        // busy list is no reason for the host to see the parameter jump to 0.
        const double held = PluginValueOf(id);
        const int32_t record = RecordIndexOf(id);
        if (record < 0 || record >= static_cast<int32_t>(recordValues.size()))
            return std::isnan(held) ? 0.0 : held;
        std::atomic<double>& known = recordValues[static_cast<size_t>(record)];
        if (std::isnan(held))
            return known.load(std::memory_order_relaxed);
        known.store(held, std::memory_order_relaxed);
        return held;
    });
}

tresult RAudioPluginVST3Adapter::setParamNormalized(ParamID id, ParamValue value)
{
    return Guarded("RAudioPluginVST3Adapter::setParamNormalized", kResultFalse, [&] {
        const int32_t record = RecordIndexOf(id);
        if (record < 0 || record >= static_cast<int32_t>(recordValues.size()))
            return kInvalidArgument;
        // A normalized value is 0 to 1: beyond, its end. Not a number has no place in it: the
        // controller keeps what it had, as the plug-in would.
        if (std::isnan(value))
            return kInvalidArgument;
        value = std::clamp(value, 0.0, 1.0);
        recordValues[static_cast<size_t>(record)].store(value, std::memory_order_relaxed);
        // The MIDI controllers are events, not values: nothing to answer or to save.
        RPendingSlot* slot = PendingSlotOf(id);
        if (!slot)
            return kResultTrue;
        // Read before pendingValuesLock: the plug-in's locks are never taken under it.
        const double held = PluginValueOf(id);
        RLockGuard guard(pendingValuesLock);
        slot->replaced.store(slot->IsPending() ? slot->value.load(std::memory_order_relaxed) : kNoValue,
                             std::memory_order_relaxed);
        slot->held.store(held, std::memory_order_relaxed);
        slot->value.store(value, std::memory_order_relaxed);
        // Numbered under the lock, so a block that began before this call never retires it.
        slot->stamp.store(setCalls.fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
        return kResultTrue;
    });
}

void RAudioPluginVST3Adapter::TakeBlockValue(ParamID id, double value)
{
    RPendingSlot* slot = PendingSlotOf(id);
    if (!slot)
        return;
    const uint64_t stamp = slot->stamp.load(std::memory_order_acquire);
    // Nothing pending, or set while this block runs: the host sends that one with the next block.
    if (stamp <= slot->seen.load(std::memory_order_acquire) || stamp > blockStamp)
        return;
    // A host may have filled the first block after the set before the set came: a value the id
    // held before is then older than the controller's, which stays until the host sends it.
    // Any other value is the set's own or a newer one, and the plug-in keeps what the block gave.
    if (!SameValue(value, slot->value.load(std::memory_order_relaxed)) && stamp > previousBlockStamp &&
        (SameValue(value, slot->replaced.load(std::memory_order_relaxed)) ||
         SameValue(value, slot->held.load(std::memory_order_relaxed))))
        return;
    RaiseTo(slot->seen, stamp);
}

void RAudioPluginVST3Adapter::RetirePendingValue(ParamID id)
{
    if (RPendingSlot* slot = PendingSlotOf(id))
        RaiseTo(slot->seen, slot->stamp.load(std::memory_order_acquire));
}

void RAudioPluginVST3Adapter::ClearPendingValues()
{
    previousBlockStamp = blockStamp;
}

void RAudioPluginVST3Adapter::DropPendingValues()
{
    RLockGuard guard(pendingValuesLock);
    for (int32_t i = 0; i < pendingSlotCount; ++i)
        pendingSlots[static_cast<size_t>(i)].stamp.store(0, std::memory_order_release);
}

int32_t RAudioPluginVST3Adapter::GetPendingValueCount()
{
    RLockGuard guard(pendingValuesLock);
    int32_t count = 0;
    for (int32_t i = 0; i < pendingSlotCount; ++i)
        count += pendingSlots[static_cast<size_t>(i)].IsPending() ? 1 : 0;
    return count;
}

void RAudioPluginVST3Adapter::ApplyPendingValuesToPlugin()
{
    std::vector<std::pair<ParamID, double>> values;
    {
        RLockGuard guard(pendingValuesLock);
        // The program is a choice the plug-in acts on, not a value it keeps in its state.
        for (int32_t i = 0; i < std::min(pendingSlotCount, pluginRecordCount + 1); ++i)
        {
            const RPendingSlot& slot = pendingSlots[static_cast<size_t>(i)];
            if (slot.IsPending())
                values.emplace_back(i < pluginRecordCount ? static_cast<ParamID>(i) : kBypassId,
                                    std::clamp(slot.value.load(std::memory_order_relaxed), 0.0, 1.0));
        }
    }
    // Values the plug-in holds already need no lock: a host saving again and again while a block
    // is due keeps its blocks.
    std::erase_if(values, [&](const std::pair<ParamID, double>& entry) {
        const double held = PluginValueOf(entry.first, true);
        if (entry.first == kBypassId)
            return (held > 0.5) == (entry.second > 0.5);
        return SameValue(held, entry.second);
    });
    if (values.empty())
        return;
    RAudioPlugin& plugin = *GetPlugin();
    // The locks in set-up's order, with waiting, as a state load takes them: a block that meets
    // them passes its audio through; with them held the host write takes effect at once rather
    // than through the mailbox that only the next block empties.
    RLockGuard processing(plugin.GetProcessingLock());
    RLockGuard parameters(plugin.GetParameterLock());
    RLockGuard list(plugin.GetHostListLock());
    for (const auto& [id, value] : values)
        if (id == kBypassId)
            plugin.SetBypass(value > 0.5);
        else
            plugin.SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, static_cast<int32_t>(id), value);
}

int32_t RAudioPluginVST3Adapter::ProgramOf(double value)
{
    return std::clamp(static_cast<int32_t>(std::floor(value * kProgramCount)), 0, kProgramCount - 1);
}

tresult RAudioPluginVST3Adapter::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
    return Guarded("RAudioPluginVST3Adapter::getParamStringByValue", kResultFalse, [&] {
        if (!string)
            return kInvalidArgument;
        RAudioPlugin& plugin = *GetPlugin();
        // Only a value has a text, and only a parameter the controller lists.
        if (std::isnan(valueNormalized) || RecordIndexOf(id) < 0)
            return kResultFalse;
        RString text;
        // The bypass's text is that of the value asked, as the processor takes it (on above 0.5).
        if (id == kBypassId)
            text = RString::Literal(valueNormalized > 0.5 ? "On" : "Off");
        else if (id == kProgramChangeId)
            text = RString::FromInteger(ProgramOf(valueNormalized));
        else if (id >= kFirstControllerId)
            text = RString::FromDouble(std::fabs(valueNormalized) < 1e-6 ? 0.0 : valueNormalized, 4);
        // A text the plug-in cannot give now (another thread holds its list, and the value is
        // none it kept a text of) is refused, not answered empty.
        else if (!plugin.GetHostQueries().ValueTextOf(static_cast<int32_t>(id), valueNormalized, text))
            return kResultFalse;
        CopyText(text, string);
        return kResultOk;
    });
}

tresult RAudioPluginVST3Adapter::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    return Guarded("RAudioPluginVST3Adapter::getParamValueByString", kResultFalse, [&] {
        RAudioPlugin& plugin = *GetPlugin();
        valueNormalized = 0.0;
        // The bypass reads back its own texts ("On", "Off") and numbers.
        if (id == kBypassId) {
            const RString text = TextOf(string, 128);
            const double number = text.ToDouble();
            const bool on = text.GetLength() == 2 && text.CompareRangeNoCase(0, "On", 0, 2) == 0;
            valueNormalized = on ? 1.0 : std::isfinite(number) && number > 0.5 ? 1.0 : 0.0;
            return kResultOk;
        }
        if (id == kProgramChangeId) {
            const double number = TextOf(string, 128).ToDouble();
            const int32_t program =
                std::isfinite(number)
                    ? static_cast<int32_t>(std::clamp(std::round(number), 0.0, kProgramCount - 1.0))
                    : 0;
            valueNormalized = static_cast<double>(program) / (kProgramCount - 1);
            return kResultOk;
        }
        // Under the host-list lock: the list may be rebuilt on another thread meanwhile. While
        // another thread holds it the text cannot be read, and the host is told so rather than
        // given a value the parameter was never set to.
        const RHostListTryLock lock(&plugin);
        if (!lock.IsHeld() && id < static_cast<ParamID>(pluginRecordCount))
            return kResultFalse;
        // Parameters parse without clamping, and a host keeps what it is given: a text beyond the
        // range gives its nearest end (not a number: 0), as a state load takes it.
        if (lock.IsHeld() && id < static_cast<ParamID>(std::min(pluginRecordCount, plugin.GetHostParameterCount())))
            valueNormalized = RValueMath::ClampUnit(
                plugin.GetHostParameter(static_cast<int32_t>(id))->parameter->ParseNormalizedValue(TextOf(string, 128)));
        return kResultOk;
    });
}

ParamValue RAudioPluginVST3Adapter::normalizedParamToPlain(ParamID, ParamValue valueNormalized)
{
    return valueNormalized;
}

ParamValue RAudioPluginVST3Adapter::plainParamToNormalized(ParamID, ParamValue plainValue)
{
    return plainValue;
}

void RAudioPluginVST3Adapter::ApplyParameterChange(ParamID id, int32_t offset, double value)
{
    RunGuarded("RAudioPluginVST3Adapter::ApplyParameterChange", [&] {
        // A point that is not a number changes nothing (and delivers no value the controller
        // holds); one out of range is its end, as the controller takes it.
        if (std::isnan(value))
            return;
        value = std::clamp(value, 0.0, 1.0);
        RAudioPlugin& plugin = *GetPlugin();
        TakeBlockValue(id, value);
        if (id == kProgramChangeId)
        {
            programValue.store(std::clamp(value, 0.0, 1.0), std::memory_order_relaxed);
            // As a MIDI program change at the block's start: the plug-in takes it inside the block,
            // under the processing lock its MIDI receivers need, which no one holds for it here.
            const uint8_t message[4] = {0xC0, static_cast<uint8_t>(ProgramOf(value)), 0, 1};
            plugin.ScheduleMIDIEvent(0, message);
            return;
        }
        if (id == kBypassId)
        {
            // Its crossfade starts at the point; of several points each acts at its own offset.
            plugin.SetBypass(value > 0.5, offset);
            return;
        }
        if (id >= kFirstControllerId)
        {
            const uint32_t r = id - kFirstControllerId;
            const uint32_t channel = r / kControllersPerChannel, controller = r % kControllersPerChannel;
            if (channel > 15)
                return;
            uint8_t message[4] = {0, 0, 0, 1};
            if (controller == 128)
            {
                message[0] = static_cast<uint8_t>(0xD0 + channel);
                message[1] = static_cast<uint8_t>(std::clamp(std::lround(value * 127.0), 0L, 127L));
            }
            else if (controller == 129)
            {
                const long v = std::clamp(std::lround(value * 16383.0), 0L, 16383L);
                message[0] = static_cast<uint8_t>(0xE0 + channel);
                message[1] = static_cast<uint8_t>(v & 0x7F);
                message[2] = static_cast<uint8_t>((v >> 7) & 0x7F);
            }
            else
            {
                message[0] = static_cast<uint8_t>(0xB0 + channel);
                message[1] = static_cast<uint8_t>(controller);
                message[2] = static_cast<uint8_t>(std::clamp(std::lround(value * 127.0), 0L, 127L));
            }
            plugin.ScheduleMIDIEvent(offset, message);
            return;
        }
        if (id >= static_cast<ParamID>(pluginRecordCount))
            return;
        // The plug-in is reporting its own automation on this thread right now (a host that
        // delivers a change from inside performEdit): this is the host's echo of it, which only
        // says what the host holds. A block on another thread while the framework's thread
        // reports carries the host's own values.
        if (plugin.IsHostExchangeSuppressedHere()) {
            plugin.NoteHostHolds(static_cast<int32_t>(id), std::clamp(value, 0.0, 1.0));
            return;
        }
        plugin.SetParameterFromHost(offset, static_cast<int32_t>(id), std::clamp(value, 0.0, 1.0));
    });
}

// ---- Automation towards the host

void RAudioPluginVST3Adapter::BeginEdit(int32_t index)
{
    RunGuarded("RAudioPluginVST3Adapter::BeginEdit", [&] {
        componentHandler.Call(
            [&](IComponentHandler& handler) { handler.beginEdit(static_cast<ParamID>(index)); });
    });
}

void RAudioPluginVST3Adapter::PerformEdit(int32_t index, double normalized)
{
    // The plug-in's own edit (its editor, an undo step) is newer than what the host set before.
    RetirePendingValue(static_cast<ParamID>(index));
    RunGuarded("RAudioPluginVST3Adapter::PerformEdit", [&] {
        componentHandler.Call([&](IComponentHandler& handler) {
            handler.performEdit(static_cast<ParamID>(index), normalized);
        });
    });
}

void RAudioPluginVST3Adapter::EndEdit(int32_t index)
{
    RunGuarded("RAudioPluginVST3Adapter::EndEdit", [&] {
        componentHandler.Call(
            [&](IComponentHandler& handler) { handler.endEdit(static_cast<ParamID>(index)); });
    });
}

void RAudioPluginVST3Adapter::SendBypassAutomation(bool bypassed)
{
    RetirePendingValue(kBypassId);
    if (!componentHandler.IsSet())
        return;
    RAudioPlugin::RHostExchangeSuppression suppression(*GetPlugin());
    // A whole gesture: hosts record and follow an edit only between its begin and end.
    RunGuarded("RAudioPluginVST3Adapter::SendBypassAutomation", [&] {
        componentHandler.Call([&](IComponentHandler& handler) {
            handler.beginEdit(kBypassId);
            handler.performEdit(kBypassId, bypassed ? 1.0 : 0.0);
            handler.endEdit(kBypassId);
        });
    });
}

void RAudioPluginVST3Adapter::UpdateParameterNames()
{
    if (!componentHandler.IsSet())
        return;
    RunGuarded("RAudioPluginVST3Adapter::UpdateParameterNames", [&] {
        RAudioPlugin& plugin = *GetPlugin();
        int32_t n = 0;
        {
            RLockGuard guard(plugin.GetHostListLock());
            n = plugin.GetAutomatableParameterCount();
        }
        // Records are never added after initialize: a grown list shows in a new instance.
        bool changed = false;
        for (int32_t i = 0; i < std::min(n, pluginRecordCount); ++i)
        {
            RString title;
            plugin.GetHostQueries().Name(i, title);
            int32_t steps = 0;
            double unused = 0.0;
            ReadEntryShape(i, steps, unused);
            ParameterInfo& record = records[static_cast<size_t>(i)];
            const ParameterInfo previous = record;
            CopyText(title, record.title);
            record.stepCount = steps;
            changed = changed || record.stepCount != previous.stepCount ||
                      std::memcmp(record.title, previous.title, sizeof(record.title)) != 0;
        }
        // A host reads every record again on this restart: only for a title or step count that moved.
        if (changed)
            componentHandler.Call([](IComponentHandler& handler) {
                handler.restartComponent(kParamValuesChanged | kParamTitlesChanged);
            });
    });
}
