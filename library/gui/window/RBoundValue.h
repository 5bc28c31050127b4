#pragma once

// RBoundValue: a value of a layout description bound to a program variable. The object keeps its
// own copy of the value while a control edits it; Commit writes the copy into the variable.
// Subclasses change how the value is written out (WriteValue), taken (SetValue) and announced
// (Notify, which by default runs ChangeEvent's subscribers at once).
// RBoundValuePair: two bound variables whose current values a control captures together.
// Threads: the user-interface thread.

#include "core/REvent.h"

template <typename T>
class RBoundValue {
public:
    // Starts from the variable's current value; a null variable is never written.
    explicit RBoundValue(T* variable) : variable(variable), value(variable ? *variable : T()) {}

    virtual void WriteValue(T& out) const { out = value; }
    virtual void SetValue(const T& newValue) { value = newValue; }
    virtual void Notify() { ChangeEvent.ExecuteImmediately(REventPayload()); }

    // The value written into `out`, and `out` returned.
    T& Write(T& out) const
    {
        WriteValue(out);
        return out;
    }
    // Takes a new value, then announces it.
    void Apply(const T& newValue)
    {
        SetValue(newValue);
        Notify();
    }
    // Marks the value applied and writes it into the variable when it differs there; true when
    // the variable changed. Announces in either case.
    bool Commit()
    {
        applied = true;
        const bool changed = variable && !(*variable == value);
        if (changed)
            *variable = value;
        Notify();
        return changed;
    }
    // The variable holds the value (true without a variable).
    bool IsUnchanged() const { return !variable || *variable == value; }

    T* const variable;
    T value;
    bool applied = false;
    REvent<REventPayload> ChangeEvent;
};

template <typename A, typename B>
struct RBoundValuePair {
    // Copies both variables' current values into the value fields (a null variable is skipped).
    void Capture()
    {
        if (firstVariable)
            firstValue = *firstVariable;
        if (secondVariable)
            secondValue = *secondVariable;
    }

    A* firstVariable = nullptr;
    B* secondVariable = nullptr;
    A firstValue{};
    B secondValue{};
};
