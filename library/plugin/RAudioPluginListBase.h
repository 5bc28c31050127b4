#pragma once

// RAudioPluginListBase: the ordered module list (the catalogue module "Order"). Its modules run
// one after another in an order that one integer parameter, "Order", selects among all N! orders
// of N modules (N up to 12). Each module lives in a ListSlot with its own "Enabled" switch and
// meters. Stored as a "Plugins" element of "Plugin" children plus the "Order" attribute.
//
// Threads: modules are added and loaded under the root plug-in's locks; the audio thread runs the
// serial chain under the processing lock, allocating nothing: the pointer arrays live on the
// stack and the scratch buffers are sized at set-up. While the host plays in real time a
// module's switch, on or off, takes effect when the root's block takes in what the slot's job
// prepared for it (a module set up, the chains above made for the list's new latency).

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "plugin/RAudioPluginWithFX.h"
#include "plugin/RPermutation.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPluginListBase : public RAudioPluginModuleHost
{
public:
    static constexpr int32_t kMaxModules = RPermutation::kMaxCount;

    class ListSlot : public RSubPluginSlot
    {
    public:
        // Creates the entry's module in a new slot appended to the list.
        ListSlot(RAudioPluginListBase* list, const RModuleCatalogueEntry* entry, const RString& fullName);

        // The meters, then "Enabled", under the prefix.
        void AddParameterNames(RAudioPlugin* host, const RString& prefix) override;
        // One "Plugin" element: "Name", "FullName", "Enabled" (only when off), then StorePlugin.
        void Store(const RStorer& storer);
        // The list's chain runs the module: it is enabled and set up, or, while a switch made in
        // real time waits for the root's block to take its work in (Held), it ran before it.
        // Under the list's processing (the root's processing lock, which the list's block holds).
        bool Runs() const { return Held ? HeldRuns : IsEnabled() && IsSetUp() && Plugin; }
        // The switch takes effect: Held ends. True when the module's Runs changed.
        bool Release();

        RAudioPluginListBase* List = nullptr;
        const RModuleCatalogueEntry* Entry = nullptr;
        bool Held = false;
        bool HeldRuns = false;

    private:
        void ApplyEnabledChange() override;
        void OnJobDone() override;
        void OnModuleLatencyChanged(const RLatencyRecheckPayload& payload);
        void OnModuleLatencyPublished(const REventPayload&);
    };

    // With buildCatalogue the list fills its catalogue (creative: see BuildModuleCatalogue).
    explicit RAudioPluginListBase(const RPluginCreationContext* context = nullptr, bool creative = false,
                                  bool buildCatalogue = true);
    ~RAudioPluginListBase() override;

    int32_t Store(const RStorer& storer) override;
    void Setup_Locked() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // To every module the chain runs (enabled and set up).
    void ProcessSkippedBlock(int32_t samples) override;
    // The sum of the latencies of the modules the chain runs.
    int32_t GetLatency() override;
    // Only the core's update, under the exception guard: the modules update their parameters
    // inside their own blocks.
    void ProcessUpdate() override;
    // Passed with its argument to every module, in list order.
    void ChainNotification(int64_t argument) override;
    void CreateParameters() override;
    // Size 64 + 4n + the sum of max(40, each module's size); with memory the state is built there.
    int32_t CreateProcessState(void* memory) override;
    // a1: the voice, a2: the RHostProcessState, a3: the inputs. 0 processed, 3 not (stale).
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    virtual void SetCurrentIndex(int32_t position) { CurrentIndex = position; }
    virtual int32_t GetCurrentIndex() { return CurrentIndex; }
    virtual int32_t GetOrderAt(int32_t position) { return Order.GetAt(position); }
    virtual void RemoveOrderPosition(int32_t position) { Order.Remove(position); }
    // The slot at order position CurrentIndex; null outside 0 .. modules - 1.
    virtual RSubPluginSlot* GetCurrentModule();

    // A new slot for the entry, named "<display name> n", under the root's locks. Order is left
    // as it is (the loader sets it). Null when the list already holds kMaxModules.
    ListSlot* AddModule(const RModuleCatalogueEntry* entry);
    void ClearModules() { ClearSlots(); }
    void StoreModules(const RStorer& storer);

    // Posted around a structural change of the list (the editor rebuilds its view).
    REvent<REventPayload> StructureChangeBeginEvent;
    REvent<REventPayload> StructureChangeEndEvent;

    int32_t CurrentIndex = 0;
    RPermutation Order;
    RIntParameter OrderParameter;

protected:
    // The root's block (TakePreparedTree): the modules prepared join, every module's switch takes
    // effect (Runs), and the list publishes the sum its chain runs from now on.
    void TakePreparedLevel() override;
    // comingLatency: the sum of the coming latencies of the modules that will run once the tree
    // takes in what its jobs prepared (switched on, and set up or prepared). Worker, under the
    // preparation lock, which every change of the records holds.
    void PrepareLevel() override;

private:
    struct RChainBuffers;
    // The serial chain over one piece of at most scratchLength samples; with state, the state
    // path (bypassed modules left out, no meters). Returns 3 when a module's state path did.
    int32_t RunChain(float** inputs, float** outputs, int32_t samples, void* voice, RHostProcessState* state,
                     bool countUse);
    void OnOrderChanged(const RParameterEvent&) { Order.Decode(); }
    // Per slot: the latency of the modules the chain runs after it in the current order, as
    // GetLatency last counted them; what the slot's module outputs reaches the list's output
    // that much later.
    void LatenciesAfter(std::array<int32_t, kMaxModules>& after) const;

    std::vector<float> scratch;  // K channels x scratchLength, for two or more modules
    // Per slot, the latency GetLatency counted of its module (0 for one the chain leaves out):
    // written wherever the list's latency is read, read by the audio thread.
    std::array<std::atomic<int32_t>, kMaxModules> moduleLatencies{};
    int32_t scratchLength = 0;
};
