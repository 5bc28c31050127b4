/*
 * Passes blocks of samples to an attached display and stores the graph's settings. Setup hands
 * over the lock that Reset, Attach and both feeds share, so it comes before the others. A feed
 * first checks without the lock whether a curve is wanted, then tries the lock and gives the block
 * up if it does not get it. Store keeps a copy of the loaded element, so that keys it does not
 * know survive the next save.
 */
#include "plugin/modulators/RLFOLevelGraph.h"

#include <algorithm>
#include <cstdio>

#include "plugin/RStoreKey.h"

namespace {

// The keys this graph writes itself; everything else in its element belongs to a display.
constexpr const char* kOwnKeys[] = {"SecondsPerPixel", "Enabled", "ProcessHiddenGraphs"};

void GuideKey(char (&key)[20], int32_t index)
{
    std::snprintf(key, sizeof key, "Guide%d", static_cast<int>(index));
}

}  // namespace

RLFOLevelGraph::RLFOLevelGraph() = default;

void RLFOLevelGraph::Setup(RLock* newLock, int32_t channels, double rate)
{
    // Set before Reset, which already locks through it.
    lock = newLock;
    channelCount = std::max(channels, 1);
    sampleRate = rate;
    Reset();
}

void RLFOLevelGraph::Reset()
{
    RLockGuard guard(lock);
    std::fill(std::begin(fedSamples), std::end(fedSamples), 0);
    droppedBlocks = 0;
    if (RLFOGraphSink* display = sink.load(std::memory_order_acquire))
        display->Clear();
}

void RLFOLevelGraph::Attach(RLFOGraphSink* newSink)
{
    // Under the lock: a feed in progress finishes with the display it started with.
    RLockGuard guard(lock);
    sink.store(newSink, std::memory_order_release);
}

bool RLFOLevelGraph::IsCurveActive() const
{
    // A hidden display is still fed when ProcessHiddenGraphs is set, but Enabled off stops the
    // feeds in both cases.
    return sink.load(std::memory_order_acquire) && Enabled &&
           (displayShown.load(std::memory_order_acquire) || ProcessHiddenGraphs);
}

void RLFOLevelGraph::FeedConstant(Feed feed, float value, int32_t n)
{
    if (n <= 0 || !IsCurveActive())
        return;
    // The block is dropped and counted when the lock is not obtained, so the caller goes on
    // without its samples being shown.
    if (lock && !lock->Lock(false))
    {
        ++droppedBlocks;
        return;
    }
    // Read again under the lock, because Attach may have changed or removed the display since the
    // check above.
    if (RLFOGraphSink* display = sink.load(std::memory_order_acquire))
    {
        float piece[kPiece];
        std::fill(std::begin(piece), std::end(piece), value);
        const float* channels[1] = {piece};
        // One filled buffer serves all pieces, as the value is constant: n = 2 * kPiece + 10 gives
        // two full pieces and one of 10.
        for (int32_t done = 0; done < n; done += kPiece)
            display->Receive(feed, channels, std::min(kPiece, n - done), 1);
        fedSamples[feed] += n;
    }
    if (lock)
        lock->Unlock();
}

void RLFOLevelGraph::FeedChannels(Feed feed, const float* const* channels, int32_t n, int32_t count)
{
    if (n <= 0 || !channels || count <= 0 || !IsCurveActive())
        return;
    count = std::min(count, channelCount);
    // One null channel among those used rejects the whole feed, before the lock is tried and
    // without counting a dropped block.
    for (int32_t c = 0; c < count; ++c)
        if (!channels[c])
            return;
    if (lock && !lock->Lock(false))
    {
        ++droppedBlocks;
        return;
    }
    if (RLFOGraphSink* display = sink.load(std::memory_order_acquire))
    {
        display->Receive(feed, channels, n, count);
        fedSamples[feed] += n;
    }
    if (lock)
        lock->Unlock();
}

void RLFOLevelGraph::Store(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    char key[20];  // "Guide", a sign, ten digits and the end
    if (storer.IsLoading())
    {
        if (!kept)
            kept = std::make_unique<RXmlElement>();
        // Copied before the settings are read, so the copy holds the element as it was loaded, a
        // display's keys included.
        kept->CopyFrom(element);
        StoreKey<double>(storer, "SecondsPerPixel", SecondsPerPixel, kDefaultSecondsPerPixel);
        // A width below a microsecond per pixel (or not a number) would scroll nothing useful.
        if (!(SecondsPerPixel >= 1e-6))
            SecondsPerPixel = kDefaultSecondsPerPixel;
        StoreKey<bool>(storer, "Enabled", Enabled, true);
        StoreKey<bool>(storer, "ProcessHiddenGraphs", ProcessHiddenGraphs, false);
        for (int32_t g = 0; g < kGuideCount; ++g)
        {
            GuideKey(key, g);
            // A guide may come as a sub-element with a "value" attribute.
            const RXmlElement* sub = element.FindSubItem(key);
            // The sub-element wins over an attribute of the same name: with a "Guide2"
            // sub-element, its "value" is read instead.
            const RStorer source = sub ? storer.With(const_cast<RXmlElement*>(sub)) : storer;
            StoreKey<double>(source, sub ? "value" : key, Guides[g], 1.0);
            if (!std::isfinite(Guides[g]))
                Guides[g] = 1.0;
        }
        return;
    }

    // What a display stored beside the settings goes back first, the settings after it.
    if (kept)
    {
        element.CopyAttributesAndChildren(*kept);
        for (const char* own : kOwnKeys)
            element.RemoveAttribute(RAttributeKey(own));
        for (int32_t g = 0; g < kGuideCount; ++g)
        {
            GuideKey(key, g);
            element.RemoveAttribute(RAttributeKey(key));
            // Guides are saved as attributes, but loading prefers a sub-element, so one left here
            // would override the saved value on the next load.
            element.RemoveSubItems(key);
        }
    }
    StoreKey<double>(storer, "SecondsPerPixel", SecondsPerPixel, kDefaultSecondsPerPixel);
    StoreKey<bool>(storer, "Enabled", Enabled, true);
    StoreKey<bool>(storer, "ProcessHiddenGraphs", ProcessHiddenGraphs, false);
    for (int32_t g = 0; g < kGuideCount; ++g)
    {
        GuideKey(key, g);
        StoreKey<double>(storer, key, Guides[g], 1.0);
    }
}
