#pragma once

// Shared helpers of the parameter tests: a settings tree written in one stored form and read back,
// a subscriber that counts event deliveries, and a test plug-in.

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RParameter.h"

namespace RParameterTest {

enum class TreeForm { Xml, Rbx };

// Writes the tree in the form and loads it into a new tree, as a state chunk would come back.
inline std::unique_ptr<RXmlElement> RoundTrip(const RXmlElement& tree, TreeForm form)
{
    RMemoryStream stream;
    if (form == TreeForm::Xml)
        tree.SaveXML(stream, false, true);
    else
        tree.SaveRBX(stream, true);
    stream.Seek(0, RStream::kSeekFromStart);
    auto loaded = std::make_unique<RXmlElement>();
    loaded->Load(stream);
    return loaded;
}

inline RStorer StoreInto(RXmlElement& element)
{
    RStorer storer{1, &element};
    StoreParameterMarker(storer);
    return storer;
}

// A load storer that reads the marker the way a parameter list does.
inline RStorer LoadFrom(RXmlElement& element)
{
    RStorer storer{0, &element};
    StoreParameterMarker(storer);
    return storer;
}

inline std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

inline std::string AttributeText(RXmlElement& element, const char* key)
{
    return element.GetAttributeText(RAttributeKey(key), RString::Literal("<absent>")).ToUTF8String();
}

// Counts deliveries of a parameter event.
class REventCounter : public REventReceiver
{
public:
    void OnEvent(const RParameterEvent& payload)
    {
        ++count;
        last = payload.parameter;
    }
    int count = 0;
    RParameter* last = nullptr;
};

// Runs a test body under a decimal-comma locale; number texts must not follow it.
class RDecimalCommaLocale
{
public:
    RDecimalCommaLocale() { active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
    ~RDecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool IsActive() const { return active; }

private:
    bool active = false;
};

}  // namespace RParameterTest
