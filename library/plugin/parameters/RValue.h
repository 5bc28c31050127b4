#pragma once

// Value objects: the part of a parameter (and of many editor controls) that knows the range, the
// default, the steps and the texts of one number. A value object maps the number to and from the
// normalized position 0..1 that hosts and controls use, formats it, reads it back from typed
// text, stores it in a settings tree and reads its definition from a layout description.
//
// The number lives elsewhere: the value object points at the variable it governs (a module's
// variable, or storage of its own). Every write sets the changed flag, even when the number stays
// the same; the owner clears the flag once it has consumed the change.
//
// Kinds here: RDoubleValue (the base of every real-valued kind), RPercentValue, the integer
// kinds RIntValue, RInt64Value and RInt16Value, RPowerOfTwoValue and RBoolValue. The unit kinds
// (time, frequency, gain, ratio, decibels) are in RValueKinds.h, the choice value of
// enumerations in RDiscreteParameters.h, the named values of the layout language in
// RNamedValue.h.
//
// Threads: none of their own. Hosts, the editor and the audio thread may touch one value at the
// same time (a host setting a parameter from its own thread while the audio thread reads it), so
// the governed number is read and written as a relaxed atomic (RRelaxedPointer) and the changed
// flag is an atomic set with release and read with acquire: who sees the flag set sees the number
// written before it. Compound operations (write, then clamp) are not one step: another thread may
// read the number between the two. The array forms of Denormalize run on the audio thread and
// allocate nothing.

#include <atomic>
#include <cstdint>

#include "core/RRelaxedPointer.h"
#include "core/RString.h"
#include "gui/window/RCharacterFilter.h"
#include "gui/window/RControlContent.h"
#include "io/RXmlElement.h"

class RValueEntryDialog;

// Identifies a value kind (GetKind returns the address of one static descriptor per kind).
struct RValueKind
{
    const char* name;
};

// The root: a name (the attribute under which the value stores itself), an optional owned
// companion object and a flag byte.
class RValue
{
public:
    class RCompanion
    {
    public:
        virtual ~RCompanion() = default;
    };
    static constexpr int32_t kOwnedCompanion = 2;

    RValue() = default;
    RValue(const RValue&) = delete;
    RValue& operator=(const RValue&) = delete;
    virtual ~RValue();

    virtual RString ToText() const { return RString(); }
    virtual void FromText(const RString&) {}
    // Returns true when the value differed from the default.
    virtual bool ResetToDefault() = 0;
    virtual bool IsDefault() const { return false; }
    // Store mode: writes ToText under the name unless the value is the default. Load mode: reads
    // the attribute through FromText, or resets to the default when it is absent.
    virtual void Store(const RStorer& storer);

    RString GetName() const { return name; }
    void SetName(const RString& text) { name = text; }
    // Gives the value a companion; kind kOwnedCompanion makes the value delete it.
    void SetCompanion(RCompanion* object, int32_t holderKind);

    uint8_t valueFlag = 0;

protected:
    RTinyString name = RString::Literal("value");
    RCompanion* companion = nullptr;
    int32_t companionKind = 0;
};

