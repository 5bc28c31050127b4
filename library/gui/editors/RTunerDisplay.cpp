/*
 * Paints the tuner readings and ties the analysers, their settings and the display together. Audio
 * blocks go to the analysers in FeedAudio; separately, Refresh leads through Actualise to a
 * repaint, and PaintContent then pulls the latest results and picks the disabled, polytuner or
 * single view. One settings object is shared by pointer: BindSettings places it in the display and
 * its analysers, and its switches gate both feeding and painting. The display and RProductTuner
 * can go in either order, so each detaches its pointers from the other when it is destroyed.
 */
#include "gui/editors/RTunerDisplay.h"

#include <algorithm>
#include <cmath>

#include "core/RColor.h"
#include "core/RValueFormatting.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RTunerSettingsPanel.h"
#include "gui/window/RWindowPainter.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr DrawingMode kBlend = DrawingMode::AlphaBlend;
constexpr uint8_t kCentred = 25;  // one line, centred both ways

constexpr RColor kGreen = RColor::FromRGB(63, 127, 75, 255);
constexpr RColor kBlue = RColor::FromRGB(63, 100, 127, 255);
constexpr RColor kRed = RColor::FromRGB(127, 64, 64, 255);

// Under the default rounding mode ties go to the even integer, so 2.5 gives 2 and 3.5 gives 4.
int32_t Nearest(double x)
{
    return static_cast<int32_t>(std::nearbyint(x));
}

// Clamping makes an alpha outside the byte range saturate; the bare cast would wrap 256 to 0.
RColor WithAlpha(RColor c, int32_t alpha)
{
    c.alpha = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
    return c;
}

// Style font kinds.
constexpr int32_t kFontNormal = 0, kFontLarge1 = 4, kFontLarge2 = 5, kFontLarge3 = 6, kFontLarge4 = 7;

}  // namespace

// ---- RTunerDisplay

RTunerDisplay::RTunerDisplay(RControl* parent, const RString& name, RPolyTuner* polyTuner, RTuner* tuner)
    : RControl(parent, name), Tuner(tuner), PolyTuner(polyTuner)
{
    ControlType = 5;
    FontNumber = kFontLarge1;
    MinimalClientSize = {300, 100};
    // Not just a default: this also moves both analysers off whatever settings they used before.
    BindSettings(nullptr);
}

RTunerDisplay::~RTunerDisplay()
{
    // The panel is built on this display and must go first. Left to member destruction it would
    // outlive OwnSettings, which is declared after it and so destroyed before it.
    SettingsWindow.reset();
    // Analysers that outlive the display go back to their own settings; bound settings belong
    // to someone else and stay in use.
    if (Tuner && Tuner->settings == &OwnSettings)
        Tuner->settings = &Tuner->ownSettings;
    if (PolyTuner && PolyTuner->settings == &OwnSettings)
        PolyTuner->settings = &PolyTuner->ownSettings;
}

// Only pointers move here. Values already derived from the old settings, such as the string
// targets and the detector's range, stay until UpdateStringFrequencies and ApplyDetectionSettings
// run again.
void RTunerDisplay::BindSettings(RTunerSettings* settings)
{
    Settings = settings ? settings : &OwnSettings;
    if (Tuner)
        Tuner->settings = Settings;
    if (PolyTuner)
        PolyTuner->settings = Settings;
}

// The choice depends on which analysers exist, not on the view: with both present the tracker's
// switch also blanks the polytuner view.
std::atomic<bool>& RTunerDisplay::ShownSwitch() const
{
    return Tuner ? Settings->TunerEnabled : Settings->PolyTunerEnabled;
}

void RTunerDisplay::Actualise()
{
    if (ShownSwitch().load(kRelaxed))
        Invalidate();
}

