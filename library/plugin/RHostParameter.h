#pragma once

// One entry of a plug-in's host parameter list: the parameter, the plug-in that listed it, the
// stable 8-bit name the host sees, the value the host holds (the last one it wrote or was told),
// its host index and whether it is a copied entry. Host indices, automation and lookups by name
// refer to positions in this list.
//
// Every entry that lists a parameter, at each level of a plug-in tree (the module's own entry,
// then the copies of its containers), hears the parameter's refresh, gesture, host-report and
// apply-request events; the parameter subscribes none of them one by one. The entries of one
// parameter form a chain in the order they were connected (innermost first, as the lists are
// built), and the chain's first entry sits in the slot of each of the four events, so a
// parameter costs no event objects for its host lists however deep it is nested. The chain
// changes under the global lock; a delivery walks a copy of it taken under that lock.

#include <atomic>
#include <cstdint>

#include "core/RPointerArray.h"

class RAudioPlugin;
class RParameter;
struct RGestureRecord;
struct RParameterEvent;

class RHostParameter
{
public:
    RHostParameter(RParameter* parameter, RAudioPlugin* owner) : parameter(parameter), owner(owner) {}
    // Leaves the parameter's chain.
    ~RHostParameter();
    RHostParameter(const RHostParameter&) = delete;
    RHostParameter& operator=(const RHostParameter&) = delete;

    // Joins each entry to its parameter's chain once the list is final (hostIndex set): refresh
    // and gesture always, the host report when the owner has a host interface now, the apply
    // request unless the entry is copied. The global lock is taken once for a run of entries,
    // not once each.
    static void ConnectParameterEvents(RHostParameter* const* entries, int32_t count);
    // Destroys the entries (leaving the storage to its owner), each leaving its parameter's chain
    // first; the global lock is taken once for a run of entries, as for connecting them.
    static void DestroyEntries(RHostParameter* const* entries, int32_t count);
    // The parameter is going: every entry of its chain forgets the chain. Global lock held.
    static void ReleaseChain(RHostParameter* first);

    // The event slots' receivers (on the chain's first entry): each entry of the chain in turn.
    void DeliverRefresh(const RParameterEvent& payload);
    void DeliverGesture(const RGestureRecord& gesture);
    void DeliverHostReport(const RParameterEvent& payload);
    void DeliverApplyRequest(const RParameterEvent& payload);

    // The owner's ParameterChanged with the parameter's value.
    void OnRefresh(const RParameterEvent&);
    // The owner's TouchAutomation.
    void OnGesture(const RGestureRecord& gesture);
    // The owner's reporting steps (host, undo) for this entry, without the change event.
    void OnHostAutomation(const RParameterEvent&);
    // A continuous parameter's new value: the owner applies it now or schedules it, as for an
    // editor write.
    void OnApplyRequest(const RParameterEvent&);

    // A value the plug-in set itself (a multi-parameter's write to it) that the host has not
    // heard yet: marked on any thread, taken on the editor thread, which reports it.
    void MarkUnreported() { unreported.store(true, std::memory_order_release); }
    bool TakeUnreported() { return unreported.exchange(false, std::memory_order_acq_rel); }

    RParameter* parameter;
    RAudioPlugin* owner;
    const char* name = "";  // kept by the plug-in's string set for its lifetime
    // The normalized value the host holds: the last one reported to it, or the last one it wrote
    // (a host write comes on the audio thread too, a report on the editor thread).
    std::atomic<double> lastReported{0.0};
    int32_t hostIndex = -1;
    bool copied = false;

private:
    template <typename Payload, typename Handler>
    void DeliverToChain(const Payload& payload, Handler handler, bool (*wanted)(const RHostParameter&));
    void SetChainHead(RHostParameter* first);
    // ConnectParameterEvents for this entry; global lock held.
    void ConnectLocked();
    void Disconnect();
    void DisconnectLocked();

    // Declared so that the three flags share the word of hostIndex and copied: an entry is 48
    // bytes, and a product's lists hold tens of thousands.
    bool connected = false;
    bool reportsToHost = false;
    std::atomic<bool> unreported{false};
    RHostParameter* next = nullptr;  // the next entry of the parameter's chain
};

// The storage of one host list's entries: made in blocks that grow from 16 entries to 1024, so
// a tree's lists of tens of thousands of entries cost a few allocations, not one per entry. The
// list destroys its entries; Release then frees the blocks.
class RHostEntryBlocks
{
public:
    RHostEntryBlocks() = default;
    RHostEntryBlocks(const RHostEntryBlocks&) = delete;
    RHostEntryBlocks& operator=(const RHostEntryBlocks&) = delete;
    ~RHostEntryBlocks() { Release(); }

    RHostParameter* Make(RParameter* parameter, RAudioPlugin* owner);
    // Frees every block; the entries in them must have been destroyed.
    void Release();

private:
    static constexpr int32_t kFirstBlock = 16;
    static constexpr int32_t kLargestBlock = 1024;

    RPointerArray<RHostParameter> blocks;  // each the first entry of a block, freed whole
    int32_t blockSize = 0;                 // entries in the last block
    int32_t usedInBlock = 0;
};
