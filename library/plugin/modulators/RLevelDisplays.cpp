/*
 * Measures audio levels, keeps their recent history and prepares both for drawing. Fed samples
 * become a peak in a channel's record or the overall one; PushHistory then writes the current
 * level into a ring that CopyHistory hands to the display. The range variant tracks the smallest
 * and largest magnitude in two rings that move together. An item owns a curve and a meter, usually
 * with a source, which point at the curve without owning it. A ring takes entries only once
 * ResizeHistory has given it a length.
 */
#include "plugin/modulators/RLevelDisplays.h"

#include <algorithm>
#include <cmath>

#include "io/RSettingsKeys.h"

namespace {

// 20 / ln(10) / 80: ln(level) x this is the level in decibels on an 80 dB scale.
constexpr double kDecibelScale = 0.10857362047581297;

// The largest magnitude, so -0.8 and 0.5 give 0.8. No samples give 0, and a sample that is not a
// number is passed over because its comparison is false.
float MagnitudePeak(const float* samples, int32_t count)
{
    float peak = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

}  // namespace

// ---- RLevelMeterValue::RRing

void RLevelMeterValue::RRing::Free()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<float>().swap(entries);
}

void RLevelMeterValue::RRing::SetPosition(int32_t a)
{
    // A negative position is ignored. One inside the ring turns the entries so that their order in
    // time survives: with 8 entries, moving from 5 to 2 gives a shift of 3, and the oldest entry
    // goes from index 5 to 2. One past the end frees the ring.
    if (a < 0)
        return;
    const int32_t length = GetLength();
    if (a < length)
    {
        const int32_t shift = (length + position - a) % length;
        std::rotate(entries.begin(), entries.begin() + shift, entries.end());
    }
    else
    {
        Free();
    }
    position = a;
}

void RLevelMeterValue::RRing::Push(float entry)
{
    // A ring freed to no entries takes none (its position may lie anywhere then).
    const int32_t length = GetLength();
    if (length == 0)
        return;
    if (position < 0 || position >= length)
        position = 0;
    entries[position] = entry;
    position = (position + 1) % length;
}

// ---- RLevelMeterValue

void RLevelMeterValue::Setup(int32_t channels, double rate)
{
    records.assign(std::max(channels, 0), RRecord());
    feedRate = rate;
    // A ring that has moved off position 0 is freed and drops every push until it is resized.
    if (levelRing.position > 0)
    {
        levelRing.Free();
        levelRing.position = 0;
    }
}

void RLevelMeterValue::Reset()
{
    // Only the measured values are cleared; decay, hold length and the history rings stay.
    for (RRecord* record = records.data(); record != records.data() + records.size(); ++record)
    {
        record->maximum = resetValue;
        record->squaredLevel = record->heldPeak = 0.0;
        record->holdCounter = 0;
    }
    overall.maximum = resetValue;
    overall.squaredLevel = overall.heldPeak = 0.0;
    overall.holdCounter = 0;
}

void RLevelMeterValue::ClearHistory()
{
    std::fill(levelRing.entries.begin(), levelRing.entries.end(), resetValue);
    levelRing.position = 0;
}

void RLevelMeterValue::SetHistoryPosition(int32_t position)
{
    levelRing.SetPosition(position);
}

void RLevelMeterValue::ResizeHistory(int32_t length)
{
    length = std::max(length, 0);
    // UpdateFromHistory calls this at each refresh, so an unchanged length must leave the entries
    // alone. A new length discards the history.
    if (length == levelRing.GetLength())
        return;
    levelRing.entries.assign(length, resetValue);
    levelRing.position = 0;
}

double RLevelMeterValue::GetLevel() const
{
    // The loudest of the overall and channel records. Comparing squares leaves one root at the
    // end: 0.09 and 0.25 give 0.5.
    double squared = LoadLevelField(overall.squaredLevel);
    for (const RRecord& record : records)
        squared = std::max(squared, LoadLevelField(record.squaredLevel));
    return std::sqrt(squared);
}

