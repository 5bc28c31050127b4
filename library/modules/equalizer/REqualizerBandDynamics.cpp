/*
 * Keeps the detector and dynamics settings of one band: their defaults, the size of the channel
 * link grid, and saving and loading. SetDefaults can work in place, reusing the gain shape's
 * points and a square grid's memory. Store writes into the band's own element under a "Dynamics."
 * prefix and touches the gain shape and the grid cells just when their switches are on. The grid's
 * size is not stored, so ResizeLinkGrid has to set it before a load.
 */
#include "modules/equalizer/REqualizerBandDynamics.h"

#include <algorithm>
#include <cstdio>

#include "io/REqualizerStoreKeys.h"
#include "modules/equalizer/REqualizerNames.h"

namespace {
// Has to equal REqualizerBand::kDefaultWidth. It is repeated because the band's header includes
// this record's header and not the other way round.
constexpr double kBandDefaultWidth = 0.8746168546108438;  // Q 0.7071067811865476

// "LinkGrid" + row + column; once a row or a column reaches 10 the digits alone would let two
// cells share a key ("110" is both 1,10 and 11,0), so such cells put "_" between them. Grids
// below 10 x 10 keep the plain form that stored settings use.
RAttributeKey LinkGridKey(size_t row, size_t column)
{
    // The longest name takes 8 + 20 + 1 + 20 + 1 = 50 bytes, so it fits without being cut.
    char name[64];  // "LinkGrid", two numbers of up to 20 digits, "_" and the end
    // Cell 1,1 becomes "LinkGrid11", cell 1,10 "LinkGrid1_10" and cell 11,0 "LinkGrid11_0". In a
    // larger grid the cells below 10 keep their plain names, so they still match what a small grid
    // stored.
    if (row < 10 && column < 10)
        std::snprintf(name, sizeof(name), "LinkGrid%zu%zu", row, column);
    else
        std::snprintf(name, sizeof(name), "LinkGrid%zu_%zu", row, column);
    return RAttributeKey(name);
}
}  // namespace

REqualizerBandDynamics::REqualizerBandDynamics()
{
    SetDefaults(kBandDefaultWidth);
}

// defaultWidth goes to the two detector filter widths. inPlace asks for a reset that keeps the
// gain shape's points; the grid decides for itself, whatever inPlace says.
void REqualizerBandDynamics::SetDefaults(double defaultWidth, bool inPlace)
{
    Enabled = true;
    Depth = 0.0;
    Attack = 0.0;
    Release = 0.0;
    RMSLength = 0.002;
    PeakHold = 0.002;
    Threshold = 0.0;
    LevelGain = 0.0;
    LinkChannels = 1.0;
    DetectorDelay = 0.0;
    Transient = 0.0;
    LinkGridEnabled = false;
    Mode = kFilteredCompensated;
    Shape = kSquared;
    InputMeasurement = false;
    SideChain = false;
    HighPass = kDetectorHighPassOff;
    HighPassQ = defaultWidth;
    LowPass = kDetectorLowPassOff;
    LowPassQ = defaultWidth;
    BandPassEnabled = false;
    // Bumped ahead of both ways of resetting, so the shape's change count moves whichever one
    // runs.
    GainShape.BumpChangeCount();
    // In-place is a request: if the shape reports that it could not reuse its points, the full
    // reset runs after all.
    if (!inPlace || !GainShape.ResetToLineKeepingPoints(0.0, 1.0))
        GainShape.ResetToLine(0.0, 1.0);
    GainShapeEnabled = false;
    GainShapeShift = 0.0;
    GainShapeScale = 1.0;
    HarmonicsByFundamental = false;
    // A square grid is refilled where it is (nothing allocated or freed on the audio thread).
    const size_t size = LinkGrid.size();
    // Starts false for a grid of fewer than two rows, and one row of another length makes it false
    // for good. A new record's empty grid therefore gets the 2 x 2 grid below, while an 8 x 8 grid
    // stays 8 x 8 and is filled with 1.
    bool square = size >= 2;
    for (const std::vector<float>& row : LinkGrid)
        square = square && row.size() == size;
    if (square) {
        for (std::vector<float>& row : LinkGrid)
            std::fill(row.begin(), row.end(), 1.0f);
    } else {
        LinkGrid.assign(2, std::vector<float>(2, 1.0f));
    }
}

// Cells inside both the old and the new size keep their values and new ones start at 1. Growing
// from 2 to 4 adds two 1s to rows 0 and 1 and makes rows 2 and 3 all 1s; shrinking drops the cells
// outside. Sizes below 2, negative ones included, count as 2. Growing can allocate.
void REqualizerBandDynamics::ResizeLinkGrid(int32_t size)
{
    const size_t n = static_cast<size_t>(size < 2 ? 2 : size);
    LinkGrid.resize(n);
    for (std::vector<float>& row : LinkGrid)
        row.resize(n, 1.0f);
}

