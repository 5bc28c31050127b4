// The envelope layer as a preset target: an envelope preset carries its range and loads rescaled
// into an envelope of another range; the layer hands out the shown envelope's lock and reports a
// load to the envelope's subscribers.

#include "gui/editors/REnvelopeGraphLayer.h"

#include <gtest/gtest.h>

#include "core/RLock.h"
#include "core/RVariant.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RXmlElement.h"

namespace {

struct RChangeCounter : REventReceiver
{
    void OnChange(const REnvelopeChange&) { ++changes; }
    int32_t changes = 0;
};

}  // namespace

TEST(REnvelopeGraphLayerTest, APresetKeepsItsRangeAndLoadsRescaledIntoTheShownEnvelope)
{
    REnvelopeGraphLayer layer;
    EXPECT_EQ(layer.ColourNumber, 1);
    EXPECT_EQ(layer.AxisMaxX, 10.0);
    EXPECT_EQ(layer.GetLock(), nullptr);
    RXmlElement preset("Preset");
    EXPECT_FALSE(REnvelopeHolder::SaveEnvelopeAndRange(layer, preset));  // nothing shown

    RCriticalSection lock;
    REnvelope saved;
    saved.Lock = &lock;
    saved.MaxX = 4.0;
    saved.MinY = -8.0;
    saved.MaxY = 0.0;
    saved.ResetToLine(-2.0, -6.0);
    layer.SetEnvelope(&saved);
    EXPECT_EQ(layer.GetLock(), &lock);
    ASSERT_TRUE(REnvelopeHolder::SaveEnvelopeAndRange(layer, preset));
    EXPECT_DOUBLE_EQ(preset.GetAttribute(RAttributeKey("maxx")).GetDouble(), 4.0);
    EXPECT_DOUBLE_EQ(preset.GetAttribute(RAttributeKey("miny")).GetDouble(), -8.0);

    // Applied as a preset to an envelope of X 0..8 and Y 0..1: the points keep their places.
    auto* target = new REnvelope();
    target->MaxX = 8.0;
    RChangeCounter counter;
    {
        RGlobalLockGuard global;
        target->OnChange.Connect(&counter, &RChangeCounter::OnChange);
    }
    layer.SetEnvelope(target, true);
    const int32_t before = target->GetChangeCount();
    preset.SetFlags(RXmlElement::kFlagPartialStore);
    ASSERT_TRUE(REnvelopeHolder::LoadEnvelope(layer, preset));
    ASSERT_EQ(target->GetPointCount(), 2);
    EXPECT_NEAR(target->GetPoint(1).X, 8.0, 1e-12);
    EXPECT_NEAR(target->GetPoint(0).Y, 0.75, 1e-12);
    EXPECT_NEAR(target->GetPoint(1).Y, 0.25, 1e-12);
    EXPECT_NE(target->GetChangeCount(), before);
    EXPECT_EQ(counter.changes, 1);
    layer.SetEnvelope(nullptr);  // deletes the owned envelope
}