// The numeric value interface: what parameters, controls and layouts ask of any number.
class RNumericValue : public RValue
{
public:
    // RValue::Store, then Clamp: a stored number out of the range never reaches the owner.
    void Store(const RStorer& storer) override;
    // Reads "id", "min", "max", "default", "value", "inc", "maxinc" and "format".
    virtual void LoadDefinition(RXmlElement& definition) = 0;
    virtual const RValueKind* GetKind() const = 0;
    // The characters text entry accepts for the value: the real kinds FloatFilter, the integer
    // kinds IntegerFilter, the named kinds AnyCharacterFilter. Shared, never owned.
    virtual const RCharacterFilter& GetCharFilter() const { return FloatFilter; }
    virtual RString GetDisplayText() const { return FormatValue(); }
    virtual RString FormatValue() const = 0;
    // A control content holding the display text (content options 24).
    virtual RContentRef GetDisplayContent() const
    {
        return RContentRef::MakeText(GetDisplayText(), RControlContent::kValueTextOptions);
    }
    // Sets the value from a display text; true when it changed.
    virtual bool ParseValue(const RString& text) = 0;
    virtual void AddHelperControls(RValueEntryDialog*) {}
    virtual void Clamp() = 0;
    // Wheel steps: count x min(increment x 2^shift, maximum increment).
    virtual bool StepBy(int32_t count, int32_t shift) = 0;
    virtual bool Step(int32_t count) = 0;
    virtual bool SetFromDuration(double) { return false; }
    virtual double CurveToNormalized(double fraction) const { return fraction; }
    virtual double CurveFromNormalized(double normalized) const { return normalized; }
    virtual void CurveFromNormalizedArray(double*, int32_t) const {}
    virtual void CurveFromNormalizedArray(float*, int32_t) const {}
    virtual double GetNormalizedOf(double value) const = 0;
    virtual double GetNormalized() const = 0;
    virtual double GetNormalizedQuantized() const { return GetNormalized(); }
    virtual bool SetNormalized(double normalized) = 0;
    virtual RString FormatNormalized(double normalized) const = 0;
    virtual RContentRef FormatNormalizedContent(double normalized) const
    {
        return RContentRef::MakeText(FormatNormalized(normalized), RControlContent::kValueTextOptions);
    }
    virtual double ParseNormalized(const RString& text) const = 0;
    virtual double GetReferenceNormalized() const { return 0.0; }
    virtual int32_t GetValueCount() const { return 0; }
    // The content of the position of an index among GetValueCount equally spaced ones.
    virtual RContentRef FormatIndexContent(int32_t index) const;
    virtual bool SetIndex(int32_t index);
    // How the choice popup of a discrete value shows its states: 0 as a menu, m > 0 as a grid of
    // buttons with m in a row. Every kind here answers 0.
    virtual int32_t GetChoiceColumns() const { return 0; }
    virtual void OnRangeChanged() {}
    virtual double Denormalize(double normalized) const = 0;
    virtual void DenormalizeArray(double*, int32_t) const {}
    virtual void DenormalizeArray(float*, int32_t) const {}

    bool IsChanged() const { return changed.load(std::memory_order_acquire); }
    void SetChanged(bool value = true) { changed.store(value, std::memory_order_release); }

protected:
    std::atomic<bool> changed{false};
};

// The part the ranged kinds share: the governed variable of type T, its range, default,
// increments, reference position and display format, and the operations whose rule is the same
// for every such number (reading a definition, resetting, clamping, the linear position).
// Instantiated for double (RDoubleValue), float (RFloatValue) and the integers of
// RIntegerValue (int16, int32, int64) only.
template <typename T>
class RRangedValue : public RNumericValue
{
public:
    bool ResetToDefault() override;
    // Reads "id", "min", "max", "default", "value", "inc", "maxinc" and "format" as T; an
    // increment given here wins over the one the range derives.
    void LoadDefinition(RXmlElement& definition) override;
    // Not-a-number (floating T only) takes the default, then the value is held in the range;
    // every correction sets the changed flag.
    void Clamp() override;
    double GetNormalizedOf(double number) const override;
    double GetNormalized() const override;
    double GetReferenceNormalized() const override { return CurveToNormalized(referenceFraction); }

    T GetValue() const { return *value; }
    // Writes the number and sets the changed flag (no clamp).
    void SetValue(T number)
    {
        *value = number;
        SetChanged();
    }
    // The governed variable, for binding; other threads may write it: read it through GetValue.
    T* GetValuePointer() const { return value.Get(); }
    // Governs another variable (null: the own storage).
    void Bind(T* bound) { value = bound ? bound : &ownStorage; }
    // Sets the range, then OnRangeChanged (clamp and increments).
    void SetRange(T newMinimum, T newMaximum)
    {
        minimum = newMinimum;
        maximum = newMaximum;
        OnRangeChanged();
    }
    // Sets default and value (changed flag set).
    void SetDefault(T number)
    {
        defaultValue = number;
        SetValue(number);
    }

