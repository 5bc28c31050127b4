#pragma once

// RFeedbackChannelTable: the feedback channels a plug-in class may offer its modulators. Each
// record holds audio the plug-in stored during its block (a signal of its own processing, say)
// for a modulator whose "FeedbackChannel" names it to analyse instead of its input; the modulator
// consumes what is stored (its counts go back to 0).
//
// The plug-in class that offers feedback channels owns the table, sizes it at set-up and hands it
// to its modulators (RAudioPlugin::RLFO::SetFeedbackChannels); without a table a modulator's
// "FeedbackChannel" is kept but not used.
//
// Threads: Setup on the set-up path (allocates); Write and the modulator's consumption on the
// audio thread, one after the other inside the plug-in's block (no lock, no allocation).

#include <algorithm>
#include <cstdint>
#include <vector>

struct RFeedbackChannel
{
    int32_t storedSamples = 0;  // samples stored since the last consumption
    int32_t secondCounter = 0;  // writes since the last consumption
    int32_t capacity = 0;       // samples each buffer holds
    std::vector<float*> buffers;  // one per audio channel, into storage
    std::vector<float> storage;
};

class RFeedbackChannelTable
{
public:
    // `count` records of `channels` audio channels (at least 1) and `capacity` samples each;
    // everything stored is dropped.
    void Setup(int32_t count, int32_t channels, int32_t capacity)
    {
        records.resize(static_cast<size_t>(std::max(count, 0)));
        channels = std::max(channels, 1);
        capacity = std::max(capacity, 1);
        for (RFeedbackChannel& record : records)
        {
            record.storage.assign(static_cast<size_t>(channels) * static_cast<size_t>(capacity), 0.0f);
            record.buffers.resize(static_cast<size_t>(channels));
            for (int32_t c = 0; c < channels; ++c)
                record.buffers[static_cast<size_t>(c)] = record.storage.data() + static_cast<size_t>(c) * capacity;
            record.capacity = capacity;
            record.storedSamples = 0;
            record.secondCounter = 0;
        }
    }

    int32_t GetCount() const { return static_cast<int32_t>(records.size()); }
    // Record `number` (1-based, as "FeedbackChannel" counts), or null outside the table.
    RFeedbackChannel* Find(int32_t number)
    {
        return number >= 1 && number <= GetCount() ? &records[static_cast<size_t>(number - 1)] : nullptr;
    }

    // Appends n samples of `channels` channels to record `number` (what does not fit is dropped;
    // missing channels are stored as silence). Audio thread.
    void Write(int32_t number, const float* const* in, int32_t channels, int32_t n)
    {
        RFeedbackChannel* record = Find(number);
        if (!record || n <= 0)
            return;
        const int32_t room = std::min(n, record->capacity - record->storedSamples);
        if (room <= 0)
            return;
        for (size_t c = 0; c < record->buffers.size(); ++c)
        {
            float* to = record->buffers[c] + record->storedSamples;
            const float* from = in && static_cast<int32_t>(c) < channels ? in[c] : nullptr;
            if (from)
                std::copy(from, from + room, to);
            else
                std::fill(to, to + room, 0.0f);
        }
        record->storedSamples += room;
        ++record->secondCounter;
    }

private:
    std::vector<RFeedbackChannel> records;
};
