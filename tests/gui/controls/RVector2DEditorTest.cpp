/*
 * Checks the vector editor without a window on the screen, feeding it layout attributes, presses,
 * stored state and direct calls and reading the vector back. The fixture's editor is 65 pixels
 * square, so pixel 32 is its exact centre. Through all these ways in, a vector is expected to be
 * brought to length 1, while zero stays zero.
 */
#include "gui/controls/RVector2DEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "io/RXmlElement.h"

namespace {

class VectorFixture : public ::testing::Test {
protected:
    VectorFixture()
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Window"));
        editor = new RVector2DEditor(window.get(), RString("Vector"));
        editor->Size = {65, 65};
    }
    void Press(int32_t x, int32_t y)
    {
        RControlEvent event;
        event.type = kLeftPress;
        event.x = x;
        event.y = y;
        editor->HandleEvent(event);
    }

    RControl root;
    std::unique_ptr<RControl> window;
    RVector2DEditor* editor;
};

}  // namespace

TEST_F(VectorFixture, StartsAtOneZeroAndReadsBothValueForms)
{
    EXPECT_EQ(editor->GetX(), 1.0);
    EXPECT_EQ(editor->GetY(), 0.0);
    struct Case {
        const char* value;
        double x, y;
    };
    const double h = std::sqrt(0.5);
    // One editor takes the cases in order, so "junk" must leave what "-3;4" gave: length 5, hence
    // -0.6 and 0.8.
    const Case cases[] = {
        {"1,1", h, h}, {"1;1", h, h}, {"0,0", 0, 0}, {"-3;4", -0.6, 0.8}, {"junk", -0.6, 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        RXmlElement element("vector2deditor");
        RVariant v;
        v.SetString(RString(c.value));
        element.SetAttribute("value", v);
        editor->ApplyLayoutElement(element);
        EXPECT_NEAR(editor->GetX(), c.x, 1e-12);
        EXPECT_NEAR(editor->GetY(), c.y, 1e-12);
    }
}

TEST_F(VectorFixture, PressPointsFromTheCentreAndTheCentreGivesZero)
{
    Press(32 + 30, 32);
    EXPECT_DOUBLE_EQ(editor->GetX(), 1.0);
    EXPECT_DOUBLE_EQ(editor->GetY(), 0.0);
    // Three left and four down is again length 5; y grows downwards, as on the screen.
    Press(32 - 3, 32 + 4);
    EXPECT_DOUBLE_EQ(editor->GetX(), -0.6);
    EXPECT_DOUBLE_EQ(editor->GetY(), 0.8);
    Press(32, 32);
    EXPECT_EQ(editor->GetX(), 0.0);
    EXPECT_EQ(editor->GetY(), 0.0);
}

TEST_F(VectorFixture, RestoreWithOnlyYKeepsXAndNormalises)
{
    // The state holds no x, so the initial 1 stays; (1, 1) has length √2 and both parts become
    // √0.5.
    RXmlElement element("state");
    RVariant y;
    y.SetDouble(1.0);
    element.SetAttribute("y", y);
    editor->RestoreWindowState(element);
    EXPECT_NEAR(editor->GetX(), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(editor->GetY(), std::sqrt(0.5), 1e-12);

    RXmlElement saved("state");
    editor->SaveWindowState(saved);
    EXPECT_NEAR(saved.FindAttribute("x")->GetValue().GetDouble(), std::sqrt(0.5), 1e-12);
}

TEST_F(VectorFixture, BoundPairIsEditedInPlace)
{
    double pair[2] = {0.0, 2.0};
    RVector2DEditor bound(window.get(), RString("Bound"), pair);
    bound.Size = {65, 65};
    // Binding alone does not normalise: the 2.0 stays until SetVector writes 3/5 and 4/5 into the
    // array.
    EXPECT_EQ(bound.GetY(), 2.0);
    bound.SetVector(3, 4);
    EXPECT_DOUBLE_EQ(pair[0], 0.6);
    EXPECT_DOUBLE_EQ(pair[1], 0.8);
}
