/*
 * Builds the controls of a product editor from their XML elements. FindProductControlType picks a
 * creator by the type text, and the creator makes the control and notes its size, zoom pair and
 * help wish in the request. BindToMultiParameter and PlaceProductControl then work on that
 * request, so they need a creator to have set its control first. Analyzers and tuners go into
 * slots shared through the window's displays, which are replaced under analysisLock and given
 * their sample rate by SetupProductAnalysis.
 */
#include "gui/plugin/product/RProductControlTypes.h"

#include <algorithm>
#include <vector>

#include "core/RBuffer.h"
#include "core/RException.h"
#include "core/RFormatter.h"
#include "gui/controls/RCurveDisplay.h"
#include "gui/controls/RFontTemplate.h"
#include "gui/controls/RImageArrowSelector.h"
#include "gui/controls/RImageKnob.h"
#include "gui/controls/RImageNeedle.h"
#include "gui/controls/RImageOrderControl.h"
#include "gui/controls/RImagePicture.h"
#include "gui/controls/RImageSlider.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/controls/RImageText.h"
#include "gui/controls/RImageUnitsDisplay.h"
#include "gui/controls/RImageXYPad.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RTunerDisplay.h"
#include "gui/plugin/product/RProductWindow.h"
#include "io/RMemoryStream.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RItemListValue.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

// The length test comes first because the range comparison alone would accept a longer text that
// merely begins alike. The empty name therefore matches only an empty type.
bool SameText(const RString& a, const char* b)
{
    const RString other(b);
    return a.GetLength() == other.GetLength() && a.CompareRangeNoCase(0, other, 0, a.GetLength()) == 0;
}

// The texts between the separators (empty ones kept).
std::vector<RString> Split(const RString& text, char16_t separator)
{
    std::vector<RString> parts;
    int32_t start = 0;
    // Runs one step past the last character so that the final part is stored too. "1,,3" gives
    // "1", "" and "3", and an empty text gives one empty part.
    for (int32_t i = 0; i <= text.GetLength(); ++i)
        if (i == text.GetLength() || text[i] == separator) {
            parts.push_back(text.Mid(start, i - start));
            start = i + 1;
        }
    return parts;
}

// "source": required, 1 .. 16.
int32_t ReadSource(RXmlElement& element, const char* error)
{
    // Counted from 1 in the element; the creators subtract one for the slot index.
    const int32_t source = element.GetAttribute(RAttributeKey("source")).GetInt32();
    if (source < 1 || source > RProductDisplays::kSlotCount)
        throw RException(error);
    return source;
}

// A product without analysis slots is an error for an element that asks for one, whereas
// SetupProductAnalysis simply returns in that case.
RProductDisplays& Displays(RProductControlRequest& request)
{
    RProductDisplays* displays = request.window.Source.displays;
    if (!displays)
        throw RException("The editor has no analysis slots.");
    return *displays;
}

// ---- Analysis controls

void CreateAnalyzer(RProductControlRequest& request)
{
    const int32_t source = ReadSource(request.element, "Analyzer has invalid source.");
    auto analyzer = std::make_unique<RProductAnalyzer>();
    RSpectrumAnalyzer& settings = analyzer->Analyzer;
    // Defaults for an element without stored settings. They are written before the stored tree is
    // read, so that the tree can override them.
    settings.Source = 2;
    settings.Alpha = 0.75f;
    settings.DefaultAlpha = 0.75f;
    // Clears 0x02, 0x10 and 0x40, sets 0x04 and 0x20 and keeps the remaining bits: 0x53 becomes
    // 0x25. CreateDisplay clears 0x40 once more after the stored settings are read, so they cannot
    // switch it on.
    settings.Flags = static_cast<uint8_t>((settings.Flags & ~(0x02 | 0x10 | 0x40)) | 0x04 | 0x20);
    const RString stored = request.element.GetValue().GetString();
    // The element's value is itself an XML text, parsed here into a tree of its own. The bytes are
    // declared before the stream that reads them and so outlive it.
    if (!stored.IsEmpty()) {
        RBuffer bytes;
        stored.ToUTF8(bytes, false);
        RMemoryStream stream;
        stream.AttachData(bytes.GetData(), bytes.GetSize());
        RXmlElement tree;
        tree.Load(stream);
        settings.Store(RStorer{0, &tree});
    }
    RGraphEditor& display = analyzer->CreateDisplay(request.window);
    request.control = &display;
    request.width = display.Size.x;
    request.height = display.Size.y;
    RProductDisplays& displays = Displays(request);
    // The display is complete by now, so the lock is held just for the exchange. Assigning also
    // destroys an analyzer that was in the slot before, still under the lock.
    RLockGuard held(displays.analysisLock);
    displays.analyzers[static_cast<size_t>(source - 1)] = std::move(analyzer);
}

