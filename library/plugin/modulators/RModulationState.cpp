#include "plugin/modulators/RModulationState.h"

#include <cmath>

void RModulationState::Store(const RStorer& storer)
{
    static const RAttributeKey kDepth = RAttributeKey::Literal("Depth");
    RXmlElement* element = storer.element;
    if (storer.IsStoring())
    {
        if (depth != 0.0)
        {
            RVariant value;
            value.SetDouble(depth);
            element->SetAttribute(kDepth, value);
        }
        return;
    }
    double loaded = element->HasAttribute(kDepth) ? element->GetCachedAttribute().GetDouble() : 0.0;
    depth = std::isfinite(loaded) ? loaded : 0.0;
}
