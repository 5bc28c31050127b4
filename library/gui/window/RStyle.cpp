/*
 * Answers as a plain window style: colours are transparent, images are empty, lengths are scaled
 * by one zoom factor, and requests for resources raise an exception. LoadStyle sets the zoom and
 * keeps an owned copy of the configuration's attributes; SaveSettings and MatchesSettings work
 * from that copy, and Scale gets the zoom through GetZoom. The cursor image helpers release their
 * attachments when an image is reset or destroyed.
 */
#include "gui/window/RStyle.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/RException.h"
#include "core/RModule.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RFont.h"
#include "gui/window/RControl.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlElement.h"

RStyleCursorImage::~RStyleCursorImage()
{
    DropAttachments();
}

void RStyleCursorImage::DropAttachments()
{
    for (RAttachment& slot : attachments) {
        if (slot.kind == RAttachment::kOwned && slot.destroy && slot.value)
            slot.destroy(slot.value);
        // The emptied slot lets a second call, as when Reset is followed by the destructor, find
        // nothing left to destroy.
        slot = RAttachment{};
    }
}

void RStyleCursorImage::Reset()
{
    DropAttachments();
    bitmap.reset();
    state = 0;
    cursor = RStyleCursor{};
}

RStyle::~RStyle()
{
    delete configuration;
}

RStyle& RStyle::GetNeutral()
{
    static RStyle neutral;
    return neutral;
}

void RStyle::GetClientRects(const RControl& control, RRect& active, RRect& client) const
{
    const RPoint size = control.GetEffectiveSize();
    // Both corners are inclusive: a control of 100 x 20 gets 0, 0, 99, 19.
    active = RRect{0, 0, size.x - 1, size.y - 1};
    client = active;
}

uint8_t RStyle::GetElementByte(const RControl& control) const
{
    const int32_t type = control.ControlType;
    return type >= 0 && type < kElementCount ? elementBytes[type] : 0;
}

int32_t RStyle::Scale(int32_t units) const
{
    // Ties go to the even number: at zoom 1.5, 3 units (4.5) give 4 pixels and 5 units (7.5) give
    // 8.
    const double z = GetZoom();
    if (std::fabs(z - 1.0) < 0.01)
        return units;
    // A zoom from a damaged description cannot push a length outside the integers.
    const double scaled = std::nearbyint(units * z);
    // False comparison with itself marks a NaN, which clamp would let through to the integer cast.
    if (!(scaled == scaled))
        return units;
    return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

double RStyle::BoundResize(double resize)
{
    // The negated test also catches NaN. So 0.05 becomes 1, 0.3 becomes 0.6 and 5 becomes 3.
    if (!(resize >= 0.1))
        return 1.0;
    return std::clamp(resize, kSmallestResize, kLargestResize);
}

void RStyle::LoadStyle(const RXmlElement& source)
{
    // The copy is made and the zoom read before the old tree is deleted, so the source may be this
    // style's own configuration.
    auto copy = std::make_unique<RXmlElement>(RString("StyleConfiguration"));
    copy->CopyAttributes(source);
    const RAttributeNode* resize = source.FindAttribute("Resize");
    zoom = resize ? resize->GetValue().GetDouble() : 1.0;
    delete configuration;
    configuration = copy.release();
}

void RStyle::SaveSettings(RXmlElement& target) const
{
    if (configuration)
        target.CopyAttributes(*configuration);
}

bool RStyle::MatchesSettings(const RXmlElement& other) const
{
    if (!configuration)
        return other.GetAttributeCount() == 0;
    // With equal counts, finding each of the other's attributes here is enough; their order does
    // not matter.
    if (configuration->GetAttributeCount() != other.GetAttributeCount())
        return false;
    for (const RAttributeNode* node = other.GetAttributes().GetFirst(); node; node = node->GetNext()) {
        const RAttributeNode* mine = configuration->FindAttribute(node->GetKey());
        if (!mine || !(mine->GetValue().GetString() == node->GetValue().GetString()))
            return false;
    }
    return true;
}

void RStyle::LoadResources(RStream&) {}

void RStyle::SetResources(std::unique_ptr<RResourceLibrary>) {}

void RStyle::SaveResources(RStream&) const
{
    // In this base the call raises the exception, which is how saving reports that there is
    // nothing to write.
    GetResources();
}

RResourceLibrary& RStyle::GetResources() const
{
    throw RException("Style resources have not been loaded.");
}

RString RStyle::GetStylesFolder() const
{
    return RModule::GetDataPath_Global(RString("RStyles"));
}

RAlphaMask& RStyle::GetIcon(int32_t)
{
    static RAlphaMask empty;
    return empty;
}

RBitmap& RStyle::GetStandardBitmap(int32_t)
{
    static RBitmap empty;
    return empty;
}

RFont& RStyle::GetFont(int32_t, const RControl*)
{
    static RFont plain;
    return plain;
}

void RStyle::GetColor(RColor& out, int32_t, const RControl*, uint8_t) const
{
    out = RColor{};
}

void RStyle::GetValueButtonColor(RColor& out, const RControl&, uint8_t) const
{
    out = RColor{};
}

void RStyle::GetListValueButtonColor(RColor& out, const RControl&, uint8_t) const
{
    out = RColor{};
}

void RStyle::GetBarMeterColor(RColor& out, const RControl&) const
{
    out = RColor{};
}

RStyle* RStyle::CloneStyle() const
{
    throw RException("Service \"Clone style\" is not implemented.");
}