int32_t RTunerDisplay::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kLeftPress:
        case kLeftDoubleClick: {
            std::atomic<bool>& on = ShownSwitch();
            on.store(!on.load(kRelaxed), kRelaxed);
            // Invalidated directly, because Actualise does nothing once the switch is off and the
            // disabled text would not appear.
            Invalidate();
            return 1;
        }
        case kRightPress:
            OpenSettingsWindow();
            return 1;
        default:
            return RControl::HandleEvent(event);
    }
}

void RTunerDisplay::OpenSettingsWindow()
{
    if (!SettingsWindow)
        SettingsWindow = std::make_unique<RTunerSettingsPanel>(*this);
    SettingsWindow->Show();
}

// kNoPolyView overrides the rest. Without kAutomaticView, or without a tracker to fall back on,
// the polytuner view stays up even in silence; otherwise it takes five heard strings, and four
// still give the single view.
bool RTunerDisplay::ShowsPolyView() const
{
    if (!PolyTuner || (Options & kNoPolyView))
        return false;
    if (!(Options & kAutomaticView) || !Tuner)
        return true;
    int32_t heard = 0;
    for (int32_t s = 0; s < RTunerSettings::kStringCount; ++s)
        if (Settings->Notes[static_cast<size_t>(s)] >= 0 && PolyTuner->IsDetected(s))
            ++heard;
    return heard > 4;
}

RFont& RTunerDisplay::OwnFont(RFont& font, int32_t pixels, RFont& fallback)
{
    RFontRequest request;
    request.name = RString::Literal("Roboto");
    request.styleFallback = true;
    request.height = -std::max(pixels, 1);
    // A missing font must not stop the painting, so the exception is dropped and the presence of a
    // face decides between font and fallback.
    try {
        font.SetFace(request);
    } catch (const RException&) {
    }
    return font.GetFace() ? font : fallback;
}

void RTunerDisplay::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    const RPoint size = GetPaintSize();
    // Rectangles include their right and bottom edges: a width of 300 runs from 0 to 299, and the
    // views add 1 to get the size back.
    const RRect r{0, 0, size.x - 1, size.y - 1};
    if (!ShownSwitch().load(kRelaxed))
        PaintDisabled(*drawer, r);
    else if (ShowsPolyView())
        PaintPolyView(*drawer, r);
    else
        PaintSingleView(*drawer, r);
}

void RTunerDisplay::PaintDisabled(RDrawer& drawer, const RRect& r)
{
    RFont* font = drawer.GetStyleFont(kFontNormal);
    if (!font)
        return;
    RColor c1;
    drawer.GetStyleColor(c1, 1);
    const RString text = RString::Literal(Tuner && PolyTuner ? "Disabled"
                                          : PolyTuner        ? "PolyTuner Disabled"
                                                             : "Tuner Disabled");
    RRect rect = r;
    // Scales the style colour's own alpha to about 80/256: 255 becomes 80.
    drawer.AlignedTextOut(*font, rect, text, kCentred, WithAlpha(c1, (c1.alpha * 80 + 80) / 256), kBlend);
}

