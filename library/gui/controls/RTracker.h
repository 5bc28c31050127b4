#pragma once

// RTracker: the slider ("tracker"; with a second value the interval tracker). A click on the
// track sets the value at the pointer and the left button keeps following it; Ctrl or the middle
// button drags finely (four fine steps per pixel upwards, the pointer put back); on an interval
// the right button does the same for the top. The value text sits right of the track when the
// control keeps room for it (valueFlags bit 5).
// Threads: the user-interface thread.

#include "gui/controls/RValueControl.h"

class RTracker : public RValueControl {
public:
    // trackerFlags
    static constexpr uint8_t kFineDrag = 0x01;
    static constexpr uint8_t kPositionDrag = 0x02;

    RTracker(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue,
             RNumericValue* maxValue = nullptr, bool ownsMaxValue = false);

    int32_t GetResizability() override { return 1; }
    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    // Through the style when it paints trackers, else the plain look.
    bool PaintBackground() override;
    void PaintContent() override;
    // The value text in its room.
    void PaintValueOverlay(RDrawer& drawer) override;

    // The track in own coordinates, and the position along it of an x (0 at its start, 1 at its
    // end; not limited).
    RRect GetTrackRect() const;
    double TrackPositionToNormalized(int32_t x) const;
    // Where the value text is shown.
    RRect GetValueTextRect() const;

    uint8_t trackerFlags = 0;
    RPoint dragStart;
    double dragStartNormalized = 0.0;

private:
    bool InText(RPoint point) const;
    void EndDrag();
    void BeginPositionDrag(RPoint point, bool onMaximum, uint8_t keys);
    void BeginFineDrag(RPoint point, uint8_t keys);
    bool TextEntryAllowed() const { return (valueFlags & kOffersTextEntry) != 0; }
    bool dragOnMaximum = false;
};
