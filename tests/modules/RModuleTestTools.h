#pragma once

// Shared steps of the module tests: set a real parameter as an edit does (value, applied value,
// change notification with its reset mark), and a module's saved state as RBX bytes.

#include <cstdint>
#include <vector>

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RRealParameter.h"

namespace RModuleTest {

inline void SetReal(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
    parameter.NotifyValueChanged();
}

inline std::vector<uint8_t> SavedBytes(RAudioPlugin& module)
{
    RXmlElement root("State");
    module.StoreLock(RStorer{1, &root});
    RMemoryStream stream;
    root.SaveRBX(stream, false);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

}  // namespace RModuleTest
