#pragma once

// How an AAX host learns the plug-in: one effect "Cadmira" with one component per channel
// configuration the product supports, each naming the render callback, the fields of its
// render context and a property map. The description reads the product from a temporary
// instance. Instances are made through the effect's procedures with the product's creation
// function set by SetAAXPluginFactory. Host's loading thread, except RAAXProcessCallback.

#include "aax/RAAXDescriptors.h"
#include "plugin/RPluginInstanceCreation.h"

class RAudioPluginAAXAdapter;

// Identity of the product towards AAX hosts.
namespace RAAXIdentity
{
constexpr const char* kProductName = "Cadmira";
constexpr const char* kMIDIOutName = "Cadmira Out";
constexpr const char* kManufacturerName = "Parvane";
constexpr uint32_t kManufacturerID = AAXFourCC("CaDi");
constexpr uint32_t kProductID = AAXFourCC("CaDm");
// The manufacturer code with every byte XOR 0x78.
constexpr uint32_t kAudioSuiteIDBase = kManufacturerID ^ 0x78787878u;
constexpr uint32_t kPackageVersion = 0x10200;
}  // namespace RAAXIdentity

// The product's creation function for every AAX entry below (null: no instance can be made).
void SetAAXPluginFactory(RPluginInstanceFactory factory);
RPluginInstanceFactory GetAAXPluginFactory();

// Stem formats of a channel count; any count without a layout gives AAX_eStemFormat_None.
AAX_EStemFormat RAAXStemFormat(int32_t channels);
AAX_EStemFormat RAAXAmbisonicStemFormat(int32_t channels);

AAX_Result DescribeAAXEffects(AAX_ICollection* collection);
// Reads the product's information (which throws when no plug-in can be made) and fills the
// descriptor.
void DescribeAAXEffect(AAX_IEffectDescriptor& descriptor);
void DescribeAAXConfiguration(AAX_IEffectDescriptor& descriptor, const RPluginInformation& info, int32_t inputs,
                              int32_t outputs, int32_t idOffset, bool ambisonic);
void* AAXCreateEffectParametersProc();
void* AAXCreateEffectGUIProc();

// Fills out from a temporary, initialised plug-in of the product. Throws what creating or
// initialising the plug-in throws: registration reports it.
void RAAXGetPluginInformation(const char* productName, const char* hostText, RPluginInformation& out);

// The render callback: one context per instance, in order. Audio thread. Cadmira.so exports it
// under this name.
extern "C" __attribute__((visibility("default"))) void RAAXProcessCallback(RAAXAlgorithmContext* const* first,
                                                                           RAAXAlgorithmContext* const* end);
