#pragma once

// The undo history of a plug-in: a list of steps and a position P in it.
//
// A step holds a state to return to: a parameter step the values of some host entries, a
// settings step a snapshot of the whole settings tree. After a store P = count and step P-1 holds
// the state before the last change; after an undo step P-1 holds the state now in effect and the
// steps from P on are the redo states.
//
// Not thread-safe: the plug-in guards its history with a lock of its own (see RAudioPlugin).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "io/RXmlElement.h"

struct RUndoRecord
{
    static constexpr int32_t kSettingsStep = 0;
    static constexpr int32_t kParameterStep = 1;

    explicit RUndoRecord(int32_t kind) : kind(kind), tree("Undo") {}

    bool Holds(int32_t index) const;

    int32_t kind;
    RXmlElement tree;                               // the settings of a settings step
    std::vector<std::pair<int32_t, double>> values;  // (host index, normalized value) of a parameter step
};

class RUndoList
{
public:
    static constexpr int32_t kMaximumSteps = 32;

    // Stores a new step: the redo states and the state now in effect go, a settings step equal
    // to the last one is dropped when merge is set (returns false), the oldest steps go beyond
    // maximum. P = count afterwards.
    bool Add(std::unique_ptr<RUndoRecord> record, bool merge, int32_t maximum = kMaximumSteps);
    // P moves back by one; returns the step at the new P-1. Raises "Undo is not available.".
    RUndoRecord* StepBack();
    // Returns the step at P and moves P on by one. Raises "Redo is not available.".
    RUndoRecord* StepForward();
    // Raises "Index out of range." outside the list; P follows the removed step.
    void RemoveAt(int32_t index);
    void SetCount(int32_t count);
    // Frees every step; P = 0.
    void Clear()
    {
        records.clear();
        position = 0;
    }

    bool CanUndo() const { return position > 1 || (position == 1 && GetCount() == 1); }
    bool CanRedo() const { return position < GetCount(); }
    int32_t GetCount() const { return static_cast<int32_t>(records.size()); }
    int32_t GetPosition() const { return position; }
    RUndoRecord* At(int32_t index) const { return records[static_cast<size_t>(index)].get(); }
    // The step before the current state (P-1) while one can be undone, else null.
    RUndoRecord* Current() const { return CanUndo() ? At(position - 1) : nullptr; }

private:
    std::vector<std::unique_ptr<RUndoRecord>> records;
    int32_t position = 0;
};
