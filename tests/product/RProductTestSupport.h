#pragma once

// What the product's editor tests share: the product's module registered for a test's lifetime
// with a creation context naming it, definition texts as blocks, and a one-module default state
// small enough to read in a test.

#include <span>
#include <string>

#include "core/RModule.h"
#include "instance/RProductModule.h"
#include "plugin/RPluginCreationContext.h"

namespace RProductTest {

inline std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

inline const std::string kSmallState = R"(<ROmnimodsettings><Plugins>
  <Plugin X="0" Y="0" Name="BandPass" FullName="BandPass 1"/>
</Plugins></ROmnimodsettings>)";

class RProductModuleScope {
public:
    RProductModuleScope()
    {
        InstallProductModuleFactory();
        module = GetOrCreateModule(RString("Cadmira"));
        RModuleIncRef(module);
        context.module = module;
        context.pluginName = RString("Cadmira");
    }
    ~RProductModuleScope()
    {
        RModuleDecRef(module);
        SetProductModuleFactory(nullptr);
    }
    RProductModuleScope(const RProductModuleScope&) = delete;
    RProductModuleScope& operator=(const RProductModuleScope&) = delete;

    RModule* module = nullptr;
    RPluginCreationContext context;
};

}  // namespace RProductTest
