#pragma once

// What the block path needs of a plug-in's modulators and multi-parameters. The subsystems that
// own them implement these interfaces; the plug-in keeps non-owning lists and runs them in the
// prepare step of every sub-block. Everything here runs on the audio thread and must neither
// allocate nor wait, except Setup, which runs under the set-up locks.

#include <cstdint>

class RAudioPlugin;
class RDependentList;
class RParameter;

class RBlockModulator
{
public:
    virtual ~RBlockModulator() = default;
    // Enabled, neither suspended nor held.
    virtual bool IsRunning() const = 0;
    virtual bool HasTargets() const { return true; }
    virtual void Setup(RAudioPlugin& /*plugin*/) {}
    // One sub-block; inputs may be null (set-up primes a modulator with 0 samples).
    virtual void Process(float** inputs, int32_t samples, int32_t channels) = 0;
    // The arpeggiator restarted its pattern: a modulator with its arpeggiator-reset option on
    // restarts too. Audio thread.
    virtual void OnArpeggiatorRestart() {}
};

class RBlockMultiParameter
{
public:
    virtual ~RBlockMultiParameter() = default;
    // Once per block while the plug-in's need-processing flag is set: true when the
    // multi-parameter moves this block (it may start a ramp here).
    virtual bool PrepareBlock() = 0;
    // A meter multi-parameter (it follows a level rather than moving its targets).
    virtual bool IsMeter() const { return false; }
    virtual void Setup(RAudioPlugin& /*plugin*/) {}
    virtual void ProcessMeter(int32_t /*samples*/) {}
    virtual void ProcessBlock(int32_t samples) = 0;
    // What link expressions read as mpN: the current value of its "Value" parameter.
    virtual double GetLinkValue() const { return 0.0; }
    // The multi-parameters whose link expressions read this one (re-propagated after it).
    virtual RDependentList* GetDependents() { return nullptr; }
    // The "Value" parameter a host automates (a container lists it for a hosted plug-in that
    // offers only its multi-parameters); null when there is none.
    virtual RParameter* GetValueParameter() { return nullptr; }
};
