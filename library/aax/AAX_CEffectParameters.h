#pragma once

// The effect-parameters object of our AAX layer: what a host talks to for one instance's
// parameters, chunks, notifications and context fields. A binding derives from it and overrides
// what it answers itself; the rest keeps the behaviour here. The host connects its controller
// with Initialize, which runs EffectInit. Host threads; the render callback is the binding's.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aax/AAX_CParameter.h"
#include "aax/RAAXTypes.h"

// The host's transport of the current render call. A query that fails writes nothing.
class AAX_ITransport
{
public:
    virtual ~AAX_ITransport() = default;
    virtual AAX_Result GetCurrentNativeSampleLocation(int64_t* location) const = 0;
    virtual AAX_Result GetCurrentTempo(double* beatsPerMinute) const = 0;
    virtual AAX_Result GetCurrentTickPosition(int64_t* ticks) const = 0;
    virtual AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const = 0;
    virtual AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* startTicks, int64_t* endTicks) const = 0;
    virtual AAX_Result IsTransportPlaying(bool* playing) const = 0;
};

// The host's answer to parameter gestures and set requests of the plug-in. A set request comes
// back as UpdateParameterNormalizedValue.
class AAX_IAutomationDelegate
{
public:
    virtual ~AAX_IAutomationDelegate() = default;
    virtual AAX_Result PostTouchRequest(AAX_CParamID identifier) = 0;
    virtual AAX_Result PostReleaseRequest(AAX_CParamID identifier) = 0;
    virtual AAX_Result PostSetValueRequest(AAX_CParamID identifier, double normalized) = 0;
};

// The host controller of one instance.
class AAX_IController
{
public:
    virtual ~AAX_IController() = default;
    virtual AAX_Result GetSampleRate(float* rate) const = 0;
    virtual AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const = 0;
    virtual AAX_Result SetSignalLatency(int32_t samples) = 0;
    virtual AAX_ITransport* GetTransport() = 0;
    virtual AAX_IAutomationDelegate* GetAutomationDelegate() = 0;
};

class AAX_CEffectParameters
{
public:
    // The base's own chunk: the parameter values, after which a binding numbers its chunks.
    static constexpr AAX_CTypeID kParameterChunkID = AAXFourCC("elck");

    AAX_CEffectParameters() = default;
    virtual ~AAX_CEffectParameters() = default;
    AAX_CEffectParameters(const AAX_CEffectParameters&) = delete;
    AAX_CEffectParameters& operator=(const AAX_CEffectParameters&) = delete;

    // Connects the host's controller (it must outlive the object) and runs EffectInit.
    AAX_Result Initialize(AAX_IController* hostController);

    virtual AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size);
    virtual AAX_Result GetParameterName(AAX_CParamID identifier, std::string& name) const;
    virtual AAX_Result GetParameterNameOfLength(AAX_CParamID identifier, std::string& name, int32_t maxLength) const;
    virtual AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const;
    virtual AAX_Result GetParameterValueString(AAX_CParamID identifier, std::string& text, int32_t maxLength) const;
    virtual AAX_Result GetParameterStringFromValue(AAX_CParamID identifier, double value, std::string& text,
                                                   int32_t maxLength) const;
    virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const;
    // Hands the host a set request (an automation write); the host answers with
    // UpdateParameterNormalizedValue.
    virtual AAX_Result SetParameterNormalizedValue(AAX_CParamID identifier, double value);
    virtual AAX_Result SetParameterNormalizedRelative(AAX_CParamID identifier, double delta);
    virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID identifier, double value, int32_t source);
    virtual AAX_Result TouchParameter(AAX_CParamID identifier);
    virtual AAX_Result ReleaseParameter(AAX_CParamID identifier);
    // Zeroes the field's memory.
    virtual AAX_Result ResetFieldData(int32_t fieldIndex, void* data, uint32_t size) const;
    virtual AAX_Result GetNumberOfChunks(int32_t* count) const;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const;
    virtual AAX_Result GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const;
    virtual AAX_Result GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const;
    virtual AAX_Result SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk);
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }
    // The samples of output the effect still gives after its input falls silent, at the host's
    // rate (a host renders them at the end of a bounce): 0 for none, kEndlessTail for an
    // endless one. The base has none.
    static constexpr uint32_t kEndlessTail = 0xFFFFFFFFu;
    virtual AAX_Result GetTailSamples(uint32_t* samples) const;

    AAX_IController* Controller() const { return controller; }
    AAX_ITransport* Transport() const { return controller ? controller->GetTransport() : nullptr; }
    AAX_CParameterManager& Parameters() { return parameters; }
    const AAX_CParameterManager& Parameters() const { return parameters; }
    // The context field whose packets carry a parameter's value (the dispatcher's registration).
    AAX_Result RegisterPacket(AAX_CParamID identifier, int32_t fieldIndex);
    int32_t GetPacketField(AAX_CParamID identifier) const;

private:
    AAX_IController* controller = nullptr;
    AAX_CParameterManager parameters;
    std::vector<std::pair<std::string, int32_t>> packets;
};
