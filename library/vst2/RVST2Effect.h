#pragma once

// RVST2Effect: the VST 2 effect object behind one AEffect record. It owns the record, routes the
// host's dispatcher opcodes and the record's entry points to virtual methods with the VST 2
// names, answers every opcode it does not route with the conventional default, and wraps the
// host callback in the calls a plug-in makes (automation, time info, events, display updates).
// The binding's adapter derives from it and overrides what it serves.
//
// Lifetime: the host creates it through the library entry and destroys it with effClose, which
// deletes the object after the dispatcher has returned.
//
// Threads: the host calls the dispatcher on its user-interface and audio threads; the
// trampolines run every call under a catch-all, so no exception ever reaches a host.

#include <cstdint>
#include <memory>

#include "vst2/RVST2Types.h"

class RVST2Effect;

// The editor an effect installs (setEditor): the dispatcher routes the editor opcodes to it. The
// effect owns it. Host's user-interface thread.
class AEffEditor {
public:
    explicit AEffEditor(RVST2Effect* effect) : effect(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual RVST2Effect* getEffect() { return effect; }
    // effEditGetRect: points *rect at a record that stays valid after the call.
    virtual bool getRect(ERect** rect) = 0;
    // effEditOpen with the host's parent window.
    virtual bool open(void* parent)
    {
        systemWindow = parent;
        return false;
    }
    virtual void close() {}
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode& /*key*/) { return false; }
    virtual bool onKeyUp(VstKeyCode& /*key*/) { return false; }
    virtual bool onWheel(float /*distance*/) { return false; }
    virtual bool setKnobMode(int32_t /*mode*/) { return false; }

protected:
    RVST2Effect* effect;
    void* systemWindow = nullptr;  // the host's parent window, stored by open
};

class RVST2Effect
{
public:
    // Fills the record: magic, trampolines, counts (one input, two outputs), replacing flag,
    // version 1, the placeholder identifier 'NoEf', sample rate 44100 and block size 1024.
    RVST2Effect(audioMasterCallback audioMaster, int32_t programCount, int32_t parameterCount);
    virtual ~RVST2Effect() = default;
    RVST2Effect(const RVST2Effect&) = delete;
    RVST2Effect& operator=(const RVST2Effect&) = delete;

    AEffect* getAeffect() { return &effect; }
    // The object behind a record this class filled; null for null.
    static RVST2Effect* FromAEffect(AEffect* record);

    // Routes one opcode to the methods below.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // ---- Methods the dispatcher and the record call (defaults as a plain effect answers)
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    // Only called by hosts that saw effFlagsCanDoubleReplacing; writes silence.
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t sampleFrames);
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    virtual void setProgram(int32_t program) { currentProgram = program; }
    virtual int32_t getProgram() { return currentProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual void getParameterLabel(int32_t /*index*/, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(int32_t /*index*/, char* text) { text[0] = 0; }
    virtual void getParameterName(int32_t /*index*/, char* text) { text[0] = 0; }
    // Sets a parameter from a value text; with a null text, says whether texts are parsed at all.
    virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
    // The chunk's size in bytes; *data points at memory the effect keeps.
    virtual int32_t getChunk(void** data, bool /*isPreset*/)
    {
        *data = nullptr;
        return 0;
    }
    virtual int32_t setChunk(void* /*data*/, int32_t /*size*/, bool /*isPreset*/) { return 0; }
    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool getInputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual int32_t getPlugCategory();
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*input*/, VstSpeakerArrangement* /*output*/)
    {
        return false;
    }
    virtual bool setBypass(bool /*on*/) { return false; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    // 1 yes, -1 no, 0 unknown.
    virtual int32_t canDo(char* /*text*/) { return 0; }
    // Samples the output goes on sounding after the input stops: 0 not given, 1 none.
    virtual intptr_t getGetTailSize() { return 0; }
    virtual int32_t getVstVersion() { return 2400; }
    virtual bool getMidiKeyName(int32_t /*channel*/, MidiKeyName* /*key*/) { return false; }
    virtual int32_t getCurrentMidiProgram(int32_t /*channel*/, void* /*program*/) { return -1; }

    // ---- Calls to the host (each does nothing without a host callback)

    // The host's VST version; an answer below 2 counts as 1.
    int32_t getMasterVersion();
    int32_t getCurrentProcessLevel();
    // The host's time info for the block, or null; filter: the flags the plug-in asks for.
    VstTimeInfo* getTimeInfo(int32_t filter);
    // setParameter, then audioMasterAutomate with the index and the value.
    void setParameterAutomated(int32_t index, float value);
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    bool ioChanged();
    bool updateDisplay();
    void wantEvents(int32_t filter = 1);
    bool sendVstEventsToHost(VstEvents* events);
    // The raw callback (null for none).
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    // Takes ownership of the editor and announces it (effFlagsHasEditor); null removes it.
    void setEditor(std::unique_ptr<AEffEditor> newEditor)
    {
        editor = std::move(newEditor);
        SetFlag(RVST2::effFlagsHasEditor, editor != nullptr);
    }
    AEffEditor* getEditor() const { return editor.get(); }
    // Asks the host to resize the editor's window (audioMasterSizeWindow); true when it did.
    bool sizeWindow(int32_t width, int32_t height);

    // ---- Record setters
    void setNumInputs(int32_t count) { effect.numInputs = count; }
    void setNumOutputs(int32_t count) { effect.numOutputs = count; }
    void setNumParams(int32_t count) { effect.numParams = count; }
    void setUniqueID(int32_t id) { effect.uniqueID = id; }
    void setInitialDelay(int32_t delay) { effect.initialDelay = delay; }
    void canProcessReplacing(bool state) { SetFlag(RVST2::effFlagsCanReplacing, state); }
    void programsAreChunks(bool state) { SetFlag(RVST2::effFlagsProgramChunks, state); }
    void isSynth(bool state) { SetFlag(RVST2::effFlagsIsSynth, state); }
    bool HasFlag(int32_t flag) const { return (effect.flags & flag) != 0; }

protected:
    void SetFlag(int32_t flag, bool state) { effect.flags = state ? (effect.flags | flag) : (effect.flags & ~flag); }

    audioMasterCallback audioMaster;
    AEffect effect{};
    std::unique_ptr<AEffEditor> editor;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t currentProgram = 0;
};