// The tuner's slot object: a tuner display with its own pitch tracker and polyphonic detector.
// "notes" replaces the reference notes of slots 0 to 5 in order (further entries are ignored);
// only "polytuner" 0 turns the polytuner view off.
void CreateTuner(RProductControlRequest& request)
{
    const int32_t source = ReadSource(request.element, "Tuner has invalid source.");
    auto tuner = std::make_unique<RProductTuner>();
    RXmlElement& element = request.element;
    if (element.FindAttribute(RAttributeKey("notes"))) {
        std::vector<RString> notes = Split(element.GetAttributeText(RAttributeKey("notes")), u',');
        // "40,45" changes slots 0 and 1 and leaves the others at their defaults. An empty entry is
        // not skipped: it reads as 0.
        for (size_t i = 0; i < notes.size() && i < 6; ++i) {
            // ReadLeadingNumber does not skip blanks, so without this " 45" would read as 0.
            notes[i].Trim();
            tuner->Settings.Notes[i] = ReadLeadingNumber(notes[i]);
        }
        // Has to follow the loop, since the string frequencies depend on the notes just written.
        tuner->PolyTuner.UpdateStringFrequencies();
    }
    const bool polyView = !element.FindAttribute(RAttributeKey("polytuner")) ||
                          RXmlAttributes::ReadInt(element, "polytuner", 1) != 0;
    RTunerDisplay& display = tuner->CreateDisplay(request.window, polyView);
    request.control = &display;
    request.width = display.Size.x;
    request.height = display.Size.y;
    RProductDisplays& displays = Displays(request);
    // As with the analyzer, the tuner is finished before the lock is taken and the slot's former
    // tuner is destroyed under it.
    RLockGuard held(displays.analysisLock);
    displays.tuners[static_cast<size_t>(source - 1)] = std::move(tuner);
}

// ---- Image controls

constexpr int32_t kTitleEnableButton = 17;
// GUIEditorMode values compared by number here, so they must stay in step with the modes of the
// multi-parameter. Both turn a knob's filler round and make a meter fall from the top.
constexpr int32_t kMeterDownHorizontal = 25;
constexpr int32_t kMeterDown = 27;

// Reads the control's template from its element (the product's images are the global ones) and
// takes its own size and zoom pair for the placement.
template <typename Control>
Control* Place(RProductControlRequest& request, Control* control)
{
    // Shared by the creators whose control has a template. The template is loaded before the size
    // is read because it determines that size, which PlaceProductControl takes as the default. The
    // zoom pointer leads into the control itself and is valid only as long as the control.
    request.control = control;
    MakeFrameless(*control);
    control->Position = {request.x, request.y};
    control->LoadTemplate(request.element, nullptr);
    request.width = control->Size.x;
    request.height = control->Size.y;
    request.zoom = &control->scale;
    return control;
}

RNumericValue* ValueOf(RMultiParameter& multi)
{
    return multi.valueParameter.GetValueObject();
}

// Repaints on every value change and reports the edit gestures to the host.
void Attach(RMultiParameter& multi, RControl& control)
{
    multi.valueParameter.AttachControl(&control);
}

// Repaints the control on every value change of the multi-parameter, and nothing else.
void RepaintOnChange(RMultiParameter& multi, RControl& control)
{
    RParameter& value = multi.valueParameter;
    // Two entries of an "enableparams" list may name the same multi-parameter; the test keeps the
    // control from being connected twice.
    if (!control.IsSubscribedTo(value.PendingChangeEvent.Get()))
        value.PendingChangeEvent.Connect(&control, &RControl::ActualiseInvoker<RParameterEvent>);
}

