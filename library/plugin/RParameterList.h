#pragma once

// RParameterList: the first base of every plug-in object. It holds the plug-in's parameters in
// creation order (which is also the order of storing), its locks, its names and its per-instance
// state block, and stores and loads the parameters. It is never used alone: RAudioPluginBase and
// RAudioPlugin build on it.
//
// Ownership: a parameter is a member of the object that declared it (the plug-in or one of its
// sub-objects); the array only lists it.
// Locks: the processing lock is the outer one, the parameter lock the inner one; code that needs
// both takes the processing lock first. Both are re-entrant.
// Threads: parameters are registered while the plug-in is built; the reset-pending bit is atomic
// because parameter changes arrive on the host's threads.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/REvent.h"
#include "core/RLock.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RParameter.h"

class RModule;
struct RPluginCreationContext;

// Sample buffers that a modular host keeps for the modules it runs: kSetCount growable sets of
// 32-byte aligned float buffers (each a pointer, its capacity and the length in use), empty when
// made. The sets are made once, on the first CreateSharedBufferSets, and freed with the plug-in.
// Not synchronised: set-up fills them, never the audio path.
class RSharedBufferSets
{
public:
    static constexpr int32_t kSetCount = 15;

    struct RBuffer
    {
        struct RFree
        {
            void operator()(float* p) const { std::free(p); }
        };
        std::unique_ptr<float, RFree> data;
        int32_t capacity = 0;  // floats
        int32_t length = 0;    // floats in use
    };
    using RSet = std::vector<RBuffer>;

    // Set 0 to kSetCount - 1.
    RSet& GetSet(int32_t index) { return sets[index]; }

private:
    RSet sets[kSetCount];
};

// Per-instance state that the modular host shares between a plug-in and the modules it runs.
struct RPluginStateBlock
{
    RString texts[3];
    std::unique_ptr<RSharedBufferSets> bufferSets;  // null until CreateSharedBufferSets
    uint32_t options[4] = {};                       // the plug-in core's option words
};

class RParameterList : public REventReceiver
{
public:
    // List flag bits.
    static constexpr uint8_t kStoresBypassGlobally = 0x10;  // set at construction
    static constexpr uint8_t kEmbeddedInstance = 0x80;      // never exposed to a host by itself
    // List state bit.
    static constexpr uint8_t kResetPending = 0x04;

    explicit RParameterList(const RPluginCreationContext* context);
    RParameterList(const RParameterList&) = delete;
    RParameterList& operator=(const RParameterList&) = delete;
    ~RParameterList() override;

    // ---- Operations shared by every plug-in (slot numbers of the plug-in operation table)
    //   1 GetTypeCode   6 InitializePlugin   7 UninitializePlugin   8 ProcessReset   9 Store
    //  10 StoreCore    11 OnStateLoaded     12 OnStateLoadedGUI     13 StoreState    14 StoreParameterGroup
    //  15 GetStateText 16 GetCaption
    // Slots 2-5 are the preset-owner operations; 17 and 18 forward to an open editor.

    virtual int32_t GetTypeCode() const { return 0; }
    virtual void InitializePlugin() {}
    // Forgets every registered parameter (the parameters themselves stay).
    virtual void UninitializePlugin();
    // Clears the processing state; runs before the next sub-block while a reset is pending.
    virtual void ProcessReset() {}
    // Writes the "#" marker, then every stored parameter in array order (store mode), or reads
    // the marker and loads them. Returns the parameter count.
    virtual int32_t Store(const RStorer& storer);
    virtual int32_t StoreCore(const RStorer& storer) { return Store(storer); }
    virtual void OnStateLoaded() {}
    virtual void OnStateLoadedGUI() {}
    virtual int32_t StoreState(const RStorer& storer) { return Store(storer); }
    // Stores or loads one group: the header and the parameters behind it up to the next header
    // that starts a group of its own (a top-level section, or a top-level group header that is
    // not a sub-header). False, with only the marker written, for a header not in the list.
    virtual bool StoreParameterGroup(RParameter* header, const RStorer& storer);
    virtual RString GetStateText() const { return RString(); }
    virtual RString GetCaption() const { return caption; }
    // Passes a module's change on to the plug-in's open editor; nothing without one.
    virtual void ForwardToEditor(int64_t /*a*/, int64_t /*b*/, int64_t /*c*/) {}

