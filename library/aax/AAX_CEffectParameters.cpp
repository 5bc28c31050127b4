/*
 * Gives the default answers to a host's calls about one instance: parameter lookups go to the
 * parameter manager, while edits and gestures go out through the controller's automation delegate.
 * A set request leaves the stored value alone until the host comes back through
 * UpdateParameterNormalizedValue, which writes it. Initialize must run first for the delegate to
 * be reachable. The chunk calls describe a single, empty chunk, and the packet list maps parameter
 * identifiers to context fields.
 */
#include "aax/AAX_CEffectParameters.h"

#include <algorithm>
#include <cstring>

namespace {

// The base's parameter chunk carries no bytes of its own here: the binding's chunk holds the
// whole state.
constexpr uint32_t kParameterChunkSize = 0;

}  // namespace

AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* hostController)
{
    if (!hostController)
        return AAX_ERROR_NULL_OBJECT;
    // Stored before EffectInit so that an override can already use Controller() and Transport().
    // If EffectInit fails, its result is returned but the controller stays set.
    controller = hostController;
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::NotificationReceived(AAX_CTypeID, const void*, uint32_t)
{
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterName(AAX_CParamID identifier, std::string& name) const
{
    const AAX_CParameter* parameter = parameters.GetParameterByID(identifier);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    name = parameter->Name();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNameOfLength(AAX_CParamID identifier, std::string& name,
                                                           int32_t maxLength) const
{
    const AAX_Result result = GetParameterName(identifier, name);
    // A negative maxLength means no limit, and 0 gives an empty string. The length counts bytes of
    // the std::string, without a terminator.
    if (result == AAX_SUCCESS && maxLength >= 0 && name.size() > static_cast<size_t>(maxLength))
        name.resize(static_cast<size_t>(maxLength));
    return result;
}

AAX_Result AAX_CEffectParameters::GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const
{
    const AAX_CParameter* parameter = parameters.GetParameterByID(identifier);
    // A null output pointer is reported with the same code as an unknown identifier.
    if (!parameter || !value)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *value = parameter->GetNormalizedDefaultValue();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterValueString(AAX_CParamID identifier, std::string& text,
                                                          int32_t maxLength) const
{
    const AAX_CParameter* parameter = parameters.GetParameterByID(identifier);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    text = parameter->GetValueString();
    if (maxLength >= 0 && text.size() > static_cast<size_t>(maxLength))
        text.resize(static_cast<size_t>(maxLength));
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterStringFromValue(AAX_CParamID, double, std::string& text, int32_t) const
{
    text.clear();
    return AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const
{
    const AAX_CParameter* parameter = parameters.GetParameterByID(identifier);
    if (!parameter || !value)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *value = parameter->GetNormalizedValue();
    return AAX_SUCCESS;
}

// With a delegate, the result is that of the request, and a read straight afterwards may still
// give the old value. Without a controller or delegate there is nobody to answer, so the value is
// stored at once. The value is passed on unclamped either way.
AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(AAX_CParamID identifier, double value)
{
    if (!parameters.GetParameterByID(identifier))
        return AAX_ERROR_INVALID_PARAMETER_ID;
    AAX_IAutomationDelegate* automation = controller ? controller->GetAutomationDelegate() : nullptr;
    if (!automation)
        return UpdateParameterNormalizedValue(identifier, value, 0);
    return automation->PostSetValueRequest(identifier, value);
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedRelative(AAX_CParamID identifier, double delta)
{
    const AAX_CParameter* parameter = parameters.GetParameterByID(identifier);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // The sum is clamped to 0..1: 0.9 with a delta of 0.25 asks for 1.0. It starts from the stored
    // value, so two steps of 0.1 from 0.5 both ask for 0.6 if the host has not answered the first.
    return SetParameterNormalizedValue(identifier, std::clamp(parameter->GetNormalizedValue() + delta, 0.0, 1.0));
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(AAX_CParamID identifier, double value, int32_t)
{
    AAX_CParameter* parameter = parameters.GetParameterByID(identifier);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    parameter->SetNormalizedValue(value);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetTailSamples(uint32_t* samples) const
{
    if (!samples)
        return AAX_ERROR_NULL_OBJECT;
    *samples = 0;
    return AAX_SUCCESS;
}

// Unlike a set request, a gesture has no local fallback: without a delegate it fails. The
// identifier goes to the host without being looked up here.
AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID identifier)
{
    AAX_IAutomationDelegate* automation = controller ? controller->GetAutomationDelegate() : nullptr;
    return automation ? automation->PostTouchRequest(identifier) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID identifier)
{
    AAX_IAutomationDelegate* automation = controller ? controller->GetAutomationDelegate() : nullptr;
    return automation ? automation->PostReleaseRequest(identifier) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CEffectParameters::ResetFieldData(int32_t, void* data, uint32_t size) const
{
    if (data && size > 0)
        std::memset(data, 0, size);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const
{
    if (!chunkID)
        return AAX_ERROR_NULL_OBJECT;
    // Index 0 is the one valid index, matching the count of 1 from GetNumberOfChunks; a binding
    // that adds chunks has to override both together.
    if (index != 0)
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    *chunkID = kParameterChunkID;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const
{
    if (chunkID != kParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!size)
        return AAX_ERROR_NULL_OBJECT;
    *size = kParameterChunkSize;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const
{
    if (chunkID != kParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!chunk)
        return AAX_ERROR_NULL_OBJECT;
    // Just the size is written; the chunk's other fields keep what the caller put there.
    chunk->fSize = kParameterChunkSize;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk)
{
    if (chunkID != kParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    // The chunk has no bytes to restore, so the parameter values stay as they are and the pointer
    // is merely checked.
    return chunk ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CEffectParameters::RegisterPacket(AAX_CParamID identifier, int32_t fieldIndex)
{
    if (!identifier)
        return AAX_ERROR_NULL_OBJECT;
    // The identifier is copied into a string, so the caller's text need not outlive the call.
    // Duplicates are appended, not replaced.
    packets.emplace_back(identifier, fieldIndex);
    return AAX_SUCCESS;
}

int32_t AAX_CEffectParameters::GetPacketField(AAX_CParamID identifier) const
{
    // The first registration wins: after fields 3 and 5 for the same identifier, this returns 3.
    // The null test comes before the comparison because a std::string must not be compared with a
    // null pointer. -1 means no field.
    for (const auto& [id, field] : packets)
        if (identifier && id == identifier)
            return field;
    return -1;
}
