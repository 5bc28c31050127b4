#pragma once

// RHostQueryCache: the host bindings' queries of a plug-in's served parameters (the automatable
// entries of its host list: value, name, value texts, unit label, step count and default), and
// the last answer of each kept, so that a query that meets the host-list lock held by another
// thread (a state load, a set-up, a rebuild of the list) answers at once what the parameter last
// had, not 0 or an empty text.
//
// Owned by the plug-in; it keeps answers only while a host interface is attached (the top of a
// tree: hosted modules' lists are never queried). Filled under the host-list lock when the list
// is built and when a load ends, and by every query that gets the lock; the values (and the texts
// of those that moved) are read again whenever a set-up or a load takes the locks, and a value is
// also kept as it changes, on any thread, the audio thread included: one atomic store, no lock,
// no allocation. A parameter that plays a host's value as one of a few positions (a switch, a
// choice, a stepped control, a selector whose links take their nearest bank) has the text of
// every position kept at each fill, and the text of any value is the text of the position it
// plays, with the list or without it.
//
// The value each parameter holds always has its text: a holder of the list that moves values
// for long (a load, a set-up) keeps the text of every value as it takes the list (NoteValues), and
// a load's own changes reach the kept values only with its end's fill, texts and all. The audio
// thread holds the list only for a moment, to apply a host's value and what it sets off, and a
// query (RHostListTryLock) holds it as briefly; a load or set-up holds it as briefly until it
// has kept the texts. These holds are announced (RBriefHold), and a query that meets one and has
// no text for the value waits for its end rather than answer without one (up to a bound no
// brief hold reaches); it never waits for any other holder. A continuous value that moved while
// the list was held otherwise (a holder of the list alone while the blocks go on) has no text
// until the list is free again: a binding that can refuse the query does, one that cannot
// answers the last text kept.
//
// Readers take no lock and never wait for a writer. Each text is kept in three copies, the last
// text, the one before and the one before that: a writer fills the oldest copy, then turns
// readers to it, so a write never touches a copy a reader is in unless two writes overtake the
// reader, which then reads again. Texts are written only under the host-list lock, so writers
// never meet. The slot storage only grows (when a rebuild serves more entries than ever before)
// and the storage it replaces is kept until the cache goes, as a reader may still be in it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RString.h"

class RAudioPluginBase;
class RParameter;

class RHostQueryCache {
public:
    explicit RHostQueryCache(RAudioPluginBase& owner) : owner(owner) {}
    RHostQueryCache(const RHostQueryCache&) = delete;
    RHostQueryCache& operator=(const RHostQueryCache&) = delete;

    // Announces a short hold of the host list for its scope: taken before the list is tried and
    // ended after it is let go (or, for a load, once the texts are kept). Wait-free; the audio
    // thread raises it around its host writes, the queries round their tries.
    class RBriefHold {
    public:
        explicit RBriefHold(RHostQueryCache& cache) : holds(cache.briefHolds)
        {
            holds.fetch_add(1, std::memory_order_acq_rel);
        }
        ~RBriefHold() { holds.fetch_sub(1, std::memory_order_acq_rel); }
        RBriefHold(const RBriefHold&) = delete;
        RBriefHold& operator=(const RBriefHold&) = delete;

    private:
        std::atomic<int32_t>& holds;
    };

    // For its scope, the values the parameters are given off the audio thread (a state the
    // calling thread loads, and what the load hands to other threads: its workers, the events
    // it raises) reach the kept answers only through a fill or NoteValues: the queries answer
    // the values the load found, each with its text, until it ends with the values it loaded
    // and theirs. Not the calling thread's alone: a value a worker of the load set would
    // otherwise be kept without its text while the load holds the list, and refused.
    class RValueHold {
    public:
        explicit RValueHold(const RHostQueryCache& cache) : cache(cache), outer(heldHere)
        {
            heldHere = &cache;
            cache.valueHolds.fetch_add(1, std::memory_order_acq_rel);
        }
        ~RValueHold()
        {
            cache.valueHolds.fetch_sub(1, std::memory_order_acq_rel);
            heldHere = outer;
        }
        RValueHold(const RValueHold&) = delete;
        RValueHold& operator=(const RValueHold&) = delete;

    private:
        const RHostQueryCache& cache;
        const RHostQueryCache* const outer;
    };

    // ---- Queries, from any host thread. Each tries the host-list lock without waiting: with it
    // (and a list that is built) the served entry's parameter answers, and the answer is kept;
    // otherwise the entry's kept answer. False, with the answer left as it was, for an index that
    // is not served (with the lock: outside the automatable entries; without it: outside the
    // entries kept).

    // The normalized value the host reads back.
    bool Value(int32_t index, double& value);
    // The host's full name of the entry.
    bool Name(int32_t index, RString& name);
    // The text of the parameter's value (of the position it plays). Without the lock, the text
    // kept for the value it has (its position's, or the one kept with that value), else the last
    // text it had: that is of a value before the present one only when the value moved while
    // the list was held for long by a holder other than a load or a set-up.
    bool ValueText(int32_t index, RString& text);
    // The text the parameter gives a normalized value (of the position it plays). Without the
    // lock only a text kept for the same value (the same single-precision number, as hosts hold
    // values) answers: a position's, or the last two texts kept. False for a value that is not a
    // number.
    bool ValueTextOf(int32_t index, double normalized, RString& text);
    bool UnitLabel(int32_t index, RString& label);
    // The parameter's step count (0 for continuous) and default normalized value.
    bool Shape(int32_t index, int32_t& steps, double& defaultValue);

    // ---- Filling

