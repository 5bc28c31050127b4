#include "plugin/RHostQueryCache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

#include "core/RExceptionGuard.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginBase.h"
#include "plugin/RHostListTryLock.h"
#include "plugin/RHostParameter.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/parameters/RParameter.h"

// ---- Kept texts

namespace {

// Hosts hold normalized values in single precision (AAX, VST 2) or pass back the double they
// read (VST 3): both are the same float.
bool SameHostValue(double a, double b)
{
    return static_cast<float>(a) == static_cast<float>(b);
}

}  // namespace

template <int32_t Units>
void RHostQueryCache::RKeptText<Units>::Keep(const RString& text, double of)
{
    const int32_t length = std::min(text.GetLength(), Units);
    // Only writers change the copies, and they hold the lock: the present one reads as it stands.
    const uint32_t present = current.load(std::memory_order_relaxed);
    const RCopy& kept = copies[present];
    bool same = kept.length.load(std::memory_order_relaxed) == length &&
                (SameHostValue(kept.of.load(std::memory_order_relaxed), of) ||
                 (std::isnan(of) && std::isnan(kept.of.load(std::memory_order_relaxed))));
    for (int32_t i = 0; same && i < length; ++i)
        same = static_cast<char16_t>(kept.words[i / 4].load(std::memory_order_relaxed) >> (16 * (i % 4))) ==
               text.CharAt(i);
    if (same)
        return;
    // The oldest copy: readers are in the last two.
    const uint32_t next = (present + 1) % kCopies;
    RCopy& copy = copies[next];
    const uint32_t version = copy.version.load(std::memory_order_relaxed);
    copy.version.store(version + 1, std::memory_order_relaxed);
    // Each store releases (in place of a fence, which the thread checker does not follow): a
    // reader that sees any of them sees the odd version, and reads again.
    for (int32_t w = 0; w * 4 < length; ++w) {
        uint64_t word = 0;
        for (int32_t u = 0; u < 4 && w * 4 + u < length; ++u)
            word |= static_cast<uint64_t>(text.CharAt(w * 4 + u)) << (16 * u);
        copy.words[w].store(word, std::memory_order_release);
    }
    copy.length.store(length, std::memory_order_release);
    copy.of.store(of, std::memory_order_release);
    copy.version.store(version + 2, std::memory_order_release);
    current.store(next, std::memory_order_release);
}

template <int32_t Units>
bool RHostQueryCache::RKeptText<Units>::ReadCopy(uint32_t which, RString& text, double& of) const
{
    const RCopy& copy = copies[which];
    const uint32_t version = copy.version.load(std::memory_order_acquire);
    if (version & 1u)
        return false;
    char16_t units[Units];
    // Each load acquires (in place of a fence): the version read after them is at least that of
    // the write whose value they saw.
    const int32_t length = std::clamp(copy.length.load(std::memory_order_acquire), 0, Units);
    for (int32_t w = 0; w * 4 < length; ++w) {
        const uint64_t word = copy.words[w].load(std::memory_order_acquire);
        for (int32_t u = 0; u < 4 && w * 4 + u < length; ++u)
            units[w * 4 + u] = static_cast<char16_t>(word >> (16 * u));
    }
    const double value = copy.of.load(std::memory_order_acquire);
    if (copy.version.load(std::memory_order_relaxed) != version)
        return false;
    text = RString(units, length);
    of = value;
    return true;
}

template <int32_t Units>
void RHostQueryCache::RKeptText<Units>::Read(RString& text) const
{
    double of = kNoValue;
    // A failed attempt was overtaken by two writes: the copy readers are turned to now is whole.
    while (!ReadCopy(current.load(std::memory_order_acquire), text, of)) {
    }
}

template <int32_t Units>
bool RHostQueryCache::RKeptText<Units>::IsOf(double value) const
{
    return SameHostValue(copies[current.load(std::memory_order_relaxed)].of.load(std::memory_order_relaxed), value);
}

