/*
 * Builds the controls of one bar meter once and afterwards only moves values into them. The
 * constructor creates the label, the value text and a fixed number of level bars, and gives the
 * bars pointers to layers held in records. Refresh adapts visibility and size to the meter; Update
 * has the view recompute its bars, copies them channel by channel through SetChannelValues and
 * then rewrites the texts. The panel owns the layers that the bars paint, so the destructor takes
 * them out of the bars first.
 */
#include "gui/editors/RBarMeterPanel.h"

#include <algorithm>

#include "gui/editors/RTimeGraph.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"

namespace {

constexpr uint8_t kControlModifier = 0x10;

}  // namespace

// A meter that is not a RTimeGraphCurveView leaves view null: its bars get the default thresholds,
// and SetChannelValues returns at once.
RBarMeterPanel::RBarMeterPanel(RControl* container, RTimeGraph& graph, RGraphItem& meter)
    : RPanel(container, dynamic_cast<RMeter*>(&meter) ? static_cast<RMeter&>(meter).name : meter.caption,
             false),
      graph(graph),
      meter(meter),
      view(dynamic_cast<RTimeGraphCurveView*>(&meter))
{
    horizontal = (graph.ViewOptions & RTimeGraph::kHorizontalPanels) != 0;
    const RTimeGraphCurve* feed = meter.curve;
    // The number of bars is fixed here. Only a one-channel feed gets a single bar; otherwise there
    // is one for each of MaxChannelCount, so channels shown later need only be made visible.
    const int32_t count = feed && feed->GetChannelCount() == 1 ? 1 : graph.MaxChannelCount;
    const bool channelTexts = count > 1 && (graph.ViewOptions & RTimeGraph::kChannelTexts);

    const RString& name = Id;
    if (!name.IsEmpty()) {
        RStaticText* label = new RStaticText(this, RString("name"), RContentRef::MakeText(name, 25), false);
        label->FontNumber = graph.LabelStyleOption;
        if (horizontal)
            label->MinimalClientSize.x = graph.LabelExtent;
        (new RSideLayout(this, horizontal ? 0 : 2))->AttachControl(label);
    }
    // The common value text and the texts per channel exclude each other, so valueText stays null
    // when the bars carry their own.
    if ((graph.ViewOptions & RTimeGraph::kValueText) && !channelTexts) {
        valueText = new RButton(this, RString("Content"), RContentRef::MakeText(RString(" "), 24));
        valueText->ControlType = 1;
        valueText->FontNumber = graph.ValueTextStyleOption;
        valueText->MinimalClientSize = {graph.ValueTextExtent, 16};
        if (!horizontal)
            valueText->MinimalClientSize.x = std::max(valueText->MinimalClientSize.x, 100);
        valueText->LayoutRatio = {0, 0};
        valueText->ClickEvent.Connect(this, &RBarMeterPanel::OnContentClick);
        (new RSideLayout(this, horizontal ? 1 : 3))->AttachControl(valueText);
    }
    RStackLayout* stack = new RStackLayout(this, horizontal ? 1 : 0);
    bars.reserve(size_t(count));
    records.reserve(size_t(count));
    for (int32_t k = 0; k < count; ++k) {
        RLevelBar* bar = new RLevelBar(this, RString("Channel") + RString::FromInteger(k), channelTexts,
                                       horizontal, graph.ValueTextStyleOption, graph.ValueTextExtent, 16);
        bar->Orientation = horizontal ? 1 : 2;
        if (channelTexts)
            bar->ClickEvent.Connect(this, &RBarMeterPanel::OnContentClick);
        stack->AttachControl(bar);
        bar->SetVisible(k < meter.shownChannels);
        // The bar stores the addresses of these layers, so each Channel has its own heap block:
        // moving the pointer into records leaves them valid.
        auto channel = std::make_unique<Channel>();
        const double* marks = view ? view->marks : nullptr;
        for (RTwoZoneBarLayer* layer : {&channel->value, &channel->maximum})
            layer->Threshold = marks ? marks[1] : 0.5;
        for (RThreeZoneBarLayer* layer : {&channel->wideValue, &channel->wideMaximum}) {
            layer->Threshold = marks ? marks[0] : 0.5;
            layer->Threshold2 = marks ? marks[1] : 0.8888888888888888;
        }
        // Set 0 of the view paints through the two-zone layers, set 1 through the three-zone ones;
        // without a view only the two-zone pair is added.
        if (!view || view->setEnabled[0]) {
            bar->Layers.push_back(&channel->value);
            bar->Layers.push_back(&channel->maximum);
        }
        if (view && view->setEnabled[1]) {
            bar->Layers.push_back(&channel->wideValue);
            bar->Layers.push_back(&channel->wideMaximum);
        }
        bars.push_back(bar);
        records.push_back(std::move(channel));
    }
    Refresh();
}