void RLevelMeterValue::FeedPeakInto(RRecord& record, double peak, int32_t count)
{
    StoreLevelField(record.maximum, std::max(record.maximum, peak));
    // The decay is per sample and raised to the block length, so two blocks of 64 fall as far as
    // one of 128. A louder peak replaces the fallen level at once.
    StoreLevelField(record.squaredLevel, std::max(peak * peak, std::pow(record.decay, count) * record.squaredLevel));
    record.holdCounter += count;
    // A higher peak is taken immediately; otherwise the old one stays for holdLength samples and
    // then drops to the present block's peak, not to zero.
    if (peak > record.heldPeak || record.holdCounter >= record.holdLength)
    {
        StoreLevelField(record.heldPeak, peak);
        record.holdCounter = 0;
    }
}

void RLevelMeterValue::FeedPeak(int32_t channel, double peak, int32_t count)
{
    // A channel without a record of its own, such as -1, feeds the overall record.
    const bool ownRecord = channel >= 0 && channel < static_cast<int32_t>(records.size());
    FeedPeakInto(ownRecord ? records[channel] : overall, peak, count);
}

void RLevelMeterValue::FeedSamples(int32_t channel, const float* samples, int32_t count)
{
    if (samples && count > 0)
        FeedPeak(channel, MagnitudePeak(samples, count), count);
}

void RLevelMeterValue::PushHistory()
{
    levelRing.Push(static_cast<float>(ToPosition(GetLevel())));
}

int32_t RLevelMeterValue::CopyHistory(int32_t, std::vector<float>& out) const
{
    // The returned position is where the next entry goes, which in a filled ring is the oldest
    // one, so a trace starts there.
    out = levelRing.entries;
    return levelRing.position;
}

// ---- RDecibelLevelCurve

double RDecibelLevelCurve::ToPosition(double level) const
{
    // Full level 1.0 gives 1, 0.1 gives 0.75 and 0.0001 gives 0; quieter levels go negative. The
    // floor keeps silence finite, at about -4.
    return std::log(std::max(level, 1e-20)) * kDecibelScale + 1.0;
}

double RDecibelLevelCurve::FromPosition(double position) const
{
    // The inverse of ToPosition: 0.75 gives 0.1 again. Levels below the floor of 1e-20 do not come
    // back.
    return std::exp((position - 1.0) / kDecibelScale);
}

// ---- RRangeHistory

void RRangeHistory::Setup(int32_t channels, double rate)
{
    RLevelMeterValue::Setup(channels, rate);
    // A decay to 1/e in a tenth of a second, 4800 samples at 48000. A rate of 0 would divide by
    // zero and gets no decay memory instead.
    const double b = std::fabs(0.1 * rate) < 1e-10 ? 0.0 : std::exp(-10.0 / rate);
    peak.decay = b;
    peak.attack = 1.0 - b;
    peak.holdLength = static_cast<int32_t>(2.0 * rate);
    if (peakRing.position > 0)
    {
        peakRing.Free();
        peakRing.position = 0;
    }
}

void RRangeHistory::Reset()
{
    for (RRecord* record : {&overall, &peak})
    {
        record->maximum = resetValue;
        record->squaredLevel = record->heldPeak = 0.0;
        record->holdCounter = 0;
    }
}

void RRangeHistory::ClearHistory()
{
    RLevelMeterValue::ClearHistory();
    std::fill(peakRing.entries.begin(), peakRing.entries.end(), resetValue);
    peakRing.position = 0;
}

void RRangeHistory::SetHistoryPosition(int32_t position)
{
    RLevelMeterValue::SetHistoryPosition(position);
    peakRing.SetPosition(position);
}

void RRangeHistory::ResizeHistory(int32_t length)
{
    RLevelMeterValue::ResizeHistory(length);
    length = std::max(length, 0);
    if (length == peakRing.GetLength())
        return;
    peakRing.entries.assign(length, resetValue);
    peakRing.position = 0;
}

double RRangeHistory::GetLevel() const
{
    // Reads the overall record alone, unlike the base class, because the range is taken over all
    // channels at once.
    return std::sqrt(LoadLevelField(overall.squaredLevel));
}

double RRangeHistory::GetSecondLevel() const
{
    return std::sqrt(LoadLevelField(peak.squaredLevel));
}

void RRangeHistory::FeedSamples(int32_t, const float* samples, int32_t count)
{
    // A null pointer becomes an empty block, which sets both levels to 0 where the base class
    // would skip the call.
    FeedBlocks(&samples, samples ? count : 0, 1);
}