template <int32_t Units>
bool RHostQueryCache::RKeptText<Units>::ReadOf(double value, RString& text) const
{
    RString kept;
    double of = kNoValue;
    for (;;) {
        const uint32_t present = current.load(std::memory_order_acquire);
        if (!ReadCopy(present, kept, of))
            continue;
        if (!SameHostValue(of, value)) {
            // The text before it.
            if (!ReadCopy((present + kCopies - 1) % kCopies, kept, of))
                continue;
            if (!SameHostValue(of, value))
                return false;
        }
        text = kept;
        return true;
    }
}

// ---- Queries

RParameter* RHostQueryCache::ServedParameter(int32_t index) const
{
    if (index < 0 || index >= owner.GetAutomatableParameterCount() || index >= owner.GetHostParameterCount())
        return nullptr;
    return owner.GetHostParameter(index)->parameter;
}

RHostQueryCache::RSlot* RHostQueryCache::SlotOf(int32_t index) const
{
    // The count first: storage published before it holds every slot below it.
    if (index < 0 || index >= count.load(std::memory_order_acquire))
        return nullptr;
    RSlots* present = slots.load(std::memory_order_acquire);
    return present && index < present->capacity ? &present->slots[static_cast<size_t>(index)] : nullptr;
}

template <typename Ask, typename Recall>
bool RHostQueryCache::Answer(int32_t index, Ask ask, Recall recall)
{
    // The audio thread never waits; any other query waits only for a brief hold it met, and
    // tries the list once more when it found none announced (the holder may have just let go).
    // A hold that outlasts kBriefHoldWait is no brief one (its holder waits itself for a holder
    // of the list alone): the query then answers as it would without it.
    const bool mayWait = !RAudioPlugin::IsInAudioBlock();
    std::optional<std::chrono::steady_clock::time_point> waitingSince;
    for (bool retried = false;;) {
        {
            const RHostListTryLock lock(&owner);
            // An empty list is one between its clear and its rebuild (a load that changes the
            // list, asked on its own thread): the kept answers stand for it.
            if (lock.IsHeld() && owner.GetHostParameterCount() > 0) {
                RParameter* parameter = ServedParameter(index);
                if (!parameter)
                    return false;
                ask(*parameter, SlotOf(index));
                return true;
            }
        }
        const RSlot* slot = SlotOf(index);
        if (!slot)
            return false;
        const RRecalled recalled = recall(*slot);
        if (recalled == RRecalled::kExact || !mayWait)
            return recalled != RRecalled::kNone;
        if (briefHolds.load(std::memory_order_acquire) > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!waitingSince)
                waitingSince = now;
            else if (now - *waitingSince > kBriefHoldWait)
                return recalled != RRecalled::kNone;
            std::this_thread::yield();
        } else if (std::exchange(retried, true)) {
            return recalled != RRecalled::kNone;
        }
    }
}

bool RHostQueryCache::Value(int32_t index, double& value)
{
    return Answer(
        index,
        [&](RParameter& parameter, RSlot* slot) {
            value = parameter.GetNormalizedValue();
            // A load's own thread asks halfway through it (its reports): the kept value waits for
            // the load's end, with its text.
            if (slot && !ValuesHeld())
                slot->value.store(value, std::memory_order_relaxed);
        },
        [&](const RSlot& slot) {
            value = slot.value.load(std::memory_order_relaxed);
            return RRecalled::kExact;
        });
}

bool RHostQueryCache::Name(int32_t index, RString& name)
{
    return Answer(
        index,
        [&](RParameter&, RSlot* slot) {
            name = owner.GetHostParameterName(index, true);
            if (slot)
                slot->name.Keep(name);
        },
        [&](const RSlot& slot) {
            slot.name.Read(name);
            return RRecalled::kExact;
        });
}

bool RHostQueryCache::ValueText(int32_t index, RString& text)
{
    return Answer(
        index,
        [&](RParameter& parameter, RSlot* slot) {
            const double value = parameter.GetNormalizedValue();
            text = TextOf(parameter, value);
            // A load's own thread asks of the values it is giving (its reports): kept, their
            // texts would push the text of the value the queries answer out of the copies.
            if (slot && !ValuesHeld())
                slot->valueText.Keep(text, value);
        },
        [&](const RSlot& slot) {
            const double value = slot.value.load(std::memory_order_relaxed);
            if (ReadStepText(slot, value, text) || slot.valueText.ReadOf(value, text))
                return RRecalled::kExact;
            slot.valueText.Read(text);
            return RRecalled::kStale;
        });
}

