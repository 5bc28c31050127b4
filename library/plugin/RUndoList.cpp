/*
 * Keeps undo steps in order with a position just past the current one: with three steps at
 * position 3, StepBack moves to 2 and returns record 1, and StepForward then returns record 2 and
 * moves back to 3.
 */
#include "plugin/RUndoList.h"

#include <algorithm>

#include "core/RException.h"

bool RUndoRecord::Holds(int32_t index) const
{
    return std::any_of(values.begin(), values.end(), [index](const auto& v) { return v.first == index; });
}

bool RUndoList::Add(std::unique_ptr<RUndoRecord> record, bool merge, int32_t maximum)
{
    if (position < GetCount())
        SetCount(std::max(position - 1, 0));
    // Two settings steps whose trees compare equal become one: the older record stays and the new
    // one is freed.
    if (merge && !records.empty() && record->kind == RUndoRecord::kSettingsStep &&
        records.back()->kind == RUndoRecord::kSettingsStep && records.back()->tree.Compare(record->tree) == 0)
    {
        position = GetCount();
        return false;
    }
    records.push_back(std::move(record));
    const int32_t excess = GetCount() - std::max(maximum, 1);
    if (excess > 0)
        records.erase(records.begin(), records.begin() + excess);
    position = GetCount();
    return true;
}

RUndoRecord* RUndoList::StepBack()
{
    if (!CanUndo())
        throw RException("Undo is not available.");
    --position;
    // With one step left, undoing it returns to that step itself.
    return At(std::max(position - 1, 0));
}

RUndoRecord* RUndoList::StepForward()
{
    if (!CanRedo())
        throw RException("Redo is not available.");
    return At(position++);
}

void RUndoList::RemoveAt(int32_t index)
{
    if (index < 0 || index >= GetCount())
        throw RException("Index out of range.");
    records.erase(records.begin() + index);
    // Removing a step before the position shifts the later ones down, so the position follows.
    if (position > index)
        --position;
    records.shrink_to_fit();
}

void RUndoList::SetCount(int32_t count)
{
    // Clamping to the current count lets resize only shrink, so it adds no null records.
    count = std::clamp(count, 0, GetCount());
    records.resize(static_cast<size_t>(count));
    records.shrink_to_fit();
    position = std::min(position, count);
}
