#pragma once

// The description side of our AAX layer: the collection a host hands to the registration, the
// effect and component descriptors and their property maps. The host owns every object it hands
// out; a null answer means it could make none. Host's loading thread.

#include "aax/RAAXTypes.h"

class RAAXEffectParameters;
class RAAXGUI;

using AAXCreateObjectProc = void* (*)();
// The native render procedure: one call carries the contexts of several instances.
using AAXProcessProc = void (*)(RAAXAlgorithmContext* const* first, RAAXAlgorithmContext* const* end);

class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty(AAX_EProperty property, int32_t value) = 0;
};

class AAX_IComponentDescriptor
{
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result AddAudioIn(int32_t fieldIndex) = 0;
    virtual AAX_Result AddSideChainIn(int32_t fieldIndex) = 0;
    virtual AAX_Result AddAudioOut(int32_t fieldIndex) = 0;
    virtual AAX_Result AddAuxOutputStem(int32_t fieldIndex, AAX_EStemFormat format, const char* name) = 0;
    virtual AAX_Result AddAudioBufferLength(int32_t fieldIndex) = 0;
    virtual AAX_Result AddDataInPort(int32_t fieldIndex, uint32_t packetSize, int32_t portType) = 0;
    virtual AAX_Result AddPrivateData(int32_t fieldIndex, int32_t size, uint32_t options) = 0;
    virtual AAX_Result AddMIDINode(int32_t fieldIndex, AAX_EMIDINodeType type, const char* name,
                                   uint32_t channelMask) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProcessProc_Native(AAXProcessProc process, AAX_IPropertyMap* properties,
                                             void* initProc, void* backgroundProc) = 0;
};

class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddName(const char* name) = 0;
    virtual AAX_Result AddProcPtr(AAXCreateObjectProc proc, AAX_EProcPtrID id) = 0;
};

class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName(const char* name) = 0;
    virtual AAX_Result AddPackageName(const char* name) = 0;
    virtual AAX_Result SetPackageVersion(uint32_t version) = 0;
};

// What a host passes to the component-framework entry points: it hands out the collection that
// a registration fills.
class IACFUnknown
{
public:
    virtual ~IACFUnknown() = default;
    virtual AAX_ICollection* GetCollection() = 0;
};

// The registration machinery: runs describe with the host's collection. An exception that leaves
// describe is reported as "AAXRegisterPlugin exception caught: <message>" (or "...: unknown") and
// answers ACF_E_UNEXPECTED; then the effect is not registered. Never throws.
using AAXDescribeProc = AAX_Result (*)(AAX_ICollection* collection);
ACFRESULT AAXRegisterPlugin(IACFUnknown* host, AAXDescribeProc describe);

// Receives the registration's trace texts (UTF-8); the default discards them. Returns the
// previous receiver; null restores the default.
using AAXTraceReport = void (*)(const char* text);
AAXTraceReport SetAAXTraceReport(AAXTraceReport report);

// The version our layer answers to ACFGetSDKVersion.
constexpr uint64_t kAAXLayerVersion = 0x0002000000000000ull;