    T minimum = 0;
    T maximum = 1;
    T increment;
    T maximumIncrement;
    T defaultValue = 0;
    double referenceFraction = 0.0;
    RTinyString format;  // texts longer than three units in a shared block

protected:
    RRangedValue(T newIncrement, T newMaximumIncrement)
        : increment(newIncrement), maximumIncrement(newMaximumIncrement)
    {
    }

    // Writes number, sets the changed flag, clamps; true when the value moved.
    bool Assign(T number);

    T ownStorage = 0;
    RRelaxedPointer<T> value{&ownStorage};
};

extern template class RRangedValue<double>;
extern template class RRangedValue<float>;
extern template class RRangedValue<int16_t>;
extern template class RRangedValue<int32_t>;
extern template class RRangedValue<int64_t>;

// A real number with a range, a default, increments, a reference position and a display format.
class RDoubleValue : public RRangedValue<double>
{
public:
    // Governs `bound`, or own storage when it is null (then the own value starts at `initial`).
    // The default is the current value, clamped into the range; the increments follow the range.
    RDoubleValue(double* bound, double minimum, double maximum, double initial = 0.0);
    // The form real parameters construct: own storage 0, range 0..1, increments 2.5e-4 and 0.0025.
    RDoubleValue();

    RString ToText() const override;
    void FromText(const RString& text) override;
    bool IsDefault() const override;
    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    bool ParseValue(const RString& text) override;
    bool StepBy(int32_t count, int32_t shift) override;
    bool Step(int32_t count) override;
    double GetNormalizedQuantized() const override;
    bool SetNormalized(double normalized) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
    void OnRangeChanged() override;
    double Denormalize(double normalized) const override;
    void DenormalizeArray(double* values, int32_t count) const override;
    void DenormalizeArray(float* values, int32_t count) const override;

    int32_t stepCount = 0;

protected:
    // Text to number as ParseValue reads it; false when a display format does not match.
    bool ReadTyped(const RString& text, double& out) const;
    // The text of a number as FormatValue writes it.
    RString FormatNumber(double number) const;
    // The position and step rule of the unit kinds: one count is 1/4000 of the travel.
    bool FineStep(int32_t count);
};

// A real number shown in percent whatever its display format.
class RPercentValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;
    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override;
    double ParseNormalized(const RString& text) const override;
};

// A whole number of type T (int16, int32 or int64) with a range, a default, increments, a
// reference position and a display format. Texts are decimal ('-' for negatives, a 16-bit
// number as its sign-extended value); typed text is read as an optional '-' and the decimal
// digits up to the first other character (no '+', no spaces; no digits read 0), saturated at
// the width. Arithmetic on the number (steps, positions) is done in 64 bits and saturated.
template <typename T>
class RIntegerValue : public RRangedValue<T>
{
    using Base = RRangedValue<T>;

public:
    RString ToText() const override;
    void FromText(const RString& text) override;
    bool IsDefault() const override { return *this->value == this->defaultValue; }
    const RCharacterFilter& GetCharFilter() const override { return IntegerFilter; }
    RString FormatValue() const override;
    bool ParseValue(const RString& text) override;
    bool StepBy(int32_t count, int32_t shift) override;
    bool Step(int32_t count) override;
    bool SetNormalized(double normalized) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
    // maximum - minimum + 1, saturated at the int32 range; 0 when the range is reversed.
    int32_t GetValueCount() const override;
    void OnRangeChanged() override;
    double Denormalize(double normalized) const override;
    void DenormalizeArray(double* values, int32_t count) const override;
    void DenormalizeArray(float* values, int32_t count) const override;