void RTunerDisplay::PaintPolyView(RDrawer& drawer, const RRect& r)
{
    int32_t slots = 0;
    for (int32_t note : Settings->Notes)
        if (note >= 0)
            ++slots;
    // Also guards the divisions by the slot count below.
    if (slots == 0)
        return;
    const bool columns = Options & kColumns;
    const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    RFont* style = drawer.GetStyleFont(-1);
    RFont* font = style;
    if (Options & kOwnFonts) {
        RFont& fallback = style ? *style : PolyFont;
        font = &OwnFont(PolyFont, columns ? w / slots : Nearest(0.8 * (h / slots)), fallback);
        PolyFont.verticalShift = 2;
    }
    if (!font)
        return;
    // Room the name takes along the bar's axis, one and a half font heights in columns and the
    // width of two letters in rows. Bars start half of it away from the lane's centre, so they
    // don't run under the name.
    int32_t label;
    if (columns) {
        const double pixels = font->GetFace() ? std::fabs(font->GetFace()->GetHeight()) : 0.0;
        label = static_cast<int32_t>(std::ceil(pixels * 3)) / 2;
    } else {
        label = font->GetTextWidth(RString::Literal("XX"));
    }
    const int32_t margin = drawer.ScaleX(2, 0, 0);
    RColor c1;
    drawer.GetStyleColor(c1, 1);

    int32_t remaining = columns ? w : h;
    int32_t left = slots;
    int32_t cursor = columns ? r.left : r.bottom + 1;  // rows fill from the bottom
    for (int32_t s = 0; s < RTunerSettings::kStringCount; ++s) {
        const int32_t note = Settings->Notes[static_cast<size_t>(s)];
        if (note < 0)
            continue;
        // Dividing what remains by the lanes left spreads the rounding, so the lanes fill the area
        // exactly: 100 pixels over six lanes give 16, 16, 17, 17, 17 and 17.
        const int32_t share = remaining / left;
        remaining -= share;
        --left;
        RRect lane;
        if (columns) {
            lane = {cursor + margin, r.top, cursor + share - 1 - margin, r.bottom};
            cursor += share;
        } else {
            lane = {r.left, cursor - share + margin, r.right, cursor - 1 - margin};
            cursor -= share;
        }
        const RString name = FormatNoteName(note);
        if (!PolyTuner->IsDetected(s)) {
            RRect text = lane;
            drawer.AlignedTextOut(*font, text, name, kCentred, WithAlpha(c1, (c1.alpha * 30 + 30) / 256),
                                  kBlend);
            continue;
        }
        RColor hsv;
        // The hue follows the slot, not the note, so a string keeps its colour when retuned. The
        // mask wraps negative values: slot 5 gives 20, slot 6 gives -27, which becomes 229.
        HSVToRGB(hsv, static_cast<uint8_t>((255 - 47 * s) & 255), 128, 128);
        hsv.alpha = 255;
        RColor colour;
        drawer.AdjustStyleColor(colour, hsv);
        const double d = PolyTuner->GetDeviation(s);
        // Under one cent no bar is drawn, and the coloured name alone marks the string as in tune.
        if (std::fabs(d) >= 0.01) {
            // The bar is full at a quarter of a semitone. For a column lane from 0 to 99 with
            // label 31, d = 0.1 gives v = 0.4 and t = 34, so the bar runs from 34 up to 20.
            const double v = std::clamp(4.0 * d, -1.0, 1.0);
            RRect bar = lane;
            if (columns) {
                if (v >= 0) {
                    const int32_t t = (lane.top + lane.bottom - label) / 2;
                    bar.bottom = t;
                    bar.top = t - Nearest(v * (t - lane.top + 1));
                } else {
                    const int32_t b = (lane.top + lane.bottom + label) / 2;
                    bar.top = b;
                    bar.bottom = b + Nearest(-v * (lane.bottom - b + 1));
                }
            } else {
                if (v >= 0) {
                    const int32_t e = (lane.left + lane.right + label) / 2;
                    bar.left = e;
                    bar.right = e + Nearest(v * (lane.right - e + 1));
                } else {
                    const int32_t e = (lane.left + lane.right - label) / 2;
                    bar.right = e;
                    bar.left = e - Nearest(-v * (e - lane.left + 1));
                }
            }
            drawer.FillRectangle(bar, colour, kBlend);
        }
        RRect text = lane;
        drawer.AlignedTextOut(*font, text, name, kCentred, colour, kBlend);
    }
}

