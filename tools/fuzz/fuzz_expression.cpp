// The expression evaluator of parameter links and the reverb's brace groups: parse, then
// evaluate with the variables the parse defined.

#include "RFuzzSupport.h"
#include "plugin/links/RExpression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const RString text(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    RunRefusable([&] {
        RExpressionVariables variables;
        auto expression = ParseExpression(text, variables);
        if (expression)
        {
            volatile double value = expression->Evaluate(variables);
            (void)value;
        }
    });
    return 0;
}
