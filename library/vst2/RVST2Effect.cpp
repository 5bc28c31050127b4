/*
 * Connects a host's C-style plug-in record to a C++ effect object. The constructor fills the
 * record with free functions and a pointer back to the object; each call from the host finds the
 * object through that pointer and runs the matching virtual method under a guard. Most requests
 * pass through the dispatcher, which unpacks the generic index, value, pointer and float into
 * typed arguments. Calls in the other direction share one wrapper around the host callback.
 * Closing is the last call: the object, and the record inside it, are gone afterwards.
 */
#include "vst2/RVST2Effect.h"

#include <cstring>

#include "core/RExceptionGuard.h"

namespace {

// The record's entry points. Each is the last line of defence: the effect's own methods guard
// themselves, and whatever still escapes ends here.
intptr_t DispatcherEntry(AEffect* record, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    RVST2Effect* effect = RVST2Effect::FromAEffect(record);
    if (!effect)
        return 0;
    // Stays 0 when the dispatcher throws, because the assignment is then never reached.
    intptr_t result = 0;
    RunGuarded("RVST2Effect::dispatcher",
               [&] { result = effect->dispatcher(opcode, index, value, ptr, opt); });
    // The record lives inside the object: nothing may touch it after this.
    if (opcode == RVST2::effClose)
    {
        // The delete has a guard of its own, so it still runs when the effect's close() threw in
        // the call above. The host gets 1 either way.
        RunGuarded("RVST2Effect::close", [&] { delete effect; });
        return 1;
    }
    return result;
}

void ProcessEntry(AEffect*, float**, float**, int32_t)
{
    // The old accumulating entry: adding nothing leaves the outputs as the host gave them.
}

void ProcessReplacingEntry(AEffect* record, float** inputs, float** outputs, int32_t sampleFrames)
{
    if (RVST2Effect* effect = RVST2Effect::FromAEffect(record))
        RunGuarded("RVST2Effect::processReplacing",
                   [&] { effect->processReplacing(inputs, outputs, sampleFrames); });
}

void ProcessDoubleReplacingEntry(AEffect* record, double** inputs, double** outputs, int32_t sampleFrames)
{
    if (RVST2Effect* effect = RVST2Effect::FromAEffect(record))
        RunGuarded("RVST2Effect::processDoubleReplacing",
                   [&] { effect->processDoubleReplacing(inputs, outputs, sampleFrames); });
}

void SetParameterEntry(AEffect* record, int32_t index, float value)
{
    if (RVST2Effect* effect = RVST2Effect::FromAEffect(record))
        RunGuarded("RVST2Effect::setParameter", [&] { effect->setParameter(index, value); });
}

float GetParameterEntry(AEffect* record, int32_t index)
{
    // The host reads 0 when there is no object or the method throws.
    float value = 0.0f;
    if (RVST2Effect* effect = RVST2Effect::FromAEffect(record))
        RunGuarded("RVST2Effect::getParameter", [&] { value = effect->getParameter(index); });
    return value;
}

}  // namespace

RVST2Effect::RVST2Effect(audioMasterCallback audioMaster, int32_t programCount, int32_t parameterCount)
    : audioMaster(audioMaster)
{
    effect.magic = RVST2::kEffectMagic;
    effect.dispatcher = &DispatcherEntry;
    effect.process = &ProcessEntry;
    effect.setParameter = &SetParameterEntry;
    effect.getParameter = &GetParameterEntry;
    effect.processReplacing = &ProcessReplacingEntry;
    // The entry is filled in although the flags below do not announce double precision; a host
    // that respects the flags does not call it.
    effect.processDoubleReplacing = &ProcessDoubleReplacingEntry;
    effect.numPrograms = programCount;
    effect.numParams = parameterCount;
    effect.numInputs = 1;
    effect.numOutputs = 2;
    effect.flags = RVST2::effFlagsCanReplacing;
    effect.ioRatio = 1.0f;
    // Stored as an RVST2Effect pointer, the exact type FromAEffect casts back to. Storing a
    // derived class's pointer here could give a wrong address if that class had several bases.
    effect.object = this;
    effect.uniqueID = 0x4e6f4566;  // 'NoEf'
    effect.version = 1;
}

RVST2Effect* RVST2Effect::FromAEffect(AEffect* record)
{
    return record ? static_cast<RVST2Effect*>(record->object) : nullptr;
}

void RVST2Effect::processDoubleReplacing(double**, double** outputs, int32_t sampleFrames)
{
    if (!outputs || sampleFrames <= 0)
        return;
    // Silence instead of processing. The size is widened before the multiplication: 512 frames
    // give 512 * 8 = 4096 bytes per channel. Channels without a buffer are skipped.
    for (int32_t c = 0; c < effect.numOutputs; ++c)
        if (outputs[c])
            std::memset(outputs[c], 0, static_cast<size_t>(sampleFrames) * sizeof(double));
}

