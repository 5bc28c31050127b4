#pragma once

// The named values of the layout language: a value that holds one index into a fixed table of
// names (the standard icons, bitmaps, cursors, fonts and colours, object layouts, languages,
// countries, thread priorities, control types, caption types, modal results and check-box
// states). Its text is the name, written as the table writes it whatever case was read; its
// normalized position is index / (N - 1); its steps are the names; its stored state is the name.
// A text that is empty or names nothing in the table selects the kind's fallback F, which is also
// the default a new value resets to (its index starts at 0).
//
// Every kind is one class over RNamedValue with its table, N and F. The tables are the shared
// ones of gui/draw/RGuiKeywordTables.h, which match names without regard to ASCII case.
// Threads: the user-interface thread. The texts refer to the static names: reading them
// allocates nothing.

#include "core/RKeywordTable.h"
#include "plugin/parameters/RDiscreteParameters.h"

class RNamedValue : public RChoiceValue {
public:
    // "id", then "default" and "value" as names (a number is no name: it gives F); "value"
    // without "default" sets both; then Clamp.
    void LoadDefinition(RXmlElement& definition) override;
    const RValueKind* GetKind() const override { return kind; }
    // The static name of the current index; empty for an unnamed index and for one outside the
    // table (which SetIndex may leave until the next Clamp).
    RString FormatValue() const override;
    // The index of the name, or F; sets the changed flag; true when the index differed. No Clamp.
    bool ParseValue(const RString& text) override;
    // One name per count (the shift plays no part), held at the ends; the changed flag is set.
    bool StepBy(int32_t count, int32_t shift) override;
    RString FormatNormalized(double normalized) const override;
    // The index itself (0..N - 1, not a position), F for an empty text or an unlisted name.
    double ParseNormalized(const RString& text) const override;
    // Stores the index as given, unchecked (callers pass 0..N - 1); sets the changed flag; true
    // when it differed.
    bool SetIndex(int32_t newIndex) override;

    // The index a text names, or F.
    int32_t IndexOfName(RTextRef text) const;
    int32_t GetFallback() const { return fallback; }

protected:
    template <int32_t M>
    RNamedValue(const RKeywordTable<M>& table, int32_t nameCount, int32_t fallbackIndex,
                const RValueKind& valueKind)
        : lookup(&table),
          find(
              [](const void* t, RTextRef key) { return static_cast<const RKeywordTable<M>*>(t)->Find(key); }),
          fallback(fallbackIndex),
          kind(&valueKind)
    {
        SetChoices(table.GetNames(), nameCount);
        defaultIndex = fallbackIndex;
    }

private:
    const void* lookup;
    int32_t (*find)(const void* table, RTextRef key);
    int32_t fallback;
    const RValueKind* kind;
};

// "stdicon": the 138 standard icons, F 0 ("left").
class RStdIconValue : public RNamedValue {
public:
    RStdIconValue();
};

// "stdbitmap": "yes", "no", "notice", "question", "exclamation"; F 0.
class RStdBitmapValue : public RNamedValue {
public:
    RStdBitmapValue();
};

// "stdcursor": the 16 cursor numbers (14 and 15 without a name, shown as an empty text); F 0.
class RStdCursorValue : public RNamedValue {
public:
    RStdCursorValue();
};

// "stdfont": "normal" ... "large4"; F 0.
class RStdFontValue : public RNamedValue {
public:
    RStdFontValue();
};

// "stdcolor": "text", "shape", "red", "green", "blue"; F 1 ("shape").
class RStdColorValue : public RNamedValue {
public:
    RStdColorValue();
};

// "horizontalobjectlayout": "Left", "Center", "Right"; F 1.
class RHorizontalObjectLayoutValue : public RNamedValue {
public:
    RHorizontalObjectLayoutValue();
};

// "verticalobjectlayout": "Top", "Center", "Bottom"; F 1.
class RVerticalObjectLayoutValue : public RNamedValue {
public:
    RVerticalObjectLayoutValue();
};

// "language": 142 languages; F 31 ("English").
class RLanguageValue : public RNamedValue {
public:
    RLanguageValue();
};

// "country": 241 countries; F 0 ("Default").
class RCountryValue : public RNamedValue {
public:
    RCountryValue();
};

// "threadpriority": "Idle" ... "Critical"; F 3 ("Normal").
class RThreadPriorityValue : public RNamedValue {
public:
    RThreadPriorityValue();
};

// "controltype": the 25 control types; F 2 ("window").
class RControlTypeValue : public RNamedValue {
public:
    RControlTypeValue();
};

// "captiontype": "none", "small", "normal", "large"; F 0.
class RCaptionTypeValue : public RNamedValue {
public:
    RCaptionTypeValue();
};

// "modalvalue": "none", "ok", "cancel", "yes", "no"; F 0.
class RModalResultValue : public RNamedValue {
public:
    RModalResultValue();
};

// "checkboxstate": "off", "on", "grayed"; F 0.
class RCheckBoxStateValue : public RNamedValue {
public:
    RCheckBoxStateValue();
};