RBarMeterPanel::~RBarMeterPanel()
{
    // The bars go with the other children after this body; they must not paint the records.
    for (RLevelBar* bar : bars)
        bar->Layers.clear();
    graph.PanelDestroyed(this);
}

void RBarMeterPanel::Refresh()
{
    SetVisible(meter.enabled[0]);
    const int32_t feedChannels = meter.curve ? meter.curve->GetChannelCount() : meter.shownChannels;
    // A feed of 6 channels with 8 shown gives 50 * 6 = 300, while 1 or 2 channels stay at the
    // floor of 100.
    const int32_t extent = std::max(100, 50 * std::min(feedChannels, meter.shownChannels));
    if (horizontal)
        MinimalClientSize.y = extent;
    else
        MinimalClientSize.x = extent;
    InvalidateMinimalSize();
    for (int32_t k = 0; k < GetBarCount(); ++k)
        bars[size_t(k)]->SetVisible(k < meter.shownChannels);
}

// Needs a channel below the bar count and a meter with a feed; Update checks both before it calls.
void RBarMeterPanel::SetChannelValues(int32_t channel)
{
    if (!view)
        return;
    RLevelBar& bar = *bars[size_t(channel)];
    Channel& records = *this->records[size_t(channel)];
    const RTimeGraphCurve& feed = *meter.curve;
    const auto position = [&](double level) { return feed.LevelToPosition(level); };
    const auto copy = [&](const std::vector<RCurveBarSet>& sets, RBarLayer& value, RBarLayer& maximum) {
        // The view may hold fewer channels than there are bars; such a layer keeps its last
        // values.
        if (size_t(channel) >= sets.size())
            return;
        const RCurveBarSet& set = sets[size_t(channel)];
        value.StartValue = position(set.current.start);
        value.EndValue = position(set.current.end);
        maximum.StartValue = position(set.maximum.start);
        maximum.EndValue = position(set.maximum.end);
    };
    copy(view->bars[0], records.value, records.maximum);
    copy(view->bars[1], records.wideValue, records.wideMaximum);
    bar.Actualise();
}

void RBarMeterPanel::Update()
{
    const RTimeGraphCurve* feed = meter.curve;
    if (!feed || feed->GetChannelCount() < 1)
        return;
    const bool alternative = (graph.ViewOptions & RTimeGraph::kAlternativeFormat) != 0;
    // Must come before SetChannelValues, which reads the bars computed here.
    if (view)
        view->UpdateBars();
    // A panel built for a one-channel feed has one bar, so a feed that later has 2 channels still
    // fills just channel 0.
    const int32_t channels = std::min(feed->GetChannelCount(), GetBarCount());
    for (int32_t c = 0; c < channels; ++c)
        SetChannelValues(c);
    if ((graph.ViewOptions & RTimeGraph::kValueText) && valueText) {
        const double value = meter.displayMaximum ? feed->GetMaximum() : feed->GetLevel();
        valueText->GetContentHandleAddress()->SetText(meter.FormatLevel(value, alternative));
        valueText->Invalidate();
    }
    if (feed->GetChannelCount() >= 2 && (graph.ViewOptions & RTimeGraph::kChannelTexts))
        for (int32_t c = 0; c < channels; ++c)
            if (RButton* text = bars[size_t(c)]->GetTextButton()) {
                const double value =
                    meter.displayMaximum ? feed->GetChannelMaximum(c) : feed->GetChannelLevel(c);
                text->GetContentHandleAddress()->SetText(meter.FormatLevel(value, alternative));
                text->Invalidate();
            }
}

void RBarMeterPanel::OnContentClick(const RControlPayload& payload)
{
    // The bars share this handler with the value text, so a click on one channel's text resets
    // just as much.
    const RControl* clicked = payload.control ? payload.control : this;
    if (!(clicked->GetMouseKeyState() & kControlModifier))
        graph.Reset();
    else
        meter.ResetCurve();
}