void RRangeHistory::FeedBlocks(const float* const* channels, int32_t count, int32_t channelCount)
{
    float low = 0.0f, high = 0.0f;
    bool first = true;
    for (int32_t c = 0; channels && c < channelCount; ++c)
    {
        const float* samples = channels[c];
        for (int32_t i = 0; samples && i < count; ++i)
        {
            // The first sample sets both ends. Starting from 0 would stretch a block lying between
            // 0.2 and 0.5 down to 0.
            if (first)
            {
                low = high = samples[i];
                first = false;
            }
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
    }
    FeedRange(low, high, count);
}

void RRangeHistory::FeedRange(double minimum, double maximum, int32_t)
{
    // The first level is the smallest magnitude in the range, the second the largest. From 0.2 to
    // 0.5 gives 0.2 and 0.5; from -0.6 to 0.5 crosses zero and gives 0 and 0.6; from -0.5 to -0.2
    // gives 0.2 and 0.5.
    if (maximum >= 0.0)
        SetLevel(minimum >= 0.0 ? minimum : 0.0);
    else
        SetLevel(-maximum);
    SetSecondLevel(maximum >= 0.0 && maximum > -minimum ? maximum : -minimum);
}

void RRangeHistory::PushHistory()
{
    // Both rings are pushed together, so equal indexes mean the same moment.
    levelRing.Push(static_cast<float>(FromPosition(GetLevel())));
    peakRing.Push(static_cast<float>(FromPosition(GetSecondLevel())));
}

int32_t RRangeHistory::CopyHistory(int32_t which, std::vector<float>& out) const
{
    if (which == 0)
        return RLevelMeterValue::CopyHistory(which, out);
    out = peakRing.entries;
    return peakRing.position;
}

// ---- RRangeMeter

void RRangeMeter::AddToGraphEditor(RMeterLayerHost* editor)
{
    // The layer points into this meter's own vectors, so the meter must stay alive and in place
    // while the layer is used.
    layer.levels = &levels;
    layer.peaks = &peaks;
    layer.twoTraces = true;
    if (editor)
        editor->AddLayer(layer, 1);
}

void RRangeMeter::UpdateFromHistory(RRangeHistory& history, int32_t length)
{
    // Resizing first makes the copied traces as long as the caller asked for.
    history.ResizeHistory(length);
    levelPosition = history.CopyHistory(0, levels);
    peakPosition = history.CopyHistory(1, peaks);
    layer.levelPosition = levelPosition;
    layer.peakPosition = peakPosition;
    ++layer.refreshCount;
}

// ---- RTimeGraphItem

void RTimeGraphItem::CreateWithSource(std::unique_ptr<RLevelMeterValue> newCurve, const RString& sourceName,
                                      const RString& meterName)
{
    auto newSource = std::make_unique<RMeterValueSource>(sourceName);
    auto newMeter = std::make_unique<RMeter>(meterName);
    // The plain pointers are taken before the ownership moves; afterwards newCurve is null.
    newSource->curve = newCurve.get();
    newMeter->levelCurve = newCurve.get();
    curve = std::move(newCurve);
    source = std::move(newSource);
    meter = std::move(newMeter);
    source->ChangeEvent.Connect(this, &RTimeGraphItem::OnSourceChanged);
}

void RTimeGraphItem::SetVisible(bool on)
{
    // Before Create there is no meter and the call does nothing. The default is set along with the
    // value, so StoreDisplay sees the program's choice as the default and not as a user's change.
    if (IsAttached())
        meter->visible = meter->defaultVisible = on;
}

void RTimeGraphItem::SetColour(uint32_t colour)
{
    if (IsAttached())
        meter->colour = meter->defaultColour = colour;
}

void RTimeGraphItem::SetColourStored(bool on)
{
    if (IsAttached())
        meter->colourStored = on;
}

void RTimeGraphItem::SetMeterText(const RString& text)
{
    if (IsAttached())
        meter->caption = text;
}

void RTimeGraphItem::SetMeterSecondText(const RString& text)
{
    if (IsAttached())
        meter->secondText = text;
}

void RTimeGraphItem::SetFlag(bool on)
{
    if (IsAttached())
        meter->flag = on;
}

void RTimeGraphItem::FeedSamples(int32_t channel, const float* samples, int32_t count)
{
    if (IsFeeding())
        curve->FeedSamples(channel, samples, count);
}

void RTimeGraphItem::FeedConstant(int32_t channel, float value, int32_t count)
{
    if (!IsFeeding() || count <= 0)
        return;
    constexpr int32_t kPiece = 64;
    float buffer[kPiece];
    // One buffer serves every piece, so only as much as the longest piece is filled. A count of
    // 150 goes out as 64, 64 and 22.
    std::fill(buffer, buffer + std::min(count, kPiece), value);
    for (int32_t done = 0; done < count;)
    {
        const int32_t piece = std::min(count - done, kPiece);
        curve->FeedSamples(channel, buffer, piece);
        done += piece;
    }
}

// ---- The items

void RLevelMeterItem::Create(const RString& sourceName, const RString& meterName)
{
    CreateWithSource(std::make_unique<RDecibelLevelCurve>(), sourceName, meterName);
}

void RLinearMeterItem::Create(const RString& sourceName, const RString& meterName)
{
    CreateWithSource(std::make_unique<RLinearLevelCurve>(), sourceName, meterName);
}

void RRangeMeterItem::Create(const RString&, const RString& meterName)
{
    std::unique_ptr<RRangeHistory> history = MakeHistory();
    auto rangeMeter = std::make_unique<RRangeMeter>(meterName);
    // A range item gets no source, so the source name goes unused and only the curve and the meter
    // are set.
    rangeMeter->levelCurve = history.get();
    rangeMeter->displayFractions[0] = 0.8;
    rangeMeter->displayFractions[1] = 1.0;
    curve = std::move(history);
    meter = std::move(rangeMeter);
}

// ---- RMeter display

RColor RMeter::GetDisplayColour(const RColor* reference) const
{
    // The colour is packed with alpha in the top byte, then red, green and blue: 0xFF204080 has
    // red 0x20 and alpha 0xFF.
    RColor c = RColor::FromRGB(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 24));
    if (!reference)
        return c;
    const int32_t m = std::max({c.red, c.green, c.blue});
    const int32_t r = std::max({reference->red, reference->green, reference->blue});
    // The brightest component is scaled to this target and the others follow, which keeps the hue.
    // For 200, 100, 50, a reference peaking at 240 gives 240, 120, 60; one peaking at 40 gives
    // 128, 64, 32.
    const int32_t target = r >= 128 ? r : std::min(m, 128);
    // Black has no hue to scale and would divide by zero, so it becomes a grey at the target.
    if (m == 0) {
        c.red = c.green = c.blue = uint8_t(target);
        return c;
    }
    c.red = uint8_t(c.red * target / m);
    c.green = uint8_t(c.green * target / m);
    c.blue = uint8_t(c.blue * target / m);
    return c;
}