    // ---- Parameters

    // Appends a parameter (capacity in powers of two). Called by the parameter kinds' Setup.
    void AddParameter(RParameter* parameter) { parameters.Append(parameter); }
    // Takes a parameter out of the array (a sub-object that goes before the plug-in).
    void RemoveParameter(RParameter* parameter)
    {
        const int32_t index = parameters.IndexOf(parameter);
        if (index >= 0)
            parameters.RemoveAt(index);
    }
    int32_t GetParameterCount() const { return parameters.GetCount(); }
    RParameter* GetParameter(int32_t index) const { return parameters[index]; }
    RParameter* const* GetParameters() const { return parameters.Data(); }

    // Set by parameters whose change resets the processing; the block loop consumes it.
    void SetResetPending() { listState.fetch_or(kResetPending, std::memory_order_acq_rel); }
    bool IsResetPending() const { return (listState.load(std::memory_order_acquire) & kResetPending) != 0; }
    bool ConsumeResetPending()
    {
        return (listState.fetch_and(static_cast<uint8_t>(~kResetPending), std::memory_order_acq_rel) &
                kResetPending) != 0;
    }

    // ---- Names

    // Sets the caption, the name, the long name and both display names, and the category.
    void SetPluginName(const RString& newName, const RString& newCategory);
    // The name used in messages and in the state chunk's root name.
    const RString& GetName() const { return name; }
    const RString& GetLongName() const { return longName; }
    // The second long name (the display name), which some classes set apart from the first.
    const RString& GetDisplayName() const { return displayName; }
    void SetDisplayName(const RString& text) { displayName = text; }
    const RString& GetCategory() const { return category; }
    const RString& GetCreationName() const { return creationName; }
    // The context this plug-in was created with, for the modules it creates.
    RPluginCreationContext GetCreationContext() const;

    // ---- Locks and state

    RCriticalSection& GetParameterLock() { return *parameterLock; }
    RCriticalSection& GetProcessingLock() { return *processingLock; }
    // Taken inside the processing lock by set-up; multi-parameter propagation waits for it.
    RCriticalSection& GetInnerProcessingLock() { return innerSection; }
    RModule* GetModule() const { return module; }
    RPluginStateBlock* GetStateBlock() const { return currentStateBlock; }
    // Makes the state block's shared buffer sets when it has none yet; the modular host calls
    // it at set-up. The sets live until the plug-in goes.
    void CreateSharedBufferSets();
    RSharedBufferSets* GetSharedBufferSets() const { return currentStateBlock->bufferSets.get(); }

    uint8_t listFlags = kStoresBypassGlobally;

    // Posted by Setup_Locked; tells the list's users that its parameters were set up again.
    REvent<REventPayload> ChangeEvent;

protected:
    RPointerArray<RParameter> parameters;
    std::atomic<uint8_t> listState{2};
    RPluginStateBlock stateBlock;
    RPluginStateBlock* currentStateBlock = &stateBlock;
    RPluginStateBlock* ownStateBlock = &stateBlock;
    std::unique_ptr<RCriticalSection> parameterLock;
    RCriticalSection innerSection;
    std::unique_ptr<RCriticalSection> processingLock;
    RModule* module = nullptr;
    RString creationName;  // the plug-in name of the creation context
    RString creationCategory;
    // Values other parts of the plug-in cache by index; a record of kind 2 owns its object.
    RAttachmentRecord cachedValues[8];

    RString caption;
    RString name;
    RString longName;
    RString displayName;
    RString secondDisplayName;
    RString extraName;
    RString category;
};