// A multi-parameter that moves in steps of its own (switches, triggers, banks shown as items) is
// dragged a step at a time; the others continuously.
void SetDragSteps(RMultiParameter& multi, RDragValueControl& control)
{
    if (multi.IsContinuous()) {
        control.stepDivisor = 1;
        return;
    }
    const int32_t steps = multi.valueParameter.GetStepCount();
    // Integer division: 5 steps give a divisor of 200 and 500 steps give 2, while 501 steps would
    // give 1 and are dragged like a continuous value. The test for steps above 0 also prevents a
    // division by zero.
    control.stepDivisor = steps > 0 && 1000 / steps >= 2 ? 1000 / steps : 1;
}

// A knob in meter mode only displays, so the mouse passes through it. With "followprevctrl" it is
// linked with the knob before it, each pointing at the other, and gives up its own help text. When
// the previous control is missing or no knob, no link is made and the help stays.
void CreateKnob(RProductControlRequest& request)
{
    RMultiParameter& multi = *request.multi;
    auto* knob = Place(request, new RImageKnob(&request.window, request.target, ValueOf(multi)));
    Attach(multi, *knob);
    SetDragSteps(multi, *knob);
    if (multi.GUIEditorMode == kMeterDownHorizontal || multi.GUIEditorMode == kMeterDown)
        knob->fillerInverted = true;
    if (multi.mode == RMultiParameter::kMeter)
        knob->Set(RControl::MouseTransparent, true);
    request.isKnob = true;
    if (RXmlAttributes::ReadInt(request.element, "followprevctrl", 0) != 0)
        if (auto* previous = dynamic_cast<RImageKnob*>(request.previousKnob)) {
            previous->nextControl = knob;
            knob->previousControl = previous;
            request.takesHelp = false;
        }
}

// A bypass change shows or hides the controls of a "hideonbypass" multi-parameter.
class RBypassWatch : public REventReceiver {
public:
    explicit RBypassWatch(RMultiParameter& multi) : multi(multi) {}
    void OnBypassChanged(const RParameterEvent&) { multi.UpdateControlStates(); }
    RMultiParameter& multi;
};

// A trigger switch presses its multi-parameter.
class RTriggerPress : public REventReceiver {
public:
    explicit RTriggerPress(RMultiParameter& multi) : multi(multi) {}
    void OnPressed(const RControlPayload&) { multi.PressFromEditor(); }
    RMultiParameter& multi;
};

void CreateSwitch(RProductControlRequest& request)
{
    RMultiParameter& multi = *request.multi;
    auto* control = Place(request, new RImageSwitch(&request.window, request.target, ValueOf(multi)));
    // A trigger is not attached to the value parameter, so no value change repaints it. It
    // repaints on the press instead, and the press goes to the multi-parameter through a receiver
    // that the switch owns.
    if (multi.mode == RMultiParameter::kTrigger) {
        control->trigger = true;
        control->Set(RControl::RepaintOnPress, true);
        auto* press = new RTriggerPress(multi);
        control->AttachOwned(RAttachment::MakeTag("TRIG"), press);
        control->onEvent.Connect(press, &RTriggerPress::OnPressed);
    } else {
        Attach(multi, *control);
    }
}

// A choice on a menu selector sets its multi-parameter.
class RMenuChoice : public REventReceiver {
public:
    explicit RMenuChoice(RMultiParameter& multi) : multi(multi) {}
    void OnChanged(const RControlPayload&) { multi.OnItemSelected(); }
    RMultiParameter& multi;
};

void CreateMenuSelector(RProductControlRequest& request)
{
    RMultiParameter& multi = *request.multi;
    // The multi-parameter's menu value: its item list with a selection, made here on first use
    // (an earlier selector's list is shared, and owned by the window that made it).
    RNumericValue* menu = multi.selectorBinding;
    if (!menu) {
        std::unique_ptr<RItemListValue> binding;
        menu = multi.FillItemList(binding);
        // The list must outlive this function, because the selector made next keeps using the
        // pointer.
        request.window.OwnedValues.push_back(std::move(binding));
    }
    auto* selector = Place(request, new RImageArrowSelector(&request.window, request.target, menu));
    // Attached to the parameter although it shows the list, so that a change from outside repaints
    // it as well.
    Attach(multi, *selector);
    auto* choice = new RMenuChoice(multi);
    selector->AttachOwned(RAttachment::MakeTag("MENU"), choice);
    selector->ChangeEvent.Connect(choice, &RMenuChoice::OnChanged);
}