    // T from a double: not-a-number gives 0, the rest saturates at T's range.
    static T Saturate(double x);
    static T Saturate(int64_t x);

protected:
    // Governs `bound`, or own storage when it is null. Range 0..1, increment 1, maximum
    // increment 10, default 0, changed flag set.
    explicit RIntegerValue(T* bound);

    // Text to number as ParseValue reads it; false when a display format does not match.
    bool ReadTyped(const RString& text, int64_t& out) const;
    // Saturates to T, then writes, sets the changed flag, clamps; true when the value moved.
    bool Assign(int64_t number);
};

extern template class RIntegerValue<int16_t>;
extern template class RIntegerValue<int32_t>;
extern template class RIntegerValue<int64_t>;

// The int32 kind, which integer parameters bind to their module's variable.
class RIntValue : public RIntegerValue<int32_t>
{
public:
    explicit RIntValue(int32_t* bound = nullptr) : RIntegerValue(bound) {}
    const RValueKind* GetKind() const override;
};

// The int64 kind of the layout language ("int64").
class RInt64Value : public RIntegerValue<int64_t>
{
public:
    explicit RInt64Value(int64_t* bound = nullptr) : RIntegerValue(bound) {}
    const RValueKind* GetKind() const override;
};

// The int16 kind of the layout language ("int16").
class RInt16Value : public RIntegerValue<int16_t>
{
public:
    explicit RInt16Value(int16_t* bound = nullptr) : RIntegerValue(bound) {}
    const RValueKind* GetKind() const override;
};

// An exponent e shown as 2^e.
class RPowerOfTwoValue : public RIntValue
{
public:
    using RIntValue::RIntValue;
    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override;
    double ParseNormalized(const RString& text) const override;

    // floor(log2 n) for n >= 2, else 0.
    static int32_t ExponentOf(double number);
};

// A bool with signed-byte range, default and increments.
class RBoolValue : public RNumericValue
{
public:
    explicit RBoolValue(bool* bound = nullptr);

    RString ToText() const override;
    void FromText(const RString& text) override;
    bool ResetToDefault() override;
    bool IsDefault() const override { return *value == (defaultValue != 0); }
    void LoadDefinition(RXmlElement& definition) override;
    const RValueKind* GetKind() const override;
    const RCharacterFilter& GetCharFilter() const override { return IntegerFilter; }
    RString FormatValue() const override;
    bool ParseValue(const RString& text) override;
    void Clamp() override;
    bool StepBy(int32_t count, int32_t shift) override;
    bool Step(int32_t count) override;
    double GetNormalizedOf(double number) const override;
    double GetNormalized() const override;
    bool SetNormalized(double normalized) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
    double GetReferenceNormalized() const override { return referenceFraction; }
    int32_t GetValueCount() const override { return maximum - minimum + 1; }
    double Denormalize(double normalized) const override;

    bool GetValue() const { return *value; }
    void SetValue(bool state)
    {
        *value = state;
        SetChanged();
    }

    int8_t minimum = 0;
    int8_t maximum = 1;
    int8_t increment = 1;
    int8_t maximumIncrement = 1;
    int8_t defaultValue = 0;
    double referenceFraction = 0.0;
    RTinyString format;  // texts longer than three units in a shared block

protected:
    // Text to number as ParseValue reads it; false when a display format does not match.
    bool ReadTyped(const RString& text, int64_t& out) const;
    bool Assign(int64_t number);

    bool ownStorage = false;
    RRelaxedPointer<bool> value{&ownStorage};
};

// Shared numeric helpers of the parameter code.
namespace RValueMath {
// Nearest integer, ties to even, independent of the floating-point rounding mode.
double RoundHalfEven(double x);
// x clamped to 0..1; not-a-number gives 0.
double ClampUnit(double x);
// A double made into int32: not-a-number gives 0, the rest saturates at the int32 range.
int32_t SaturateToInt32(double x);
// The increments one wheel or key step of `count` moves the discrete kinds by:
// sign(count) x max(|count| / 4, 1); 0 for 0.
int64_t WheelUnits(int32_t count);
}  // namespace RValueMath
