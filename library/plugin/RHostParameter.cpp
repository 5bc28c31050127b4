/*
 * Links the host list entries of one parameter into a chain and passes the parameter's events
 * along it. The four event slots hold the same first entry, and the rest hang off its next
 * pointers, so connecting, leaving and delivering all find the chain through the refresh slot.
 * Links change under the global lock, while handlers run outside it on a copied list and hand the
 * parameter's current value or the gesture to the owning plug-in. Entries live in blocks that
 * never move, since chains hold their bare addresses; they must be destroyed before their blocks
 * are released.
 */
#include "plugin/RHostParameter.h"

#include <new>

#include "core/RInlineArray.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RParameter.h"

static_assert(sizeof(void*) != 8 || sizeof(RHostParameter) == 48, "the flags share the word of the host index");

RHostParameter::~RHostParameter()
{
    if (connected)
        Disconnect();
}

// Null empties all four slots, as when the last entry leaves. They must change together, because
// the chain is looked up through RefreshEvent alone.
void RHostParameter::SetChainHead(RHostParameter* first)
{
    parameter->RefreshEvent.SetSlot(first);
    parameter->GestureEvent.SetSlot(first);
    parameter->HostReportEvent.SetSlot(first);
    parameter->ApplyRequestEvent.SetSlot(first);
}

namespace {

// Runs the body for each entry under the global lock, taken once for a run of entries, so that a
// thread waiting for the lock waits for a run, not for a whole list.
template <typename Body>
void ForEachUnderGlobalLock(RHostParameter* const* entries, int32_t count, Body body)
{
    // With 1200 entries the lock is taken three times, for 0-511, 512-1023 and 1024-1199.
    constexpr int32_t kRun = 512;
    for (int32_t start = 0; start < count; start += kRun)
    {
        RGlobalLockGuard guard;
        const int32_t end = count - start < kRun ? count : start + kRun;
        for (int32_t i = start; i < end; ++i)
            body(*entries[i]);
    }
}

}  // namespace

void RHostParameter::ConnectParameterEvents(RHostParameter* const* entries, int32_t count)
{
    ForEachUnderGlobalLock(entries, count, [](RHostParameter& entry) { entry.ConnectLocked(); });
}

void RHostParameter::DestroyEntries(RHostParameter* const* entries, int32_t count)
{
    ForEachUnderGlobalLock(entries, count, [](RHostParameter& entry) {
        // Leaving here, under the lock already held, clears the flag, so the destructor does not
        // call Disconnect and take the lock itself.
        if (entry.connected)
            entry.DisconnectLocked();
        entry.~RHostParameter();
    });
}

void RHostParameter::ConnectLocked()
{
    // Appending an entry twice would close the chain into a loop, and the walks along it would not
    // end.
    if (connected)
        return;
    // Sampled once: a host interface that appears or goes later does not change who hears host
    // reports until the entry is connected again.
    reportsToHost = owner->GetHostInterface() != nullptr;
    next = nullptr;
    connected = true;
    RHostParameter* first = parameter->RefreshEvent.GetSlot();
    if (!first) {
        SetChainHead(this);
        return;
    }
    while (first->next)
        first = first->next;
    first->next = this;
}

void RHostParameter::Disconnect()
{
    RGlobalLockGuard guard;
    DisconnectLocked();
}

void RHostParameter::DisconnectLocked()
{
    RHostParameter* first = parameter->RefreshEvent.GetSlot();
    if (first == this) {
        SetChainHead(next);
    } else {
        while (first && first->next != this)
            first = first->next;
        // Null here means the walk reached the end without meeting this entry, so there is no link
        // to mend.
        if (first)
            first->next = next;
    }
    next = nullptr;
    connected = false;
}

// Clearing connected keeps a later destructor from reaching for the parameter, which is gone by
// then.
void RHostParameter::ReleaseChain(RHostParameter* first)
{
    while (first) {
        RHostParameter* following = first->next;
        first->next = nullptr;
        first->connected = false;
        first = following;
    }
}