// Linking the slider to a knob's label relies on boundControls, which PlaceProductControl fills
// once a control is made. The label must therefore come before the slider among the elements, or
// it is not found.
void CreateSlider(RProductControlRequest& request)
{
    RMultiParameter& multi = *request.multi;
    auto* slider = Place(request, new RImageSlider(&request.window, request.target, ValueOf(multi)));
    Attach(multi, *slider);
    SetDragSteps(multi, *slider);
    // A slider over a knob of its value (the meters' knobs) is what a press there reaches, being
    // painted above it: the value label that follows that knob shows while the slider drags too.
    for (RControl* bound : multi.boundControls)
        if (auto* label = dynamic_cast<RImageKnob*>(bound); label && label->previousControl)
            label->partnerDrags.push_back(slider);
    if (multi.mode == RMultiParameter::kMeter)
        slider->Set(RControl::MouseTransparent, true);
}

void CreatePicture(RProductControlRequest& request)
{
    auto* picture = Place(request, new RImagePicture(&request.window, request.target));
    // The picture keeps no zoom pair for its placement, so its record in PlacedControls holds a
    // null one.
    request.zoom = nullptr;
    request.takesHelp = false;
    if (request.multi) {
        // A strip of frames shows the frame of the value.
        picture->value = ValueOf(*request.multi);
        Attach(*request.multi, *picture);
    }
}

void CreateNeedle(RProductControlRequest& request)
{
    RMultiParameter& multi = *request.multi;
    Attach(multi, *Place(request, new RImageNeedle(&request.window, request.target, ValueOf(multi))));
}

void CreateUnits(RProductControlRequest& request)
{
    RMultiParameter& multi = *request.multi;
    Attach(multi,
           *Place(request, new RImageUnitsDisplay(&request.window, request.target, &multi.valueParameter)));
}

void CreateText(RProductControlRequest& request)
{
    // Text works with or without a multi-parameter; with one it repaints whenever the value
    // changes.
    auto* text = Place(request, new RImageText(&request.window, request.target));
    request.takesHelp = false;
    if (request.multi)
        Attach(*request.multi, *text);
}

void CreateSetButton(RProductControlRequest& request)
{
    Place(request, new RImageSetButton(&request.window, request.target, &request.multi->valueParameter));
    request.takesHelp = false;
}

// One switch that locks all multi-parameters listed in its target, such as "3,5". When no listed
// entry is a multi-parameter it returns without making a control, so request.control stays as it
// was.
void CreateLock(RProductControlRequest& request)
{
    RProductWindow& window = request.window;
    // Written into the element before Place reads the template from it, which gives the switch its
    // two states whatever the product's file says.
    request.element.SetAttribute(RAttributeKey("count"), [] {
        RVariant two;
        two.SetString(RString("2"));
        return two;
    }());
    std::vector<RString> entries = Split(request.target, u',');
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const RString& e) { return e.IsEmpty(); }),
        entries.end());
    if (entries.empty())
        throw RException("Lock doesn't have any targets.");
    const int32_t count = window.Plugin.multiParameters.GetCount();
    std::vector<RMultiParameter*> targets;
    for (const RString& entry : entries) {
        const int32_t n = ReadLeadingNumber(entry);
        // The numbers count from 1. A number outside the list raises an error, while a valid
        // number whose entry is no multi-parameter is passed over below.
        if (n < 1 || n > count) {
            RFormatter text(RTextRef("Invalid lock multiparameter number {0}."));
            text.AddInteger(n);
            throw RException(text.GetText());
        }
        if (RMultiParameter* multi = AsMultiParameter(window.Plugin.multiParameters[n - 1]))
            targets.push_back(multi);
    }
    if (targets.empty())
        return;
    // All targets share the flag of the first: for "3,5" both point at the lockState of number 3,
    // so one click locks or frees them together.
    bool* flag = &targets.front()->lockState;
    for (RMultiParameter* multi : targets)
        multi->lockFlag = flag;
    // The switch edits the flag through a value the window keeps for as long as it shows it.
    auto value = std::make_unique<RBoolValue>(flag);
    Place(request, new RImageSwitch(&window, request.target, value.get()));
    window.OwnedValues.push_back(std::move(value));
    request.takesHelp = false;
}

