#include <cstdio>

#include "io/RXmlElement.h"

void RXmlElement::StoreFlagArray(const RStorer& storer, bool (&flags)[16], const char* prefix,
                                 int32_t firstNumber, bool defaultValue)
{
    static const RAttributeKey kValue = RAttributeKey::Literal("value");
    RXmlElement& element = *storer.element;
    for (int32_t i = 0; i < 16; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "%s%d", prefix, static_cast<int>(firstNumber + i));
        const RAttributeKey key(name);
        if (storer.IsStoring()) {
            if (flags[i] != defaultValue) {
                RVariant value;
                value.SetBool(flags[i]);
                element.SetAttribute(key, value);
            }
            continue;
        }
        const RVariant* value = nullptr;
        RXmlElement* child = element.FindSubItem(RTextRef(name));
        if (child != nullptr && child->HasAttribute(kValue))
            value = &child->GetCachedAttribute();
        else if (element.HasAttribute(key))
            value = &element.GetCachedAttribute();
        if (value == nullptr) {
            flags[i] = defaultValue;
            continue;
        }
        const RString text = value->GetString();
        flags[i] = text.IsEmpty() || text[0] != u'0';
    }
}