bool RHostQueryCache::ValueTextOf(int32_t index, double normalized, RString& text)
{
    if (std::isnan(normalized))
        return false;
    RString found;
    const bool answered = Answer(
        index,
        [&](RParameter& parameter, RSlot* slot) {
            found = TextOf(parameter, normalized);
            // Only the text of the value the parameter has is kept: the one hosts show.
            if (slot && !ValuesHeld() && SameHostValue(normalized, parameter.GetNormalizedValue()))
                slot->valueText.Keep(found, normalized);
        },
        [&](const RSlot& slot) {
            return ReadStepText(slot, normalized, found) || slot.valueText.ReadOf(normalized, found)
                       ? RRecalled::kExact
                       : RRecalled::kNone;
        });
    if (answered)
        text = found;
    return answered;
}

int32_t RHostQueryCache::RPlayedSteps::StepOf(double normalized) const
{
    const double x = std::clamp(normalized, 0.0, 1.0);
    if (fromHalf)
        return x >= 0.5 ? 1 : 0;
    return static_cast<int32_t>(std::nearbyint(x * (count - 1)));
}

RHostQueryCache::RPlayedSteps RHostQueryCache::PlayedStepsOf(const RParameter& parameter)
{
    RPlayedSteps steps;
    const auto* value = dynamic_cast<const RMultiParameterValue*>(&parameter);
    if (value && value->multi) {
        steps.count = value->multi->GetPlayedStepCount();
        steps.fromHalf = value->multi->mode == RMultiParameter::kSwitch || value->multi->mode == RMultiParameter::kTrigger;
    } else {
        steps.count = parameter.GetStepCount();
    }
    if (steps.count < 2)
        steps = RPlayedSteps{};
    return steps;
}

double RHostQueryCache::PlayedValueOf(const RParameter& parameter, double normalized)
{
    const RPlayedSteps steps = PlayedStepsOf(parameter);
    return steps.count >= 2 && !std::isnan(normalized) ? steps.ValueOf(steps.StepOf(normalized)) : normalized;
}

RString RHostQueryCache::TextOf(const RParameter& parameter, double normalized)
{
    return parameter.GetValueTextOf(PlayedValueOf(parameter, normalized));
}

bool RHostQueryCache::ReadStepText(const RSlot& slot, double normalized, RString& text)
{
    const RStepTexts* steps = slot.stepTexts.load(std::memory_order_acquire);
    if (!steps || std::isnan(normalized))
        return false;
    steps->texts[static_cast<size_t>(steps->steps.StepOf(normalized))].Read(text);
    return true;
}

bool RHostQueryCache::UnitLabel(int32_t index, RString& label)
{
    return Answer(
        index,
        [&](RParameter& parameter, RSlot* slot) {
            label = parameter.GetUnitLabel();
            if (slot)
                slot->unitLabel.Keep(label);
        },
        [&](const RSlot& slot) {
            slot.unitLabel.Read(label);
            return RRecalled::kExact;
        });
}

bool RHostQueryCache::Shape(int32_t index, int32_t& steps, double& defaultValue)
{
    return Answer(
        index,
        [&](RParameter& parameter, RSlot* slot) {
            steps = parameter.GetStepCount();
            defaultValue = parameter.GetDefaultNormalizedValue();
            if (slot) {
                slot->steps.store(steps, std::memory_order_relaxed);
                slot->defaultValue.store(defaultValue, std::memory_order_relaxed);
            }
        },
        [&](const RSlot& slot) {
            steps = slot.steps.load(std::memory_order_relaxed);
            defaultValue = slot.defaultValue.load(std::memory_order_relaxed);
            return RRecalled::kExact;
        });
}

// ---- Filling

