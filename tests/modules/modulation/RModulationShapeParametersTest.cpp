/*
 * Checks how five LFO-driven modules expose and store the shape of their oscillator. A table of
 * named factories lets each test body run unchanged over every module through the shared
 * modulation base class. One test refreshes the host parameter list and looks entries up by name;
 * the other sets a shape, saves the state to an XML element and loads it into a second instance of
 * the same module. Each loop turn builds its own modules, so nothing set on one module reaches the
 * next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/RXmlElement.h"
#include "modules/filtermodulation/RSweeperPlugin.h"
#include "modules/modulation/RFlangerPlugin.h"
#include "modules/modulation/RPhaserPlugin.h"
#include "modules/modulation/RTremoloPlugin.h"
#include "modules/modulation/RVibratoPlugin.h"
#include "../RModuleTestTools.h"

namespace {

struct Maker
{
    const char* name;
    // Returns the base type, because the tests only touch members that all five modules inherit.
    std::function<std::unique_ptr<RModulationPluginBaseT>()> make;
};

template <class Module>
Maker MakerOf(const char* name)
{
    // The lambda captures nothing, so each call builds an independent module with two channels.
    return {name, [] { return std::unique_ptr<RModulationPluginBaseT>(RModuleTest::MakeBasicModule<Module>(2)); }};
}

const std::vector<Maker>& Modules()
{
    // Built on the first call and shared by both tests afterwards; the names serve only as trace
    // labels.
    static const std::vector<Maker> modules = {MakerOf<RTremoloPlugin>("tremolo"), MakerOf<RFlangerPlugin>("flanger"),
                                               MakerOf<RPhaserPlugin>("phaser"), MakerOf<RVibratoPlugin>("vibrato"),
                                               MakerOf<RSweeperPlugin>("Sweeper")};
    return modules;
}

int32_t FindHostEntry(RAudioPlugin& plugin, const std::string& name)
{
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        if (plugin.GetHostParameter(i)->name == name)
            return i;
    // -1 marks a missing name, so callers must check the index before passing it to
    // GetHostParameter.
    return -1;
}

int32_t CountHostEntries(RAudioPlugin& plugin, const std::string& name)
{
    // Counts every match instead of stopping at the first, so that a doubled entry shows up as 2.
    int32_t count = 0;
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        count += plugin.GetHostParameter(i)->name == name ? 1 : 0;
    return count;
}

// Whether the element or any element below it has the attribute `key`.
bool HasAnywhere(const RXmlElement& element, const char* key)
{
    if (element.FindAttribute(RAttributeKey(key)))
        return true;
    for (const RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
        if (HasAnywhere(*child, key))
            return true;
    return false;
}

}  // namespace

// Each LFO module lists its shape for the host under "Shape - ", once, bound to its own
// generator; the module's own parameters keep their places in front of them.
TEST(RModulationShapeParametersTest, EveryLFOModuleListsItsShapeUnderShape)
{
    for (const Maker& maker : Modules())
    {
        SCOPED_TRACE(maker.name);
        auto module = maker.make();
        // Must come before the lookups below, which read the list it rebuilds.
        module->RefreshHostParameterList(true);
        for (const char* name :
             {"Shape - Shape", "Shape - Custom morph", "Shape - Step sequencer", "Shape - Smoothness",
              "Shape - Custom sample", "Shape - Step sequencer - Value 1", "Shape - Transformations - Phase"})
            EXPECT_EQ(CountHostEntries(*module, name), 1) << name;
        // The unprefixed names must be absent, otherwise the same parameter would be listed twice
        // under different names.
        EXPECT_EQ(CountHostEntries(*module, "Shape"), 0);
        EXPECT_EQ(CountHostEntries(*module, "Custom morph"), 0);
        const int32_t shape = FindHostEntry(*module, "Shape - Shape");
        ASSERT_GE(shape, 0);
        // Compares addresses: the entry has to be this module's own parameter object, not one with
        // an equal name.
        EXPECT_EQ(module->GetHostParameter(shape)->parameter, &module->GeneratorParameters.Shape);
        EXPECT_EQ(module->GeneratorParameters.GetGenerator(), &module->Generator);
        EXPECT_EQ(module->GeneratorParameters.GetName().ToUTF8String(), "Shape");
        EXPECT_TRUE(module->GeneratorParameters.IsListedWithPlugin());
        // The LFO's own controls come first.
        const int32_t rate = module->FindHostParameterIndex(&module->Rate);
        ASSERT_GE(rate, 0);
        EXPECT_LT(rate, shape);
    }
}

// The shape lives in the "shape" sub-item alone: a state gains no "#" key for the shape
// parameters, and a shape set through the host's entry comes back from the sub-item on load.
TEST(RModulationShapeParametersTest, TheShapeIsStoredOnlyInItsSubItem)
{
    for (const Maker& maker : Modules())
    {
        SCOPED_TRACE(maker.name);
        auto module = maker.make();
        RParameter& shape = module->GeneratorParameters.Shape;
        shape.SetNormalizedValue(1.0 / 15.0);  // "Triangle"
        // Applying is what reaches the generator: 1/15 on the normalized scale arrives there as
        // ShapeValue 1.0.
        shape.ApplyNormalizedValue(1.0 / 15.0);
        EXPECT_DOUBLE_EQ(module->Generator.ActiveSettings.ShapeValue, 1.0);
        RSignalGenerator& g = module->Generator;
        // Smoothness goes through the generator's pending settings instead of a host parameter, so
        // the round trip also covers a value set that way.
        g.PendingSettings.Smoothness = 0.25;
        g.ApplyPendingSettings();

        RXmlElement root("State");
        // Mode 1 writes the state into root; mode 0 further down reads it back.
        module->StoreLock(RStorer{1, &root});
        for (const char* key : {"#Shape", "#Custom morph", "#Step sequencer", "#Smoothness", "#Custom sample",
                                "#Value 1", "#Skew", "#Scale", "#Offset"})
            EXPECT_FALSE(HasAnywhere(root, key)) << key;

        auto loaded = maker.make();
        loaded->StoreLock(RStorer{0, &root});
        EXPECT_DOUBLE_EQ(loaded->GeneratorParameters.Shape.GetAppliedNormalizedValue(), 1.0 / 15.0);
        EXPECT_DOUBLE_EQ(loaded->Generator.ActiveSettings.Smoothness, 0.25);
        // Saving the loaded module again must give identical bytes, which catches differences the
        // two single checks above would miss.
        EXPECT_EQ(RModuleTest::SavedBytes(*loaded), RModuleTest::SavedBytes(*module));
    }
}