    // Host-list lock held (and the parameter lock before it, as every reader of values takes
    // them): sized to the served entries, every slot filled from its parameter. At the end of a
    // list build and of a load. May allocate.
    void Fill();
    // Host-list lock held: every kept name read again (the names changed).
    void FillNames();
    // Host-list lock held (with the parameter lock): every kept value read again from its
    // parameter. As a set-up or a load takes the list, so that what the queries answer while it
    // holds it is what the parameters had then, whichever way their values came.
    void NoteValues();
    // A served entry's value changed. Any thread, wait-free.
    void NoteValue(int32_t index, double value);

    // How many entries have kept answers.
    int32_t GetKeptCount() const { return count.load(std::memory_order_acquire); }
    // A parameter of at most this many steps (positions, as GetStepCount counts them) has the
    // text of every step kept.
    static constexpr int32_t kMaxKeptSteps = 128;

private:
    // One text kept for readers without a lock, with the value it is the text of (NaN for texts
    // of no value), in copies of Units UTF-16 units (a longer text is cut).
    template <int32_t Units>
    class RKeptText {
    public:
        // Nothing is written when the text and its value are those kept already. Host-list lock
        // held.
        void Keep(const RString& text, double of = kNoValue);
        // The last text kept; empty before the first.
        void Read(RString& text) const;
        // The last text kept for the value, or the one before it; false (text untouched) when
        // neither is of that value.
        bool ReadOf(double of, RString& text) const;
        // Whether the last text kept is of the value. Host-list lock held (the writers' side).
        bool IsOf(double of) const;

    private:
        static constexpr int32_t kWords = (Units + 3) / 4;
        struct RCopy {
            std::atomic<uint32_t> version{0};  // odd while being written
            std::atomic<int32_t> length{0};
            std::atomic<double> of{kNoValue};
            std::atomic<uint64_t> words[kWords];  // four units a word, the first in the low bits
        };
        static constexpr uint32_t kCopies = 3;
        // One attempt at a copy: false when a write began in it meanwhile.
        bool ReadCopy(uint32_t which, RString& text, double& of) const;

        RCopy copies[kCopies];
        std::atomic<uint32_t> current{0};  // the copy readers are turned to: the last text
    };

    static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
    // How long a query waits at most for brief holds to end (far above a block or a load's
    // keeping of texts, on a core shared with busy processes).
    static constexpr std::chrono::milliseconds kBriefHoldWait{250};

    // How a parameter plays a host's value: as one of `count` positions (k / (count - 1)), the
    // nearest (a midpoint going to the even one), or with two positions the second from 0.5 up
    // (`fromHalf`); count 0: continuously.
    struct RPlayedSteps {
        int32_t count = 0;
        bool fromHalf = false;
        int32_t StepOf(double normalized) const;
        double ValueOf(int32_t step) const { return static_cast<double>(step) / (count - 1); }
    };
    static RPlayedSteps PlayedStepsOf(const RParameter& parameter);
    // The value the parameter plays a normalized value as: its position's, or itself.
    static double PlayedValueOf(const RParameter& parameter, double normalized);
    static RString TextOf(const RParameter& parameter, double normalized);

    // The texts of the positions of a stepped parameter: step k's is the text of k / (count - 1).
    struct RStepTexts {
        explicit RStepTexts(RPlayedSteps steps)
            : steps(steps), texts(std::make_unique<RKeptText<128>[]>(static_cast<size_t>(steps.count)))
        {
        }
        const RPlayedSteps steps;
        const std::unique_ptr<RKeptText<128>[]> texts;
    };
    struct RSlot {
        std::atomic<double> value{0.0};
        std::atomic<double> defaultValue{0.0};
        std::atomic<int32_t> steps{0};
        RKeptText<128> name;  // VST 3's titles hold 127 units
        RKeptText<128> valueText;
        RKeptText<32> unitLabel;
        std::atomic<const RStepTexts*> stepTexts{nullptr};  // for 2 to kMaxKeptSteps steps
    };
    struct RSlots {
        explicit RSlots(int32_t capacity) : capacity(capacity), slots(std::make_unique<RSlot[]>(capacity)) {}
        const int32_t capacity;
        const std::unique_ptr<RSlot[]> slots;
    };

    // What a recall found without the lock.
    enum class RRecalled { kNone, kStale, kExact };
    // With the host-list lock and a built list: ask(parameter, slot or null) answers for a served
    // index (false otherwise). Without: recall(slot) answers from the slot of a kept index; one
    // that is not exact, while a brief hold is announced, waits for the list instead.
    template <typename Ask, typename Recall>
    bool Answer(int32_t index, Ask ask, Recall recall);
    // The served entry's parameter, or null; host-list lock held.
    RParameter* ServedParameter(int32_t index) const;
    RSlot* SlotOf(int32_t index) const;
    void FillSlot(RSlot& slot, int32_t index);
    // The step texts of the parameter, kept again (a table made when it has none of its count).
    void FillSteps(RSlot& slot, const RParameter& parameter);
    // Without the lock: the text of the position the value plays, for a stepped slot.
    static bool ReadStepText(const RSlot& slot, double normalized, RString& text);

    RAudioPluginBase& owner;
    std::atomic<int32_t> briefHolds{0};
    // The cache whose values the calling thread's changes do not reach (RValueHold).
    static thread_local const RHostQueryCache* heldHere;
    // How many value holds are in force, on any thread.
    mutable std::atomic<int32_t> valueHolds{0};
    // Whether a value the calling thread gives a parameter now waits for a hold's end.
    bool ValuesHeld() const;
    std::atomic<RSlots*> slots{nullptr};
    std::atomic<int32_t> count{0};
    std::vector<std::unique_ptr<RSlots>> storage;  // every slot storage made, the present one last
    // Every step table made, kept like the slot storage: a reader may be in one a fill replaced.
    std::vector<std::unique_ptr<RStepTexts>> stepStorage;
};