// A pad over two multi-parameters, the request's own and the one named by "target2". When the
// second number is valid but its entry is no multi-parameter, the function returns without making
// a control.
void CreateXYPad(RProductControlRequest& request)
{
    const RString second = request.element.GetAttributeText(RAttributeKey("target2"));
    const int32_t k = ReadLeadingNumber(second);
    const int32_t count = request.window.Plugin.multiParameters.GetCount();
    if (k < 1 || k > count) {
        RFormatter text(
            RTextRef("XY pad attached to multiparameter {0} by specifying '{2}' (mp count is {1})."));
        // The message gives the index counted from 0, so a "target2" of 0 is reported as -1 next
        // to the text as written.
        text.AddInteger(k - 1).AddInteger(count).AddString(second);
        throw RException(text.GetText());
    }
    RMultiParameter& first = *request.multi;
    RMultiParameter* other = AsMultiParameter(request.window.Plugin.multiParameters[k - 1]);
    if (!other)
        return;
    auto* pad = new RImageXYPad(&request.window, request.target, ValueOf(first), ValueOf(*other));
    const int32_t banks = first.GetBankCount();
    const bool last = first.GetIndex() == count - 1;
    // Several points appear only when the first multi-parameter is in bank mode with at least
    // three banks, allows it by XYPad4Banks and is not the last in the list. Otherwise the pad
    // keeps the point count it was made with.
    if (first.mode == RMultiParameter::kBanks && banks >= 3 && first.XYPad4Banks && !last) {
        pad->SetPointCount(banks);
        pad->exponent = &first.XYRatioPower;
        // Also bounded by the pad's own count, in case it took fewer points than asked for. Banks
        // without a name are lettered by position, so the third becomes "C".
        for (int32_t i = 0; i < banks && i < pad->GetPointCount(); ++i) {
            RString label = i < first.bankNames.GetCount() ? first.bankNames[i] : RString();
            if (label.IsEmpty())
                label = RString(std::string(1, char('A' + i)).c_str());
            pad->pointLabels[size_t(i)] = RContentRef::MakeText(label, 0);
        }
    }
    Place(request, pad);
    // Attached to both parameters, so that a change of either axis repaints the pad.
    Attach(first, *pad);
    Attach(*other, *pad);
}

// The "enableparams" of an order control of itemCount items: entry i names the multi-parameter
// that switches item i on and off; the order repaints when one of them changes.
void AttachOrderEnables(RProductControlRequest& request, RImageOrderControl& order)
{
    RString list = request.element.GetAttributeText(RAttributeKey("enableparams"));
    if (list.IsEmpty())
        return;
    // Commas and semicolons both separate entries: "1;2,3" names three multi-parameters.
    list.ReplaceAll(u',', RTextRef(";"));
    const std::vector<RString> entries = Split(list, u';');
    // Empty entries count, so a trailing separator as in "1;2;" makes three and raises for an
    // order of two items.
    if (static_cast<int32_t>(entries.size()) != order.GetElementCount())
        throw RException("Order has incorrect number of enableparams.");
    const int32_t count = request.window.Plugin.multiParameters.GetCount();
    for (const RString& entry : entries) {
        const int32_t e = ReadLeadingNumber(entry);
        if (e < 1 || e > count) {
            RFormatter text(RTextRef("Control attached to multiparameter {0} (mp count is {1})."));
            text.AddInteger(e - 1).AddInteger(count);
            throw RException(text.GetText());
        }
        RMultiParameter* enable = AsMultiParameter(request.window.Plugin.multiParameters[e - 1]);
        // A null is added for an entry that is no multi-parameter, because the entries belong to
        // the items by position and leaving one out would shift the rest.
        order.AddLinkedValue(enable ? &enable->valueParameter : nullptr);
        if (enable)
            RepaintOnChange(*enable, order);
    }
}

void CreateOrderControl(RProductControlRequest& request)
{
    RMultiParameter& multi = *request.multi;
    auto* order = Place(request, new RImageOrderControl(&request.window, request.target, ValueOf(multi)));
    Attach(multi, *order);
    AttachOrderEnables(request, *order);
}

