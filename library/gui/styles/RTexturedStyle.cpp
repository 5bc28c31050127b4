#include "gui/styles/RTexturedStyle.h"

#include <cmath>

#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"
#include "io/RXmlElement.h"

RTexturedStyle::~RTexturedStyle() = default;

const RStyleDescriptor* RTexturedStyle::GetDescriptor() const
{
    static const RStyleDescriptor descriptor{
        0, 1, RString::Literal("RTexturedStyle"),
        RString::Literal("Universal textured style using XML definition"),
        RString::Literal("Cadmira styles")};
    return &descriptor;
}

RStyle* RTexturedStyle::CloneStyle() const
{
    return new RTexturedStyle();
}

RStyle& RTexturedStyle::GetScaledStyle(RControl& window)
{
    RWin32WindowSystem* service = window.GetService();
    const double scale = service ? service->GetDpiScale(&window) : 1.0;
    // A service that reports nonsense gets the unscaled style rather than a style of zoom NaN.
    if (!std::isfinite(scale) || scale <= 0.0 || std::fabs(scale - 1.0) < 0.01)
        return *this;
    for (const Variant& variant : variants)
        if (variant.scale == scale)
            return *variant.style;
    RXmlElement scaled(RString("StyleConfiguration"));
    SaveSettings(scaled);
    scaled.SetAttribute("Resize", RVariant()).SetDouble(GetZoom() * scale);
    auto style = std::make_unique<RTexturedStyle>();
    style->module = module;
    style->LoadStyle(scaled);
    style->LoadDescription(module);
    variants.push_back({scale, std::move(style)});
    return *variants.back().style;
}