void RHostQueryCache::FillSlot(RSlot& slot, int32_t index)
{
    const RParameter& parameter = *owner.GetHostParameter(index)->parameter;
    const double value = parameter.GetNormalizedValue();
    slot.steps.store(parameter.GetStepCount(), std::memory_order_relaxed);
    slot.defaultValue.store(parameter.GetDefaultNormalizedValue(), std::memory_order_relaxed);
    slot.name.Keep(owner.GetHostParameterName(index, true));
    // The texts before the value: a query that reads the value without the lock finds its text.
    slot.valueText.Keep(TextOf(parameter, value), value);
    slot.unitLabel.Keep(parameter.GetUnitLabel());
    FillSteps(slot, parameter);
    slot.value.store(value, std::memory_order_release);
}

void RHostQueryCache::FillSteps(RSlot& slot, const RParameter& parameter)
{
    const RPlayedSteps steps = PlayedStepsOf(parameter);
    if (steps.count < 2 || steps.count > kMaxKeptSteps)
    {
        slot.stepTexts.store(nullptr, std::memory_order_release);
        return;
    }
    const RStepTexts* present = slot.stepTexts.load(std::memory_order_relaxed);
    if (!present || present->steps.count != steps.count || present->steps.fromHalf != steps.fromHalf)
    {
        stepStorage.push_back(std::make_unique<RStepTexts>(steps));
        present = stepStorage.back().get();
    }
    // Texts are written only under the lock, so the table readers are in is written in place.
    for (int32_t k = 0; k < steps.count; ++k)
    {
        const double of = steps.ValueOf(k);
        present->texts[static_cast<size_t>(k)].Keep(parameter.GetValueTextOf(of), of);
    }
    slot.stepTexts.store(present, std::memory_order_release);
}

void RHostQueryCache::Fill()
{
    if (!owner.GetHostInterface())
        return;
    const int32_t served =
        std::max(std::min(owner.GetAutomatableParameterCount(), owner.GetHostParameterCount()), 0);
    RSlots* present = slots.load(std::memory_order_relaxed);
    if (served > (present ? present->capacity : 0)) {
        // Filled before it is published; the storage it replaces stays for readers still in it.
        storage.push_back(std::make_unique<RSlots>(served));
        present = storage.back().get();
    }
    for (int32_t i = 0; i < served; ++i)
        FillSlot(present->slots[static_cast<size_t>(i)], i);
    slots.store(present, std::memory_order_release);
    count.store(served, std::memory_order_release);
}

void RHostQueryCache::FillNames()
{
    const int32_t kept = std::min(GetKeptCount(), owner.GetHostParameterCount());
    for (int32_t i = 0; i < kept; ++i)
        if (RSlot* slot = SlotOf(i))
            slot->name.Keep(owner.GetHostParameterName(i, true));
}

void RHostQueryCache::NoteValues()
{
    // Its caller holds locks it must give back: nothing leaves here.
    RunGuarded("RHostQueryCache::NoteValues", [&] {
        const int32_t kept = std::min(GetKeptCount(), owner.GetHostParameterCount());
        for (int32_t i = 0; i < kept; ++i)
            if (RSlot* slot = SlotOf(i)) {
                const RParameter& parameter = *owner.GetHostParameter(i)->parameter;
                const double value = parameter.GetNormalizedValue();
                // A value that moved since its text was kept (the audio thread moved it) has its
                // text kept now, for the queries that meet the list held: before the value, which
                // a query reads without the lock and then asks the text of.
                if (!slot->valueText.IsOf(value))
                    slot->valueText.Keep(TextOf(parameter, value), value);
                slot->value.store(value, std::memory_order_release);
            }
    });
}

thread_local const RHostQueryCache* RHostQueryCache::heldHere = nullptr;

bool RHostQueryCache::ValuesHeld() const
{
    // The audio thread's changes are never a load's (a load holds the blocks' locks, and a
    // hosted one's leaves its root's blocks going on with the root's values).
    return heldHere == this ||
           (valueHolds.load(std::memory_order_acquire) > 0 && !RAudioPlugin::IsInAudioBlock());
}

void RHostQueryCache::NoteValue(int32_t index, double value)
{
    if (ValuesHeld())
        return;
    if (RSlot* slot = SlotOf(index))
        slot->value.store(value, std::memory_order_relaxed);
}