// A curve display of the multi-parameter's meter history: the "Meter down" editor modes show the
// second history, falling from the top. "size" is required; the colours are written into the
// history shown.
void CreateMeter(RProductControlRequest& request)
{
    RMultiParameter& multi = *request.multi;
    RXmlElement& element = request.element;
    element.GetAttribute(RAttributeKey("size"));  // the required-attribute error when missing
    const RPoint size = ReadPointAttribute(element, "size", RPoint{0, 0});
    const bool down = multi.GUIEditorMode == kMeterDownHorizontal || multi.GUIEditorMode == kMeterDown;
    // The history belongs to the multi-parameter, not to the display. Two meters over the same
    // history therefore share its colours, and the one created last decides them.
    RMeterHistory& history = multi.meterHistories[down ? 1 : 0];
    const RColor black = RColor::FromRGB(0, 0, 0, 255);
    history.colors[0] = ReadColorAttribute(element, "color1", black);
    history.colors[1] = ReadColorAttribute(element, "color2", black);
    // Made without Place: the display reads no template, and its size comes from the element
    // alone.
    auto* display = new RCurveDisplay(&request.window, request.target, ValueOf(multi), &history);
    display->LineSize = RXmlAttributes::ReadInt(element, "linesize", 0);
    display->Downwards = down;
    display->Position = {request.x, request.y};
    request.control = display;
    request.width = size.x;
    request.height = size.y;
    // The meter is not edited, so it is connected for repainting without the gesture reports that
    // Attach would add.
    RepaintOnChange(multi, *display);
}

// The first row makes a knob of an element without a type. The last field marks the analysis
// controls, for which PlaceProductControl skips "static", "sortindex" and the title button.
const RProductControlType kTypes[] = {
    {"", &CreateKnob, false},
    {"switch", &CreateSwitch, false},
    {"menu", &CreateMenuSelector, false},
    {"slider", &CreateSlider, false},
    {"xypad", &CreateXYPad, false},
    {"order", &CreateOrderControl, false},
    {"image", &CreatePicture, false},
    {"needle", &CreateNeedle, false},
    {"meter", &CreateMeter, false},
    {"units", &CreateUnits, false},
    {"text", &CreateText, false},
    {"set", &CreateSetButton, false},
    {"analyzer", &CreateAnalyzer, true},
    {"tuner", &CreateTuner, true},
    {"lock", &CreateLock, false},
};

}  // namespace

const RProductControlType* FindProductControlType(const RString& type)
{
    for (const RProductControlType& row : kTypes)
        if (SameText(type, row.name))
            return &row;
    // An unknown type has no fallback row; the null has to be handled by the caller.
    return nullptr;
}

void MakeFrameless(RControl& control)
{
    control.ControlType = 1;
}

// Reads an optional minus and the digits that follow, and ignores the rest: "-12 dB" gives -12. A
// text that begins with anything else, a blank or a plus included, gives 0, which the checks for
// numbers from 1 then reject.
int32_t ReadLeadingNumber(const RString& text)
{
    int32_t i = 0;
    const bool negative = text.GetLength() > 0 && text[0] == u'-';
    if (negative)
        i = 1;
    int64_t value = 0;
    // Capping at 2 to the power 40 keeps the next multiplication by ten far inside 64 bits however
    // many digits follow. The cap lies above the 32-bit range, so "99999999999" still ends at
    // 2147483647 after the clamp.
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t(1) << 40);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Here, beside the binding that connects it, so that the analysis and tuner classes of this file
// link without the window and its commands.
void RProductWindow::OnTitleButtonChanged(const RParameterEvent&)
{
    // Updates all multi-parameters rather than searching for the ones in the button's group, then
    // refreshes the editor once at the end.
    for (int32_t i = 0; i < Plugin.multiParameters.GetCount(); ++i)
        if (RMultiParameter* multi = AsMultiParameter(Plugin.multiParameters[i]))
            multi->UpdateControlStates();
    Plugin.RefreshEditor();
}