void REqualizerBandDynamics::Store(const RStorer& storer, double defaultWidth)
{
    using namespace REqualizerStore;
    // The attribute names are the stored format, so they must not change. The prefix keeps them
    // apart from the band's own keys in the same element, such as "Order" and "Mute".
    static const RAttributeKey kEnabled = RAttributeKey::Literal("Dynamics.Enabled");
    static const RAttributeKey kDepth = RAttributeKey::Literal("Dynamics.Depth");
    static const RAttributeKey kAttack = RAttributeKey::Literal("Dynamics.Attack");
    static const RAttributeKey kRelease = RAttributeKey::Literal("Dynamics.Release");
    static const RAttributeKey kRMSLength = RAttributeKey::Literal("Dynamics.RMSLength");
    static const RAttributeKey kPeakHold = RAttributeKey::Literal("Dynamics.PeakHold");
    static const RAttributeKey kThreshold = RAttributeKey::Literal("Dynamics.Threshold");
    static const RAttributeKey kLevelGain = RAttributeKey::Literal("Dynamics.LevelGain");
    static const RAttributeKey kLinkChannels = RAttributeKey::Literal("Dynamics.LinkChannels");
    static const RAttributeKey kDetectorDelay = RAttributeKey::Literal("Dynamics.DetectorDelay");
    static const RAttributeKey kTransient = RAttributeKey::Literal("Dynamics.Transient");
    static const RAttributeKey kMode = RAttributeKey::Literal("Dynamics.Mode");
    static const RAttributeKey kShape = RAttributeKey::Literal("Dynamics.Shape");
    static const RAttributeKey kInput = RAttributeKey::Literal("Dynamics.InputMeasurement");
    static const RAttributeKey kSideChain = RAttributeKey::Literal("Dynamics.SideChain");
    static const RAttributeKey kBandPass = RAttributeKey::Literal("Dynamics.BandPassEnabled");
    static const RAttributeKey kHighPass = RAttributeKey::Literal("Dynamics.HighPass");
    static const RAttributeKey kHighPassQ = RAttributeKey::Literal("Dynamics.HighPassQ");
    static const RAttributeKey kLowPass = RAttributeKey::Literal("Dynamics.LowPass");
    static const RAttributeKey kLowPassQ = RAttributeKey::Literal("Dynamics.LowPassQ");
    static const RAttributeKey kShapeEnabled = RAttributeKey::Literal("Dynamics.GainShapeEnabled");
    static const RAttributeKey kShapeShift = RAttributeKey::Literal("Dynamics.GainShapeShift");
    static const RAttributeKey kShapeScale = RAttributeKey::Literal("Dynamics.GainShapeScale");
    static const RAttributeKey kGridEnabled = RAttributeKey::Literal("Dynamics.LinkGridEnabled");
    static const RAttributeKey kByFundamental = RAttributeKey::Literal("Dynamics.HarmonicsByFundamental");

    StoreBool(storer, kEnabled, Enabled, true);
    StoreReal(storer, kDepth, Depth, 0.0);
    StoreReal(storer, kAttack, Attack, 0.0);
    StoreReal(storer, kRelease, Release, 0.0);
    StoreReal(storer, kRMSLength, RMSLength, 0.002);
    StoreReal(storer, kPeakHold, PeakHold, 0.002);
    StoreReal(storer, kThreshold, Threshold, 0.0);
    StoreReal(storer, kLevelGain, LevelGain, 0.0);
    StoreReal(storer, kLinkChannels, LinkChannels, 1.0);
    StoreReal(storer, kDetectorDelay, DetectorDelay, 0.0);
    StoreReal(storer, kTransient, Transient, 0.0);
    // A missing mode or shape loads 0, although a new record's shape is "Squared": settings
    // written before the shape existed meant "Linear". An empty or unknown shape is "Squared".
    StoreChoice(storer, kMode, Mode, GetEqualizerDetectorModeKeywords(), 0, 0, 0);
    StoreChoice(storer, kShape, Shape, GetEqualizerDetectorShapeKeywords(), 0, kSquared, kSquared);
    StoreBool(storer, kInput, InputMeasurement, false);
    StoreBool(storer, kSideChain, SideChain, false);
    StoreBool(storer, kBandPass, BandPassEnabled, false);
    StoreReal(storer, kHighPass, HighPass, kDetectorHighPassOff);
    // The two filter widths are stored as they are, not converted to Q as the band's own width is.
    // Their default comes from the caller and should match the one given to SetDefaults.
    StoreReal(storer, kHighPassQ, HighPassQ, defaultWidth);
    StoreReal(storer, kLowPass, LowPass, kDetectorLowPassOff);
    StoreReal(storer, kLowPassQ, LowPassQ, defaultWidth);

    StoreBool(storer, kShapeEnabled, GainShapeEnabled, false);
    // The switch is handled first because on a load its new value decides whether the shape is
    // read. While it is off, shift, scale and points are neither written nor read.
    if (GainShapeEnabled) {
        StoreReal(storer, kShapeShift, GainShapeShift, 0.0);
        StoreReal(storer, kShapeScale, GainShapeScale, 1.0);
        RXmlElement* child = storer.element->GetOrAddSubItem(RTextRef("DynamicGainShape"));
        GainShape.Store(storer.With(child), true);
        // A shape that loads without points, for example because its element was missing, becomes
        // the default line, so an enabled shape is not left empty.
        if (storer.IsLoading() && GainShape.GetPointCount() == 0) {
            GainShape.BumpChangeCount();
            GainShape.ResetToLine(0.0, 1.0);
        }
    }

    StoreBool(storer, kGridEnabled, LinkGridEnabled, false);
    if (LinkGridEnabled) {
        // The loops follow the grid's current size for loading too. With a 2 x 2 grid four keys
        // are read, and stored cells beyond them are ignored.
        for (size_t row = 0; row < LinkGrid.size(); ++row)
            for (size_t column = 0; column < LinkGrid[row].size(); ++column)
                StoreFloat(storer, LinkGridKey(row, column), LinkGrid[row][column], 1.0f);
    }

    StoreBool(storer, kByFundamental, HarmonicsByFundamental, false);
}
