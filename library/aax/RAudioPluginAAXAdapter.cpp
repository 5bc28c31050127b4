// The AAX adapter's host side: creation, the parameter set and every parameter query and write,
// the automation the plug-in reports, and the state chunk.

#include "aax/RAudioPluginAAXAdapter.h"

#include <utility>

#include "aax/RAAXGUI.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/RBuffer.h"
#include "core/RExceptionGuard.h"
#include "core/RWarningMessage.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/RAutomationSchedule.h"

namespace {

// Room for a host index as decimal text.
struct RIdentifierText
{
    // The longest int32_t, -2147483648, takes 11 characters, so the conversion fits with its
    // terminator. Index 12 becomes "12", the form ParseIdentifier turns back into 12.
    explicit RIdentifierText(int32_t index)
    {
        const auto end = std::to_chars(text, text + sizeof(text) - 1, index).ptr;
        *end = 0;
    }
    char text[16] = {};
};

// The text as the host's 8-bit characters (characters from 256 up folded to their base letter).
std::string ToHostText(const RString& text)
{
    RBuffer bytes;
    text.ToBuffer8(bytes, false);
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
}

// A null identifier counts as not the bypass, which keeps strcmp from reading it.
bool IsMasterBypass(AAX_CParamID identifier)
{
    return identifier && std::strcmp(identifier, RAudioPluginAAXAdapter::kMasterBypassID) == 0;
}

// Not a number has to be caught first, since std::clamp would pass it through. 1.3 gives 1 and
// -0.2 gives 0.
double ClampNormalized(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

}  // namespace

// ---- Creation

RAudioPluginAAXAdapter* AAXPluginMain(const char* productName, const char* hostText, RPluginInstanceFactory factory)
{
    // Stays null when the name or factory is missing, when creation throws or when the adapter is
    // not usable. In the last case the unique_ptr deletes the adapter.
    RAudioPluginAAXAdapter* result = nullptr;
    RunGuarded("AAX Plugin main", [&] {
        if (!productName || !factory)
            return;
        RPluginCreationScope creation(productName, hostText);
        auto adapter = std::make_unique<RAudioPluginAAXAdapter>(creation.Create(factory));
        if (adapter->IsUsable())
            result = adapter.release();
    });
    return result;
}

RAudioPluginAAXAdapter::RAudioPluginAAXAdapter(RAudioPlugin* newPlugin)
{
    // Failures are caught in here and shown as a warning, so the constructor itself does not
    // report them by throwing. usable is set as the last step, and AAXPluginMain asks for it to
    // tell a complete adapter from one that stopped halfway.
    RunGuarded(
        "RAudioPluginAAXAdapter::RAudioPluginAAXAdapter",
        [&] {
            if (!AttachPlugin(newPlugin, RString::Literal("AAX")))
                return;
            constructed = false;
            // The base class's own chunks keep the first indices; the plug-in's chunk takes the
            // index equal to this count.
            AAX_CEffectParameters::GetNumberOfChunks(&baseChunkCount);
            // The binding does not ask the host for its name.
            hostDescription[0] = RString::Literal("ProTools");
            SetSampleRate(44100.0);
            UpdateChannels(false);
            constructed = true;
            // Added after rate and channels are set, because the runner calls back into the
            // adapter from then on.
            ROwnerThreadRunner::AddInstance(this);
            usable = true;
        },
        [](const RException& failure) { ShowWarningMessage(failure.GetMessage()); });
    DetectHostQuirks();
}

RAudioPluginAAXAdapter::~RAudioPluginAAXAdapter()
{
    // Before anything of the adapter goes: the runner's timer round calls back into it.
    ROwnerThreadRunner::RemoveInstance(this);
    // The view belongs to the host, which may delete it later: it forgets this adapter.
    if (view)
        std::exchange(view, nullptr)->ForgetAdapter();
    // Before the adapter's own parts: a round of the runner under way delivers the plug-in's
    // reports to them.
    ReleasePlugin();
}

bool RAudioPluginAAXAdapter::TakesMIDI() const
{
    const RAudioPlugin* plugin = GetPlugin();
    return plugin && plugin->TakesMIDIInput();
}

bool RAudioPluginAAXAdapter::SendsMIDI() const
{
    const RAudioPlugin* plugin = GetPlugin();
    return plugin && plugin->SendsMIDIOutput();
}

// ---- The parameter set

AAX_Result RAudioPluginAAXAdapter::EffectInit()
{
    // Replaced by success at the very end, so an early return or an exception on the way answers
    // with this error.
    AAX_Result result = AAX_ERROR_NULL_OBJECT;
    RunGuarded("RAudioPluginAAXAdapter::EffectInit", [&] {
        RAudioPlugin* plugin = GetPlugin();
        if (!plugin || !Controller())
            return;
        float rate = 0.0f;
        // When the host cannot tell its rate, the adapter keeps the one it has, which the
        // constructor set to 44100.
        if (Controller()->GetSampleRate(&rate) == AAX_SUCCESS)
        {
            // A rate the plug-in cannot run at fails the initialisation before anything is built.
            if (!IsSupportedSampleRate(rate))
                return;
            SetSampleRate(static_cast<double>(rate));
        }
        UpdateChannels(false);

        // The bypass is a parameter of the adapter's own, with a name as its identifier. The
        // plug-in's parameters follow it under their decimal index, so the two kinds cannot
        // collide.
        auto bypass = std::make_unique<AAX_CParameter>(kMasterBypassID, "Master Bypass", false,
                                                       AAX_CBinaryTaperDelegate{},
                                                       AAX_CBinaryDisplayDelegate{"bypass", "on"}, true);
        bypass->SetNumberOfSteps(2);
        bypass->SetType(AAX_eParameterType_Discrete);
        Parameters().AddParameter(std::move(bypass));

        int32_t count = 0;
        {
            // Held for the count alone; the name, value and shape queries below run after it is
            // released.
            RLockGuard guard(plugin->GetHostListLock());
            count = plugin->GetAutomatableParameterCount();
        }
        for (int32_t i = 0; i < count; ++i)
        {
            // The name hosts list, as the name queries answer it (a named multi-parameter's own
            // name, with its group).
            RString name;
            // Fresh for each parameter, so a query that writes nothing leaves 0 instead of the
            // previous parameter's numbers.
            double value = 0.0, defaultValue = 0.0;
            int32_t steps = 0;
            RHostQueryCache& queries = plugin->GetHostQueries();
            queries.Name(i, name);
            queries.Value(i, value);
            queries.Shape(i, steps, defaultValue);
            const RIdentifierText id(i);
            auto parameter = std::make_unique<AAX_CParameter>(
                id.text, ToHostText(name.Left(kNameLength)).c_str(), static_cast<float>(value),
                AAX_CLinearTaperDelegate{0.0, 1.0}, AAX_CNumberDisplayDelegate{3}, true);
            // With no steps the parameter keeps the type and step number it was created with.
            if (steps > 0)
            {
                parameter->SetNumberOfSteps(static_cast<uint32_t>(steps));
                parameter->SetType(AAX_eParameterType_Discrete);
            }
            Parameters().AddParameter(std::move(parameter));
        }
        // Ties the bypass parameter to the context field that DescribeAAXConfiguration registers
        // as a data-in port.
        RegisterPacket(kMasterBypassID, RAAXAlgorithmContext::kBypassPort);
        PreparePlugin();
        result = AAX_SUCCESS;
    });
    return result;
}

// Turns a host identifier back into a parameter index, or -1 when it is not one. "12" gives 12;
// null, "", "12a" and numbers beyond int32_t give -1. The test for a leading digit also refuses
// "-1", which from_chars alone would accept.
int32_t RAudioPluginAAXAdapter::ParseIdentifier(AAX_CParamID identifier)
{
    if (!identifier || *identifier < '0' || *identifier > '9')
        return -1;
    const char* end = identifier + std::strlen(identifier);
    int32_t index = -1;
    const auto [last, error] = std::from_chars(identifier, end, index);
    return error == std::errc() && last == end ? index : -1;
}

// ---- Queries

AAX_Result RAudioPluginAAXAdapter::GetParameterName(AAX_CParamID identifier, std::string& name) const
{
    return GetParameterNameOfLength(identifier, name, kNameLength);
}

AAX_Result RAudioPluginAAXAdapter::GetParameterNameOfLength(AAX_CParamID identifier, std::string& name,
                                                            int32_t maxLength) const
{
    name.clear();
    // RunGuarded's answer decides the result code: an exception in the plug-in's query becomes
    // AAX_ERROR_NULL_OBJECT instead of reaching the host.
    const bool done = RunGuarded("RAudioPluginAAXAdapter::GetParameterNameOfLength", [&] {
        if (IsMasterBypass(identifier))
        {
            // Picks the longest form that fits: room for 10 characters gives "Mast Byp", room for
            // 6 gives "MstByp".
            name = maxLength >= 13 ? "Master Bypass" : maxLength >= 8 ? "Mast Byp" : maxLength >= 6 ? "MstByp" : "MByp";
            return;
        }
        RString text;
        if (GetPlugin())
            GetPlugin()->GetHostQueries().Name(ParseIdentifier(identifier), text);
        // A negative length counts as 0. Names are abbreviated here, while value texts are simply
        // cut with Left.
        name = ToHostText(text.Abbreviate(std::max(maxLength, 0)));
    });
    return done ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result RAudioPluginAAXAdapter::GetParameterStringFromValue(AAX_CParamID identifier, double value,
                                                               std::string& text, int32_t maxLength) const
{
    text.clear();
    const bool done = RunGuarded("RAudioPluginAAXAdapter::GetParameterStringFromValue", [&] {
        if (IsMasterBypass(identifier))
        {
            text = (value == 0.0 || std::isnan(value)) ? "Off" : maxLength >= 8 ? "Bypassed" : "Byp";
            return;
        }
        RString valueText;
        // The text is made for the given value, brought into 0 to 1 first, and not for the
        // parameter's current one; 1.2 is described as 1.
        if (GetPlugin())
            GetPlugin()->GetHostQueries().ValueTextOf(ParseIdentifier(identifier), ClampNormalized(value),
                                                      valueText);
        text = ToHostText(valueText.Left(std::max(maxLength, 0)));
    });
    return done ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result RAudioPluginAAXAdapter::GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const
{
    if (!value)
        return AAX_ERROR_NULL_OBJECT;
    *value = 0.0;
    // The bypass has no index in the plug-in, so its value comes from the parameter that
    // EffectInit added to the set. Other values are asked from the plug-in itself.
    if (IsMasterBypass(identifier))
        return AAX_CEffectParameters::GetParameterNormalizedValue(identifier, value);
    const bool done = RunGuarded("RAudioPluginAAXAdapter::GetParameterNormalizedValue", [&] {
        if (GetPlugin())
            GetPlugin()->GetHostQueries().Value(ParseIdentifier(identifier), *value);
    });
    return done ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result RAudioPluginAAXAdapter::GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const
{
    if (!value)
        return AAX_ERROR_NULL_OBJECT;
    *value = 0.0;
    // The parameter's own default, so that the host's reset-to-default resets.
    const bool done = RunGuarded("RAudioPluginAAXAdapter::GetParameterDefaultNormalizedValue", [&] {
        // Needed by the Shape call but not used here. For the master bypass no query is made and
        // the 0 from above stands, which matches the "off" it is created with in EffectInit.
        int32_t steps = 0;
        if (!IsMasterBypass(identifier) && GetPlugin())
            GetPlugin()->GetHostQueries().Shape(ParseIdentifier(identifier), steps, *value);
    });
    return done ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

// ---- Writes

AAX_Result RAudioPluginAAXAdapter::SetParameterNormalizedValue(AAX_CParamID identifier, double value)
{
    const bool done = RunGuarded("RAudioPluginAAXAdapter::SetParameterNormalizedValue", [&] {
        RAudioPlugin* plugin = GetPlugin();
        // Not a number is no value: the parameter and the plug-in keep theirs.
        if (!plugin || std::isnan(value))
            return;
        if (IsMasterBypass(identifier))
        {
            // The host's continuous value becomes a switch at the middle: 0.5 is bypassed, 0.49 is
            // not. The return keeps the bypass away from the indexed path below.
            plugin->SetBypass(value >= 0.5);
            return;
        }
        // Two holders have to follow the host: the parameter in the set, which may not exist for
        // this identifier, and the plug-in, which is reached by index.
        if (AAX_CParameter* parameter = Parameters().GetParameterByID(identifier))
            parameter->SetValueWithFloat(static_cast<float>(value));
        const int32_t index = ParseIdentifier(identifier);
        if (index >= 0)
            plugin->SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, index, ClampNormalized(value));
    });
    return done ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result RAudioPluginAAXAdapter::SetParameterNormalizedRelative(AAX_CParamID identifier, double delta)
{
    const bool done = RunGuarded("RAudioPluginAAXAdapter::SetParameterNormalizedRelative", [&] {
        RAudioPlugin* plugin = GetPlugin();
        // A relative move makes no sense for a switch, so the bypass ignores it and the call still
        // answers success.
        if (!plugin || IsMasterBypass(identifier) || std::isnan(delta))
            return;
        const int32_t index = ParseIdentifier(identifier);
        if (index < 0)
            return;
        // The step is added to the plug-in's own value and limited afterwards: 0.9 plus 0.3 ends
        // at 1. The plug-in and the host-side parameter both get this limited result, so they do
        // not drift apart.
        double current = 0.0;
        plugin->GetHostQueries().Value(index, current);
        const double moved = ClampNormalized(current + delta);
        plugin->SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, index, moved);
        if (AAX_CParameter* parameter = Parameters().GetParameterByID(identifier))
            parameter->SetValueWithFloat(static_cast<float>(moved));
    });
    return done ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result RAudioPluginAAXAdapter::UpdateParameterNormalizedValue(AAX_CParamID identifier, double value,
                                                                  int32_t source)
{
    // Not a number is no value: the parameter and the plug-in keep theirs.
    if (std::isnan(value))
        return AAX_SUCCESS;
    // The base class takes the value in both cases below, echo or not. What follows decides
    // whether the plug-in is set as well.
    const AAX_Result result = AAX_CEffectParameters::UpdateParameterNormalizedValue(identifier, value, source);
    RAudioPlugin* plugin = GetPlugin();
    if (!plugin)
        return AAX_SUCCESS;
    // The host's echo of our own bypass or automation report: its answer to the set, which says
    // what it took, inside it. An update from another thread meanwhile is the host's own.
    if (plugin->IsHostExchangeSuppressedHere()) {
        // The plug-in already has the value it reported, so it is told what the host holds and is
        // not set again; setting it could start another report. The bypass needs no such note.
        if (!IsMasterBypass(identifier))
            RunGuarded("RAudioPluginAAXAdapter::UpdateParameterNormalizedValue",
                       [&] { plugin->NoteHostHolds(ParseIdentifier(identifier), ClampNormalized(value)); });
        return AAX_SUCCESS;
    }
    // A failure in here does not change the answer, which is the base class's result.
    RunGuarded("RAudioPluginAAXAdapter::UpdateParameterNormalizedValue", [&] {
        const double clamped = ClampNormalized(value);
        if (IsMasterBypass(identifier))
        {
            plugin->SetBypass(clamped >= 0.5);
            return;
        }
        // Through the plug-in's host path: under its lock, at the block's end.
        const int32_t index = ParseIdentifier(identifier);
        // An identifier that is neither the bypass nor a plain number has index -1 and leaves the
        // plug-in alone.
        if (index >= 0)
            plugin->SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, index, clamped);
    });
    return result;
}

// ---- Reports to the host

void RAudioPluginAAXAdapter::BeginEdit(int32_t index)
{
    // Opens an edit gesture under the index's decimal identifier. PerformEdit sends the values in
    // between and EndEdit releases the parameter, so a touch needs its matching release.
    RunGuarded("RAudioPluginAAXAdapter::BeginEdit", [&] { TouchParameter(RIdentifierText(index).text); });
}

void RAudioPluginAAXAdapter::PerformEdit(int32_t index, double normalized)
{
    RunGuarded("RAudioPluginAAXAdapter::PerformEdit", [&] {
        // The base class is named on purpose: this class's own override would write the value
        // straight back into the plug-in that reports it.
        AAX_CEffectParameters::SetParameterNormalizedValue(RIdentifierText(index).text, normalized);
    });
}

void RAudioPluginAAXAdapter::EndEdit(int32_t index)
{
    RunGuarded("RAudioPluginAAXAdapter::EndEdit", [&] { ReleaseParameter(RIdentifierText(index).text); });
}

void RAudioPluginAAXAdapter::SendBypassAutomation(bool bypassed)
{
    RunGuarded("RAudioPluginAAXAdapter::SendBypassAutomation", [&] {
        RAudioPlugin* plugin = GetPlugin();
        if (!plugin)
            return;
        // Lowered again also when the host call fails.
        RAudioPlugin::RHostExchangeSuppression suppression(*plugin);
        // A whole gesture: touch, set, release, as the host records an edit of a control.
        TouchParameter(kMasterBypassID);
        // Again the base class's version, since the override would call SetBypass. With the
        // suppression raised, an update the host sends back on this thread takes the echo branch
        // of UpdateParameterNormalizedValue.
        AAX_CEffectParameters::SetParameterNormalizedValue(kMasterBypassID, bypassed ? 1.0 : 0.0);
        ReleaseParameter(kMasterBypassID);
    });
}

AAX_Result RAudioPluginAAXAdapter::GetTailSamples(uint32_t* samples) const
{
    if (!samples)
        return AAX_ERROR_NULL_OBJECT;
    *samples = 0;
    AAX_Result result = AAX_ERROR_NULL_OBJECT;
    RunGuarded("RAudioPluginAAXAdapter::GetTailSamples", [&] {
        RAudioPlugin* plugin = GetPlugin();
        if (!plugin)
            return;
        // A negative tail stands for one without end and is sent as kEndlessTail; casting it
        // directly would give an arbitrary huge count.
        const int32_t tail = plugin->GetTailSizeAtHostRate();
        *samples = tail < 0 ? kEndlessTail : static_cast<uint32_t>(tail);
        result = AAX_SUCCESS;
    });
    return result;
}

// ---- State chunk

AAX_Result RAudioPluginAAXAdapter::GetNumberOfChunks(int32_t* count) const
{
    // The plug-in's state adds one chunk after the base class's. If the base has 1, the answer is
    // 2 and the plug-in's chunk has index 1, the one GetChunkIDFromIndex compares with.
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = baseChunkCount + 1;
    return AAX_SUCCESS;
}

AAX_Result RAudioPluginAAXAdapter::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const
{
    if (index != baseChunkCount)
        return AAX_CEffectParameters::GetChunkIDFromIndex(index, chunkID);
    if (!chunkID)
        return AAX_ERROR_NULL_OBJECT;
    *chunkID = kChunkID;
    return AAX_SUCCESS;
}

AAX_Result RAudioPluginAAXAdapter::GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const
{
    if (chunkID != kChunkID)
        return AAX_CEffectParameters::GetChunkSize(chunkID, size);
    if (!size)
        return AAX_ERROR_NULL_OBJECT;
    *size = 0;
    AAX_Result result = AAX_ERROR_NULL_OBJECT;
    RunGuarded("RAudioPluginAAXAdapter::GetChunkSize", [&] {
        // The size is known only once the state is written, so the whole chunk is saved here and
        // kept for the GetChunk call that follows on the same thread.
        auto chunk = std::make_unique<RMemoryStream>();
        // Saving is not a const operation, while the host interface declares this query const.
        auto* adapter = const_cast<RAudioPluginAAXAdapter*>(this);
        // The chunk record carries its size as int32_t, so a larger state counts as not saved.
        const bool saved = adapter->SaveSettingsChunk(*chunk) && chunk->GetSize() <= INT32_MAX;
        if (saved)
        {
            *size = static_cast<uint32_t>(chunk->GetSize());
            result = AAX_SUCCESS;
        }
        else
            chunk.reset();
        // After a failed save a null is handed over, so that GetChunk has no half-written state to
        // copy.
        chunks.Keep(std::move(chunk));
    });
    return result;
}

AAX_Result RAudioPluginAAXAdapter::GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const
{
    if (chunkID != kChunkID)
        return AAX_CEffectParameters::GetChunk(chunkID, chunk);
    if (!chunk)
        return AAX_ERROR_NULL_OBJECT;
    // The chunk this thread's GetChunkSize made, taken: each is copied once.
    const std::unique_ptr<RMemoryStream> made = chunks.Take();
    // No kept chunk counts as size 0, so GetChunk fails unless GetChunkSize succeeded before it on
    // this thread.
    const int64_t size = made ? made->GetSize() : 0;
    // fSize is still the host's room at this point. A state of 1000 bytes with room for 800 is
    // refused before the copy, and since the chunk has been taken, the host must ask for the size
    // again before another try.
    if (size == 0 || chunk->fSize < 0 || size > chunk->fSize)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    std::memcpy(chunk->fData, made->GetData(), static_cast<size_t>(size));
    // Lowered from the room offered to the bytes written, the length SetChunk later passes to the
    // loader.
    chunk->fSize = static_cast<int32_t>(size);
    return AAX_SUCCESS;
}

AAX_Result RAudioPluginAAXAdapter::SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk)
{
    if (chunkID != kChunkID)
        return AAX_CEffectParameters::SetChunk(chunkID, chunk);
    // Stays false for a null chunk, a size of 0 or less, a state the loader refuses and an
    // exception, so all of these answer with the same error code.
    bool loaded = false;
    RunGuarded("RAudioPluginAAXAdapter::SetChunk",
               [&] { loaded = chunk && chunk->fSize > 0 && LoadSettingsChunk(chunk->fData, chunk->fSize); });
    return loaded ? AAX_SUCCESS : AAX_ERROR_INCORRECT_CHUNK_SIZE;
}
