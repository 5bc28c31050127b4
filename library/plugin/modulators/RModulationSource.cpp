/*
 * Gives a voice's parameters the block renderings of their modulation sources, so that a source
 * several parameters share is normally rendered once per block. A source is looked up by name to
 * get its index, and that index selects both the source in the list and its record in the voice.
 * StartBlock must run before each block's requests, because it marks the cached buffers stale and
 * rewinds the drift states. Buffers and drift states persist between blocks and grow on demand.
 */
#include "plugin/modulators/RModulationSource.h"

#include <algorithm>
#include <cstring>

#include "core/RRandom48.h"
#include "plugin/parameters/RParameter.h"

bool RModulationSource::IsSwitchedOff() const
{
    // Without a switch the source counts as on; a switch at exactly 0.5 is on too.
    return enableSwitch && enableSwitch->GetAppliedNormalizedValue() < 0.5;
}

float* RAlignedFloatBuffer::Reserve(int32_t count)
{
    int32_t wanted = count;
    if (count >= 3)
    {
        wanted = 1;
        while (wanted < count)
            wanted *= 2;
    }
    if (wanted > capacity)
    {
        // aligned_alloc needs a size that is a multiple of the alignment: a count of 3 gives 4
        // floats, 16 bytes, rounded up to 32.
        const size_t bytes = (static_cast<size_t>(wanted) * sizeof(float) + 31) / 32 * 32;
        data.reset(static_cast<float*>(std::aligned_alloc(32, bytes)));
        capacity = wanted;
    }
    return data.get();
}

void RModulationVoice::Setup(int32_t sourceCount, int32_t blockSize, int32_t driftStateCount)
{
    records.resize(static_cast<size_t>(std::max(sourceCount, 0)));
    for (RSourceRecord& record : records)
        record.buffer.Reserve(blockSize);
    for (RAlignedFloatBuffer& buffer : scratch)
        buffer.Reserve(blockSize);
    driftStates.reserve(static_cast<size_t>(std::max(driftStateCount, 16)));
}

void RModulationVoice::StartBlock()
{
    for (RSourceRecord& record : records)
        record.renderedCount = 0;
    driftCursor = 0;
}

RModulationVoice::RSourceRecord* RModulationVoice::GetRecord(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < records.size() ? &records[static_cast<size_t>(index)]
                                                                    : nullptr;
}

double RModulationVoice::NextUniform()
{
    randomState = RRandom48::Step(randomState);
    // Takes the upper 32 of the 48 state bits.
    const uint32_t r = static_cast<uint32_t>(randomState >> 16);
    // An all-ones draw would be exactly 1; it counts as 0 so that the draw stays below 1.
    return r == 0xffffffffu ? 0.0 : r / 4294967295.0;
}

RModulationDriftState& RModulationVoice::NextDriftState()
{
    if (driftCursor == driftStates.size())
    {
        // The pool grows by one up to 16 states, then to the next power of two; Setup reserves
        // room so that the usual number of drifting parameters allocates nothing here.
        if (driftStates.size() >= 16 && driftStates.size() == driftStates.capacity())
            driftStates.reserve(driftStates.size() * 2);
        RModulationDriftState state;
        for (float& point : state.p)
            point = static_cast<float>(NextUniform());
        driftStates.push_back(state);
    }
    // Parameters must ask in the same order in every block to keep their own state. The reference
    // holds only until a later call grows the pool.
    return driftStates[driftCursor++];
}

int32_t RModulationSourceList::FindSource(const RString& name) const
{
    auto find = [this](const RString& wanted) {
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i] && RTextRef(sources[i]->name) == RTextRef(wanted))
                return static_cast<int32_t>(i);
        return -1;
    };
    const int32_t found = find(name);
    // An exact match wins; a name of five characters or fewer leaves nothing after the prefix to
    // search for.
    if (found >= 0 || name.GetLength() <= 5)
        return found;
    static const char kNote[] = "note ";
    for (int32_t i = 0; i < 5; ++i)
    {
        char16_t c = name.CharAt(i);
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(kNote[i]))
            return -1;
    }
    // "note lfo 1" is searched again as "Lfo 1"; the characters after the first keep their case.
    RString rest;
    char16_t first = name.CharAt(5);
    if (first >= u'a' && first <= u'z')
        first = static_cast<char16_t>(first - u'a' + u'A');
    rest.Append(first);
    for (int32_t i = 6; i < name.GetLength(); ++i)
        rest.Append(name.CharAt(i));
    return find(rest);
}

float* RModulationSourceList::GetSourceBuffer(RModulationVoice& voice, RRealParameter* target, int32_t index,
                                              int32_t count)
{
    RModulationSource* source = Get(index);
    RModulationVoice::RSourceRecord* record = voice.GetRecord(index);
    if (!source || !record)
        return nullptr;
    if (!record->running)
    {
        float* buffer = record->buffer.Reserve(count);
        record->size = count;
        std::memset(buffer, 0, static_cast<size_t>(count) * sizeof(float));
        return buffer;
    }
    // A request for more samples than were rendered renders again, and may move the buffer, ending
    // earlier pointers to it.
    if (record->renderedCount != 0 && record->size >= count && !source->NeedsRerender())
        return record->buffer.Get();
    // Capped because 65536 would wrap to 0, which means not rendered.
    record->renderedCount = static_cast<uint16_t>(std::min(count, 65535));
    float* buffer = record->buffer.Reserve(count);
    record->size = count;
    source->Render(voice, record->data, target, buffer, count);
    return buffer;
}