void RTunerDisplay::PaintSingleView(RDrawer& drawer, const RRect& r)
{
    double frequency = 0, d = 0;
    RString name;
    // While no pitch is known the view stays empty, without even the bar's outline.
    if (!Tuner || !Tuner->GetNote(frequency, d, name))
        return;
    const int32_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    const int32_t w = x1 - x0 + 1, yMid = (y0 + y1) / 2, cx = (x0 + x1) / 2;

    RFont* large;
    RFont* small;
    if (Options & kOwnFonts) {
        RFont* styleLarge = drawer.GetStyleFont(kFontLarge4);
        RFont* styleSmall = drawer.GetStyleFont(kFontLarge3);
        large = &OwnFont(LargeFont, w / 4, styleLarge ? *styleLarge : LargeFont);
        small = &OwnFont(SmallFont, w / 8, styleSmall ? *styleSmall : SmallFont);
    } else {
        const bool smaller = Options & kSmallFonts;
        large = drawer.GetStyleFont(smaller ? kFontLarge2 : kFontLarge4);
        small = drawer.GetStyleFont(smaller ? kFontLarge1 : kFontLarge3);
    }
    if (!large || !small)
        return;

    // Deviation in thousandths of a semitone, used as the alpha of the side panels: 0.1 gives 100,
    // and from 0.255 on it is capped at 255.
    const int32_t k = Nearest(1000.0 * d);
    int32_t bw = drawer.ScaleX(5, 0, 0);
    if (bw < 2)
        bw = 1;

    RRect outline{x0, yMid, x1, y1};
    drawer.Rectangle(outline, RColor::FromRGB(0, 0, 0, 100), kBlend);
    // Half a semitone just reaches the edge. With w = 300 and bw = 5, d = 0.5 gives 145; starting
    // at 149 + 5 the bar ends at 299.
    const int32_t o = Nearest((w - 2 * bw) * d);
    if (o != 0) {
        const int32_t s = o > 0 ? cx + bw : cx - bw;
        // A flat note makes o negative, so the ends are sorted to keep left below right.
        RRect bar{std::min(s, s + o), yMid, std::max(s, s + o), y1};
        const RColor colour = d >= -0.02 && d <= 0.02 ? kGreen : d > 0.02 ? kBlue : kRed;
        drawer.FillRectangle(bar, WithAlpha(colour, 240), kBlend);
    }
    RRect mark{cx - bw + 1, yMid, cx + bw - 1, y1};
    drawer.FillRectangle(mark, RColor::FromRGB(0, 0, 0, 255), kBlend);

    const RColor base = d >= 0 ? kBlue : kRed;
    // The name fades from green to blue or red over an eighth of a semitone. At d = 0.0625, a is
    // 128 and the green component becomes (127 * 127 + 128 * 100) / 256 = 113. Both ends bypass
    // the mix, whose weights add up to 255 but are divided by 256 and would darken them slightly.
    const int32_t a = Nearest(std::min(8.0f * std::fabs(static_cast<float>(d)), 1.0f) * 255.0f);
    RColor note = base;
    if (a == 0) {
        note = kGreen;
    } else if (a < 255) {
        note = RColor::FromRGB(static_cast<uint8_t>(((255 - a) * kGreen.red + a * base.red) / 256),
                               static_cast<uint8_t>(((255 - a) * kGreen.green + a * base.green) / 256),
                               static_cast<uint8_t>(((255 - a) * kGreen.blue + a * base.blue) / 256), 254);
    }

    const int32_t c = Nearest(100.0 * d);
    RString cents = c == 0 ? RString::Literal("ok") : RString::Literal(c > 0 ? "+" : "-");
    if (c != 0)
        cents += RString::FromInteger(std::abs(c));
    RString hertz = RString::FromDouble(frequency, 1);
    hertz += RString::Literal(" Hz");

    RColor c1;
    drawer.GetStyleColor(c1, 1);
    // When the name or the frequency needs about two fifths of the width, the side panels are
    // given up: name and cents share the upper half and the frequency is left out.
    const bool compact = large->GetTextWidth(name) > (2 * w) / 5 || small->GetTextWidth(hertz) >= (2 * w) / 5;
    if (compact) {
        RRect left{x0, y0, cx, yMid}, right{cx, y0, x1, yMid};
        drawer.AlignedTextOut(*large, left, name, kCentred, note, kBlend);
        drawer.AlignedTextOut(*large, right, cents, kCentred, note, kBlend);
        return;
    }
    RRect top{x0, y0, x1, yMid};
    drawer.AlignedTextOut(*large, top, name, kCentred, note, kBlend);
    const int32_t third = w / 3;
    if (c < 0) {
        RRect glow{x0, y0, x0 + third, yMid};
        drawer.FillRectangle(glow, WithAlpha(kRed, std::min(-k, 255)), kBlend);
        RRect text = glow;
        drawer.AlignedTextOut(*small, text, cents, kCentred, c1, kBlend);
    }
    if (c > 0) {
        RRect glow{x1 - third, y0, x1, yMid};
        drawer.FillRectangle(glow, WithAlpha(kBlue, std::min(k, 255)), kBlend);
        RRect text = glow;
        drawer.AlignedTextOut(*small, text, hertz, 9, c1, kBlend);
    }
}

