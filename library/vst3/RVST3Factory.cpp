/*
 * Gives the host the VST 3 plug-in factory and builds the plug-in instances it asks for.
 * GetFactory hands out one shared, reference-counted factory object, made on the first call and
 * again after the last reference has gone. The host reads the single class description from it,
 * then passes that class id to createInstance. That goes through the free CreateInstance, which
 * builds the plug-in from a creation context and wraps it in a RAudioPluginVST3Adapter. The
 * factory pointer is shared between threads and is read and changed only under factoryMutex.
 */
#include "vst3/RVST3Factory.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/RModule.h"
#include "core/RTextCodec.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginCreationContext.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Helpers.h"

namespace RVST3 {

namespace {

// A null pointer gives an empty RString, so callers need no check of their own before strlen.
RString TextOf8(const char* text)
{
    return text ? DecodeUTF8Text(reinterpret_cast<const uint8_t*>(text), static_cast<int64_t>(std::strlen(text)))
                : RString();
}

class RVST3PluginFactory final : public IPluginFactory2
{
public:
    tresult queryInterface(const TUID iid, void** object) override
    {
        if (!object)
            return kInvalidArgument;
        *object = nullptr;
        // The one object answers for all three interfaces through the same pointer. Any other id
        // leaves the host's pointer null and the count unchanged.
        if (!FUnknown::iid.Matches(iid) && !IPluginFactory::iid.Matches(iid) && !IPluginFactory2::iid.Matches(iid))
            return kNoInterface;
        addRef();
        *object = static_cast<IPluginFactory2*>(this);
        return kResultOk;
    }
    uint32_t addRef() override;
    uint32_t release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        if (!info)
            return kInvalidArgument;
        CopyField(info->vendor, sizeof(info->vendor), kVendor);
        CopyField(info->url, sizeof(info->url), kVendorURL);
        CopyField(info->email, sizeof(info->email), kVendorEmail);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32_t countClasses() override { return 1; }
    tresult getClassInfo(int32_t index, PClassInfo* info) override
    {
        if (index != 0 || !info)
            return kInvalidArgument;
        // Filled by getClassInfo2 so both descriptions agree. That call cannot fail here: the
        // index is 0 and the target is not null.
        PClassInfo2 full{};
        getClassInfo2(0, &full);
        std::memcpy(info->cid, full.cid, sizeof(info->cid));
        info->cardinality = full.cardinality;
        std::memcpy(info->category, full.category, sizeof(info->category));
        std::memcpy(info->name, full.name, sizeof(info->name));
        return kResultOk;
    }
    tresult getClassInfo2(int32_t index, PClassInfo2* info) override
    {
        if (index != 0 || !info)
            return kInvalidArgument;
        std::memcpy(info->cid, kClassId, sizeof(info->cid));
        info->cardinality = PClassInfo::kManyInstances;
        CopyField(info->category, sizeof(info->category), kCategory);
        CopyField(info->name, sizeof(info->name), kProductName);
        info->classFlags = 0;
        CopyField(info->subCategories, sizeof(info->subCategories), kSubCategories);
        CopyField(info->vendor, sizeof(info->vendor), "");
        CopyField(info->version, sizeof(info->version), kProductVersion);
        CopyField(info->sdkVersion, sizeof(info->sdkVersion), kSDKVersion);
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** object) override
    {
        return Guarded("RVST3PluginFactory::createInstance", kInternalError, [&] {
            if (!object)
                return kInvalidArgument;
            *object = nullptr;
            if (!cid || std::memcmp(cid, kClassId, sizeof(kClassId)) != 0)
                return kInvalidArgument;
            // CreateInstance keeps exceptions to itself and returns null, so a constructor that
            // throws also ends as kOutOfMemory, not as kInternalError.
            FUnknown* instance = CreateInstance(kProductName, "");
            if (!instance)
                return kOutOfMemory;
            // The host gets the face it asked for; the creation reference goes.
            const tresult result = instance->queryInterface(iid, object);
            instance->release();
            return result;
        });
    }

private:
    // Starts at 1 for the caller that made the factory. Two GetFactory calls in a row bring it to
    // 2, and the second release then deletes the object.
    std::atomic<uint32_t> references{1};
};

std::mutex factoryMutex;
RVST3PluginFactory* factory = nullptr;  // guarded by factoryMutex

uint32_t RVST3PluginFactory::addRef()
{
    // Relaxed order is enough: whoever adds a reference already holds one or, in GetFactory, the
    // mutex.
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t RVST3PluginFactory::release()
{
    // Under the mutex: a concurrent GetFactory must not hand out the factory being deleted.
    std::lock_guard<std::mutex> guard(factoryMutex);
    const uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        // Cleared before the delete, so the next GetFactory builds a new factory instead of using
        // a dangling pointer.
        if (factory == this)
            factory = nullptr;
        delete this;
    }
    return left;
}

}  // namespace

IPluginFactory* GetFactory()
{
    std::lock_guard<std::mutex> guard(factoryMutex);
    if (!factory)
    {
        // Its start reference is the caller's.
        factory = new RVST3PluginFactory();
        return factory;
    }
    factory->addRef();
    return factory;
}

FUnknown* CreateInstance(const char* productName, const char* hostText)
{
    FUnknown* result = nullptr;
    // Stays null if no plug-in is created or something throws inside the guard; the caller must
    // check for it.
    RunGuarded("VST3 Plugin main", [&] {
        const RString name = TextOf8(productName);
        GetModuleInstance(name);
        RPluginCreationContext context;
        context.module = FindModule(name);
        context.pluginName = name;
        context.category = TextOf8(hostText);
        std::unique_ptr<RAudioPlugin> plugin(CreatePluginInstance(context));
        if (!plugin)
            return;
        // The adapter takes over the plug-in; the raw pointer returned carries the creation
        // reference, which the caller has to release.
        auto* adapter = new RAudioPluginVST3Adapter(std::move(plugin));
        result = static_cast<IAudioProcessor*>(adapter);
    });
    return result;
}

}  // namespace RVST3
