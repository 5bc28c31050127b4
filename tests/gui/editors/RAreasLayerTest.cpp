#include "gui/editors/RAreasLayer.h"

#include <gtest/gtest.h>

#include "io/RXmlElement.h"

namespace {

RXmlElement* AddItem(RXmlElement& areas, const char* color)
{
    auto* item = new RXmlElement("Item", &areas);
    if (color) {
        RVariant v;
        v.SetText(color);
        item->SetAttribute("Color", v);
    }
    return item;
}

TEST(AreasLayerTest, LoadedItemsTakeTheirColoursAndDefaults)
{
    RXmlElement element("Areas");
    AddItem(element, "00FF0064");
    AddItem(element, "0000FF");
    AddItem(element, nullptr);
    RAreasLayer layer;
    layer.Store(RStorer{0, &element});
    ASSERT_EQ(layer.Areas.size(), 3u);
    EXPECT_EQ(layer.Areas[0]->Color, RColor::FromRGB(0, 255, 0, 100));
    EXPECT_EQ(layer.Areas[1]->Color, RColor::FromRGB(0, 0, 255, 255));
    EXPECT_EQ(layer.Areas[2]->Color, RColor::FromRGB(0, 0, 0, 255));
    for (const auto& area : layer.Areas) {
        EXPECT_TRUE(area->IsEnabled());
        EXPECT_EQ(area->Name.ToUTF8String(), "Undefined");
        EXPECT_NEAR(area->Minimum, 2.6434526764861874, 1e-12);
    }

    // A second load replaces the areas instead of adding to them.
    layer.Store(RStorer{0, &element});
    EXPECT_EQ(layer.Areas.size(), 3u);
}

TEST(AreasLayerTest, SavingWritesRowSettingsOnlyWhenChangedAndNeverDuplicatesItems)
{
    RAreasLayer layer;
    RXmlElement empty("Areas");
    layer.Store(RStorer{1, &empty});
    EXPECT_EQ(empty.GetSubItemCount(), 0);
    EXPECT_EQ(empty.GetAttributeCount(), 0);

    layer.Areas.push_back(std::make_unique<RArea>());
    layer.Areas.back()->Name = RString::Literal("Kick");
    layer.Areas.back()->Maximum = 9.0;  // beyond the range: held at 20 kHz
    layer.RowHeight = 24;
    layer.InvertRows = 1;
    RXmlElement element("Areas");
    layer.Store(RStorer{1, &element});
    layer.Store(RStorer{1, &element});
    EXPECT_EQ(element.GetSubItemCount(), 1);
    EXPECT_EQ(element.GetAttributeCount(), 2);
    EXPECT_EQ(element.GetFirstChild()->GetAttributeText("Color").ToUTF8String(), "FF000064");

    RAreasLayer loaded;
    loaded.Store(RStorer{0, &element});
    ASSERT_EQ(loaded.Areas.size(), 1u);
    EXPECT_EQ(loaded.Areas[0]->Name.ToUTF8String(), "Kick");
    EXPECT_NEAR(loaded.Areas[0]->Maximum, 4.301029995663981, 1e-12);
    EXPECT_EQ(loaded.RowHeight, 24);
    EXPECT_EQ(loaded.InvertRows, 1);
    EXPECT_EQ(loaded.Alpha, 0.5);
}

}  // namespace