int32_t RVST2Effect::getPlugCategory()
{
    return HasFlag(RVST2::effFlagsIsSynth) ? RVST2::kPlugCategSynth : RVST2::kPlugCategUnknown;
}

intptr_t RVST2Effect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    using namespace RVST2;
    // Opcodes that hand a text or record buffer are ignored without one.
    switch (opcode)
    {
    case effOpen:
        open();
        return 0;
    case effClose:
        // Only the effect's own close-down. The object is deleted by DispatcherEntry, so a direct
        // call of this method leaves it alive.
        close();
        return 1;
    case effSetProgram:
        // Tested at full pointer width before the cast, so a huge value cannot wrap into the
        // range. With 8 programs, 0 to 7 pass; others are ignored.
        if (value >= 0 && value < effect.numPrograms)
            setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr)
            setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr)
            getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr)
            getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr)
            getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr)
            getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        // The rate arrives in the float argument, the block size below in the integer one.
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effGetChunk:
        // A non-zero index asks for a single preset, zero for the whole bank.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // The size must be positive and fit 32 bits before it is narrowed; otherwise nothing is
        // loaded and the answer is 0.
        return ptr && value > 0 && value <= INT32_MAX
                   ? setChunk(ptr, static_cast<int32_t>(value), index != 0)
                   : 0;
    case effProcessEvents:
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effString2Parameter:
        // A null text is passed on deliberately: it asks whether texts are parsed at all, so
        // overrides must expect it.
        return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetInputProperties:
        return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // The input arrangement travels in the integer argument, the output one in the pointer.
        // Neither is tested here, so an override must handle null.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effGetMidiKeyName:
        return ptr && getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)) ? 1 : 0;
    case effGetCurrentMidiProgram:
        return getCurrentMidiProgram(index, ptr);
    case effEditGetRect:
        // Without an editor or a place for the rectangle the answer is 0 and nothing is written.
        return editor && ptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effEditKeyDown:
    case effEditKeyUp: {
        if (!editor)
            return 0;
        // The key is spread over three arguments: character in index, virtual key in value,
        // modifiers in the float, the last two cut to 8 bits.
        VstKeyCode key{index, static_cast<uint8_t>(value), static_cast<uint8_t>(opt)};
        return (opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
    }
    default:
        return 0;
    }
}

bool RVST2Effect::sizeWindow(int32_t width, int32_t height)
{
    // Width travels as the index and height as the value.
    return callHost(RVST2::audioMasterSizeWindow, width, height) != 0;
}

intptr_t RVST2Effect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // The 0 given without a callback reads as a refusal in the bool wrappers and as null time
    // info.
    return audioMaster ? audioMaster(&effect, opcode, index, value, ptr, opt) : 0;
}

int32_t RVST2Effect::getMasterVersion()
{
    const intptr_t version = callHost(RVST2::audioMasterVersion);
    // An answer of 0 or 1 becomes 1, while 2400 is returned unchanged.
    return version < 2 ? 1 : static_cast<int32_t>(version);
}

int32_t RVST2Effect::getCurrentProcessLevel()
{
    return static_cast<int32_t>(callHost(RVST2::audioMasterGetCurrentProcessLevel));
}

VstTimeInfo* RVST2Effect::getTimeInfo(int32_t filter)
{
    // The host returns the pointer as an integer, and it may be null; callers must test it, as
    // MapTimeInfo does.
    return reinterpret_cast<VstTimeInfo*>(callHost(RVST2::audioMasterGetTime, 0, filter));
}

void RVST2Effect::setParameterAutomated(int32_t index, float value)
{
    // Applied here first, so a host that reads the parameter back during the notification finds
    // the new value.
    setParameter(index, value);
    callHost(RVST2::audioMasterAutomate, index, 0, nullptr, value);
}

bool RVST2Effect::beginEdit(int32_t index)
{
    return callHost(RVST2::audioMasterBeginEdit, index) != 0;
}

bool RVST2Effect::endEdit(int32_t index)
{
    return callHost(RVST2::audioMasterEndEdit, index) != 0;
}

bool RVST2Effect::ioChanged()
{
    return callHost(RVST2::audioMasterIOChanged) != 0;
}

bool RVST2Effect::updateDisplay()
{
    return callHost(RVST2::audioMasterUpdateDisplay) != 0;
}

void RVST2Effect::wantEvents(int32_t filter)
{
    callHost(RVST2::audioMasterWantMidi, 0, filter);
}

bool RVST2Effect::sendVstEventsToHost(VstEvents* events)
{
    // Only exactly 1 counts as success, unlike the wrappers above that accept any non-zero answer.
    return callHost(RVST2::audioMasterProcessEvents, 0, 0, events) == 1;
}
