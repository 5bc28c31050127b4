#pragma once

// A test plug-in with multi-parameters that the host sees after the plug-in's own parameters,
// shared by the multi-parameter tests.

#include <memory>
#include <vector>

#include "../RTestPlugin.h"
#include "plugin/links/RMultiParameter.h"

namespace RPluginTest {

// A test plug-in with `count` multi-parameters, listed for the host after its own parameters.
class RMultiTestPlugin : public RPluginTest::RTestPlugin
{
public:
    explicit RMultiTestPlugin(int32_t count = 4)
    {
        multiParameterCount = count;
        InitializePlugin();
        RebuildHostList();
    }
    void RebuildHostList()
    {
        ClearParameters();
        RefreshHostParameterList(true);
    }
    RMultiParameter& M(int32_t i) { return *ownedMultiParameters[static_cast<size_t>(i)]; }
    // Counts the refreshes an open editor would make.
    void RefreshEditor() override { ++editorRefreshes; }
    void InvalidateEditor() override { ++editorRepaints; }
    int32_t editorRefreshes = 0;
    int32_t editorRepaints = 0;
    // A link of multi-parameter `m` to "Band 1 - Gain".
    RMultiParameterLink& LinkToGain(int32_t m)
    {
        RMultiParameterLink& link = *M(m).AddBankLink();
        link.parameterName = "Band 1 - Gain";
        link.ResolveTarget();
        return link;
    }
    RHostParameter* Entry(const char* name)
    {
        for (int32_t i = 0; i < GetHostParameterCount(); ++i)
            if (GetHostParameterName(i, true).ToUTF8String() == name)
                return GetHostParameter(i);
        return nullptr;
    }

};

}  // namespace RPluginTest