void RMeter::SyncLayer(RMeterHistoryLayer& target, bool ownerShown, const RColor* reference) const
{
    // A hidden owner only hides the layer; its other display values stay as last set.
    if (!ownerShown) {
        target.visible = false;
        return;
    }
    target.visible = enabled[0] && visible;
    target.opacity = opacity;
    target.colour = GetDisplayColour(reference);
    target.fillOpacity = fillOpacity;
    target.lineOpacity = lineOpacity;
    target.lineWidth = lineWidth;
    target.dotOpacity = dotSize > 0 ? 1.0f : 0.0f;
    target.dotSize = dotSize;
    target.baseLine = levelCurve ? double(levelCurve->resetValue) : 0.0;
}

void RMeter::StoreDisplay(const RStorer& storer)
{
    static const RAttributeKey kVisible = RAttributeKey::Literal("Visible");
    static const RAttributeKey kAlpha = RAttributeKey::Literal("Alpha");
    static const RAttributeKey kColor = RAttributeKey::Literal("Color");
    RSettingsKeys::StoreSwitch(storer, kVisible, visible, defaultVisible);
    // The opacity is a float but the key is a double, so it passes through a local both ways.
    double alpha = opacity;
    RSettingsKeys::StoreReal(storer, kAlpha, alpha, defaultOpacity);
    opacity = float(alpha);
    if (!colourStored)
        return;
    const auto toColour = [](uint32_t argb) {
        return RColor::FromRGB(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    };
    if (storer.IsStoring()) {
        // The default colour is not written, and the missing key loads as the default below.
        if (colour != defaultColour)
            RSettingsKeys::SaveText(storer, kColor, FormatColorHex(toColour(colour)));
        return;
    }
    const RVariant* text = RSettingsKeys::FindLoaded(storer, kColor);
    colour = text ? ParseHex(text->GetString()).ToARGB() : defaultColour;
}