template <typename Payload, typename Handler>
void RHostParameter::DeliverToChain(const Payload& payload, Handler handler,
                                    bool (*wanted)(const RHostParameter&))
{
    // Over a copy of the chain, as an event delivers over a copy of its subscribers: an entry's
    // work may rebuild a list, and an entry that left the chain meanwhile is skipped.
    RParameter* const listed = parameter;
    RInlineArray<RHostParameter*, 8> entries;
    {
        RGlobalLockGuard guard;
        for (RHostParameter* entry = this; entry; entry = entry->next)
            if (wanted(*entry))
                entries.Add(entry);
    }
    for (int32_t i = 0; i < entries.GetCount(); ++i) {
        RHostParameter* entry = entries[i];
        if (i > 0) {
            // Looked up from the parameter, held in a local because an earlier handler may have
            // destroyed this entry. The copied pointer is only compared, not followed, until it is
            // found in the chain.
            RGlobalLockGuard guard;
            bool chained = false;
            for (RHostParameter* live = listed->RefreshEvent.GetSlot(); live && !chained; live = live->next)
                chained = live == entry;
            if (!chained)
                continue;
        }
        RunGuarded("RHostParameter::Deliver", [&] { (entry->*handler)(payload); });
    }
}

namespace {

bool AnyEntry(const RHostParameter&)
{
    return true;
}

}  // namespace

void RHostParameter::DeliverRefresh(const RParameterEvent& payload)
{
    DeliverToChain(payload, &RHostParameter::OnRefresh, &AnyEntry);
}

void RHostParameter::DeliverGesture(const RGestureRecord& gesture)
{
    DeliverToChain(gesture, &RHostParameter::OnGesture, &AnyEntry);
}

void RHostParameter::DeliverHostReport(const RParameterEvent& payload)
{
    DeliverToChain(
        payload, &RHostParameter::OnHostAutomation,
        +[](const RHostParameter& entry) { return entry.reportsToHost; });
}

void RHostParameter::DeliverApplyRequest(const RParameterEvent& payload)
{
    // Copies in containers are left out, so a new value is not applied again for each level of
    // nesting.
    DeliverToChain(
        payload, &RHostParameter::OnApplyRequest, +[](const RHostParameter& entry) { return !entry.copied; });
}

void RHostParameter::OnRefresh(const RParameterEvent&)
{
    owner->ParameterChanged(hostIndex, parameter->GetNormalizedValue());
}

void RHostParameter::OnGesture(const RGestureRecord& gesture)
{
    owner->TouchAutomation(hostIndex, gesture);
}

void RHostParameter::OnHostAutomation(const RParameterEvent&)
{
    owner->ReportParameterChange(hostIndex, parameter->GetNormalizedValue());
}

void RHostParameter::OnApplyRequest(const RParameterEvent&)
{
    owner->SetParameterFromGUI(hostIndex, parameter->GetNormalizedValue());
}

RHostParameter* RHostEntryBlocks::Make(RParameter* parameter, RAudioPlugin* owner)
{
    if (usedInBlock == blockSize)
    {
        // Blocks hold 16, 32, 64 and so on up to 1024 entries, then stay at 1024; the 17th entry
        // opens the block of 32.
        const int32_t size = blockSize == 0 ? kFirstBlock : (blockSize < kLargestBlock ? 2 * blockSize : blockSize);
        void* block = ::operator new(sizeof(RHostParameter) * static_cast<size_t>(size));
        try
        {
            blocks.Append(static_cast<RHostParameter*>(block));
        }
        catch (...)
        {
            ::operator delete(block);
            // The block is not yet listed, so it is freed here; the counters are still unchanged,
            // and a later call tries the same size again.
            throw;
        }
        blockSize = size;
        usedInBlock = 0;
    }
    RHostParameter* entry = new (blocks[blocks.GetCount() - 1] + usedInBlock) RHostParameter(parameter, owner);
    ++usedInBlock;
    return entry;
}

void RHostEntryBlocks::Release()
{
    for (RHostParameter* block : blocks)
        ::operator delete(static_cast<void*>(block));
    // No entry destructors run here. With both counters back at zero, the next Make starts again
    // with a block of 16.
    blocks.Clear(true);
    blockSize = 0;
    usedInBlock = 0;
}
