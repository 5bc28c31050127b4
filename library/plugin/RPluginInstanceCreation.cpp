/*
 * Holds a module reference for the scope's lifetime and fills the creation context from the host's
 * texts.
 */
#include "plugin/RPluginInstanceCreation.h"

#include <cstring>

#include "core/RModule.h"
#include "core/RTextCodec.h"

namespace {

RString FromHostText(const char* text)
{
    // The null test comes first because strlen requires a valid string; a null text becomes an
    // empty one.
    return text ? DecodeUTF8Text(reinterpret_cast<const uint8_t*>(text), static_cast<int64_t>(std::strlen(text)))
                : RString();
}

}  // namespace

RPluginCreationScope::RPluginCreationScope(const char* productName, const char* hostText)
{
    const RString name = FromHostText(productName);
    module = GetOrCreateModule(name);
    RModuleIncRef(module);
    context.module = module;
    context.pluginName = name;
    context.category = FromHostText(hostText);
}

RPluginCreationScope::~RPluginCreationScope()
{
    RModuleDecRef(module);
}