// Needs both a control and a multi-parameter in the request; neither is checked here.
void BindToMultiParameter(RProductControlRequest& request)
{
    RControl& control = *request.control;
    RMultiParameter& multi = *request.multi;
    RXmlElement& element = request.element;
    // Help is on unless the element sets "ShowHelp" to 0. Creators of pictures, texts, set
    // buttons, locks and following knobs clear takesHelp, and their controls then get neither the
    // text nor a place in the documentation.
    if (RXmlAttributes::ReadInt(element, "ShowHelp", 1) != 0 && request.takesHelp) {
        control.SetHelpText(multi.GetHelpText());
        control.Set(RControl::InDocumentation, multi.GenerateDoc);
    }
    if (RXmlAttributes::ReadInt(element, "hideonbypass", 0) != 0) {
        multi.hideOnBypass = true;
        // The multi-parameter's controls hide while the plug-in is bypassed.
        auto* watch = new RBypassWatch(multi);
        // The control owns its watch. Two controls of one multi-parameter that both carry
        // "hideonbypass" have a watch each, and the second update merely repeats the first.
        control.AttachOwned(RAttachment::MakeTag("BYPH"), watch);
        request.window.Plugin.bypass.PendingChangeEvent.Connect(watch, &RBypassWatch::OnBypassChanged);
    }
}

// The last step for a control, also for one without a multi-parameter. It applies the general
// attributes, fixes position and size and records the control with the window.
void PlaceProductControl(RProductControlRequest& request)
{
    RControl& control = *request.control;
    RXmlElement& element = request.element;
    const RProductControlType* type = FindProductControlType(request.type);
    if (!type || !type->analysis) {
        if (RXmlAttributes::ReadInt(element, "static", 0) != 0)
            control.Set(RControl::MouseTransparent, true);
        // The key is a signed byte, so "sortindex" has to lie between -128 and 127.
        if (element.FindAttribute(RAttributeKey("sortindex")))
            control.SortKey = static_cast<int8_t>(RXmlAttributes::ReadInt(element, "sortindex", 0));
        // A title enable button switches its group's controls on and off.
        if (request.multi && request.multi->GUIEditorMode == kTitleEnableButton) {
            RParameter& value = request.multi->valueParameter;
            RProductWindow& window = request.window;
            // Several controls may show the same title button parameter. The window is connected
            // once, so a change updates the states once and not per control.
            if (!window.IsSubscribedTo(value.PendingChangeEvent.Get()))
                value.PendingChangeEvent.Connect(&window, &RProductWindow::OnTitleButtonChanged);
        }
    }
    int32_t width = request.width, height = request.height;
    // The element's "size" wins over the size the creator reported, which serves as the default.
    const RPoint size = ReadPointAttribute(element, "size", RPoint{request.width, request.height});
    width = size.x;
    height = size.y;
    control.Position = {request.x, request.y};
    control.Size = {width, height};
    if (request.multi) {
        // Registered before the update, so that the new control is among those whose state is set
        // right away.
        request.multi->boundControls.push_back(&control);
        request.multi->UpdateControlStates();
    }
    // The right and bottom edges are inclusive: x 10 with width 20 ends at 29. The record holds
    // the size before zooming beside the pointer to the control's zoom pair.
    request.window.PlacedControls.push_back(
        {&control, request.zoom, request.x, request.y, request.x + width - 1, request.y + height - 1});
}

// Gives each analyzer and tuner the plug-in's internal sample rate and then switches the analysis
// on. It has to run after the controls are created, since a slot filled later has not been given
// the rate.
void SetupProductAnalysis(RProductWindow& window)
{
    RProductDisplays* displays = window.Source.displays;
    if (!displays)
        return;
    RLockGuard held(displays->analysisLock);
    const double rate = window.Plugin.internalSampleRate;
    // Empty slots need no test of their own, because the cast of a null pointer gives null.
    for (std::unique_ptr<RProductAnalyzerDisplay>& slot : displays->analyzers)
        if (auto* analyzer = dynamic_cast<RProductAnalyzer*>(slot.get()))
            analyzer->Analyzer.Setup(rate, true);
    for (std::unique_ptr<RProductTunerDisplay>& slot : displays->tuners)
        if (auto* tuner = dynamic_cast<RProductTuner*>(slot.get()))
            tuner->SetSampleRate(rate);
    // Set last and with release order: a thread that reads true with acquire order also sees the
    // set-up done above.
    displays->enabled.store(true, std::memory_order_release);
}