// ---- RProductTuner

RProductTuner::RProductTuner()
{
    // The pointers must be set before the two calls below, which read through them; the analysers'
    // constructors have only seen their own settings.
    Tuner.settings = &Settings;
    PolyTuner.settings = &Settings;
    Tuner.ApplyDetectionSettings();
    PolyTuner.UpdateStringFrequencies();
}

// With the display still alive, its analyser pointers are cleared before BindSettings, which would
// otherwise point the dying analysers at the display's settings. The display then carries on with
// its own settings and no analysers.
RProductTuner::~RProductTuner()
{
    if (Display) {
        Display->DestroyEvent.Disconnect(this);
        Display->Tuner = nullptr;
        Display->PolyTuner = nullptr;
        Display->BindSettings(nullptr);
    }
}

RTunerDisplay& RProductTuner::CreateDisplay(RControl& window, bool polyView)
{
    auto* display = new RTunerDisplay(&window, RString(), &PolyTuner, &Tuner);
    // Needed because the display's constructor has just pointed both analysers at the display's
    // own settings.
    display->BindSettings(&Settings);
    // The default kAutomaticView bit survives, so with polyView the lanes appear only once five
    // strings are heard.
    display->Options =
        static_cast<uint8_t>((display->Options & ~RTunerDisplay::kColumns) | RTunerDisplay::kOwnFonts);
    if (!polyView)
        display->Options |= RTunerDisplay::kNoPolyView;
    display->ControlType = 1;
    display->DestroyEvent.Connect(this, &RProductTuner::OnDisplayDestroyed);
    Display = display;
    return *display;
}

// Runs when the window deletes the display first, so that Refresh and the destructor no longer
// touch it.
void RProductTuner::OnDisplayDestroyed(const RControlPayload&)
{
    Display = nullptr;
}

void RProductTuner::SetSampleRate(double rate)
{
    PolyTuner.UpdateStringFrequencies();
    Tuner.SetSampleRate(rate);
    PolyTuner.SetSampleRate(rate);
}

void RProductTuner::FeedAudio(const float* samples, int32_t count)
{
    if (count <= 0)
        return;
    // The lock is tried last, so a switched-off or unsized tracker never leaves it held, and
    // Unlock is reached only after a successful Lock. When it is taken the block is dropped, since
    // waiting would stall the audio thread.
    if (Settings.TunerEnabled.load(kRelaxed) && Tuner.frameSize > 0 && Tuner.lock.Lock(false)) {
        Tuner.Process(samples, count);
        Tuner.lock.Unlock();
    }
    // Fed whichever view is showing: the automatic view needs its detections to know when to
    // switch over.
    if (Settings.PolyTunerEnabled.load(kRelaxed) && PolyTuner.frameSize > 0)
        PolyTuner.Process(samples, count);
}

void RProductTuner::Refresh()
{
    if (Display && Display->Shows())
        Display->Actualise();
}
