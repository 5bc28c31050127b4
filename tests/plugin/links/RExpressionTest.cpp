/*
 * Parses formula texts into trees and evaluates them against a table of variables. Values are
 * compared with Python's math, syntax errors by their exact messages, and very deep texts must
 * raise an exception instead of exhausting the stack. The last test keeps one tree and changes its
 * variables, which shows that evaluation reads the table anew and allocates nothing.
 */
#include "plugin/links/RExpression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/RException.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

// Parses and evaluates with the variables x = 0.7, y = -0.3 and SR = 48000.
double Evaluate(const char* text)
{
    RExpressionVariables variables;
    variables.AddVariable(RString("x"), 0.7);
    double y = -0.3;
    // A bound variable is read through its pointer, so y must outlive the evaluation; here both
    // end with the function.
    variables.AddBoundVariable(RString("y"), &y);
    variables.AddVariable(RString("SR"), 48000.0);
    return ParseExpression(RString(text), variables)->Evaluate(variables);
}

// Gives the exception's message as a string, or a marker when the text evaluates, so that a table
// can list accepted and rejected texts side by side.
std::string ErrorOf(const char* text)
{
    try
    {
        Evaluate(text);
    }
    catch (const RException& e)
    {
        return e.GetMessageUTF8();
    }
    return "<no error>";
}

}  // namespace

// Each text against the same formula in Python's math (x = 0.7, y = -0.3, SR = 48000), with the
// precedence and associativity written out in the Python column.
TEST(RExpressionTest, OperatorsAndFunctionsAgreeWithPythonMath)
{
    R_REQUIRE_PYTHON("math");
    // Some rules differ from Python's. Unary minus binds tighter than ^, so -2^2 is 4, and ^
    // groups from the left, so 2^3^2 is 64. A divisor nearer zero than 1e-10 is replaced by 1e-10
    // with its sign, so 1/0 is 1e10. Comparisons have a tolerance: 0.1+0.2==0.3 holds, and 1 is
    // not less than 1+1e-11. Spaces vanish even inside numbers, and the unknown name foo counts as
    // 0.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2*-3", "2*-3"},
        {"2--3", "2-(-3)"},
        {"-2^2", "(-2)**2"},
        {"2^3^2", "(2**3)**2"},
        {"2^-x", "2**(-x)"},
        {"1+2*3-4/8", "1+2*3-4/8"},
        {"2*3^2", "2*(3**2)"},
        {"7%3*2", "math.fmod(7,3)*2"},
        {"-7.5%2", "math.fmod(-7.5,2)"},
        {"3%0", "math.fmod(3,1e-10)"},
        {"1/0", "1/1e-10"},
        {"1/-0.00000000001", "1/-1e-10"},
        {"1e+5", "1e5"},
        {"2.5E-3*4", "2.5e-3*4"},
        {"1.5.2", "1.5"},
        {"1 0", "10"},
        {"SIN(PI/2)", "math.sin(math.pi/2)"},
        {"foo+1", "1"},
        {"e^ln2", "math.e**math.log(2)"},
        {"sqrt2*sqrt2", "math.sqrt(2)**2"},
        {"max(x,y)-min(x,y)", "max(x,y)-min(x,y)"},
        {"limit(x,0.2,0.5)", "max(0.2,min(x,0.5))"},
        {"to01(x,0.5,1.5)", "max(0,min((x-0.5)/1.0,1))"},
        {"from01(x,0.2,0.8)", "0.2+x*0.6"},
        {"from01(2,0.2,0.8)", "0.8"},
        {"tom11(x,0,2)", "2*(x/2)-1"},
        {"fromm11(y,10,20)", "10+(0.5*y+0.5)*10"},
        {"sqrt(-4)+sqr(y)+abs(y)", "0+y*y+abs(y)"},
        {"exp(x)+sin(x)+cos(x)+tan(x)", "math.exp(x)+math.sin(x)+math.cos(x)+math.tan(x)"},
        {"sinh(y)+cosh(y)+tanh(y)+inv(x)", "math.sinh(y)+math.cosh(y)+math.tanh(y)+1/x"},
        {"asin(y)+acos(y)+atan(y)", "math.asin(y)+math.acos(y)+math.atan(y)"},
        {"ln(x)+log10(x)+ln(-1)", "math.log(x)+math.log10(x)+math.log(1e-10)"},
        {"log(8,2)", "math.log(8)/math.log(2)"},
        {"sgn(y)+sgn(0)*10+sgn(x)*100", "-1+0+100"},
        {"floor(y)+ceil(y)*10+round(2.5)*100+round(-2.5)*1000", "-1+0+300-2000"},
        {"f01(1000)", "math.log(1000/20)/math.log(1000)"},
        {"f01(5)+f01(1e+6)", "0+1"},
        {"ffrom01(0.5)", "20*1000**0.5"},
        {"ffrom01(2)", "20000"},
        {"todb(0.5)", "20*math.log10(0.5)"},
        {"fromdb(-6)", "10**(-6/20)"},
        {"0.1+0.2==0.3", "1"},
        {"x!=0.7+y<0", "0"},
        {"1<1+0.00000000001", "0"},
        {"1<=1.00000000001+x>=2", "0"},
        {"x>0.5?1:0", "1"},
        {"y>0.5?1:0", "0"},
        {"0?5:0?7:9", "9"},
        {"1?0:1?7:9", "9"},
        {"2?x:y+1", "x"},
        {"x&&0||1^^1", "0"},
        {"!y+!0", "0+1"},
        {"SR/1000+sr", "48+48000"},
        {"-(x+y)*2", "-(x+y)*2"},
        {"max(1,2)-3", "-1"},
        {"(((x)))", "x"},
        {"1)", "1"},
    };
    // All formulas go into one script, so Python starts once; its output has one line per case in
    // table order.
    std::ostringstream script;
    script << "import math\nx=0.7\ny=-0.3\n";
    for (const auto& [text, python] : cases)
        script << "print(repr(float(" << python << ")))\n";
    const RTest::RToolResult result = RTest::RunPython(script.str());
    std::istringstream lines(result.output);
    for (const auto& [text, python] : cases)
    {
        double expected = 0.0;
        // Stops at the first missing value, because later lines would no longer belong to their
        // cases.
        ASSERT_TRUE(lines >> expected) << "python gave no value for " << python << ": " << result.errors;
        // The tolerance is absolute up to a magnitude of 1 and relative above it: 48048 allows
        // about 4.8e-8.
        EXPECT_NEAR(Evaluate(text), expected, 1e-12 * std::max(1.0, std::fabs(expected))) << text;
    }
}

TEST(RExpressionTest, SyntaxErrorsGiveTheirMessages)
{
    // An exponent needs an explicit sign, so 1e5 is rejected here while 1e+5 passes above.
    // Messages quote the text after spaces are removed, as "x +" shows. A closing bracket too many
    // is accepted at the end of the text but raises when more follows.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"1e5", "Invalid floating point number."},
        {"2*1e", "Invalid floating point number."},
        {".5", "Expression '.5' could not be completely parsed."},
        {"max(1,2,3)", "Expression 'max(1,2,3)' could not be completely parsed."},
        {"max(1)", "Expression 'max(1)' is empty."},
        {"x +", "Not enough arguments for '+' in 'x+'."},
        {"sin(1)*", "Not enough arguments for '*' in 'sin(1)*'."},
        {"()", "Expression '()' is empty."},
        {"", "Expression '' is empty."},
        {"1)+2", "Expression '1)+2' terminated before ending."},
        {"sin", "Invalid function in 'sin'."},
        {"sin+1", "Invalid function in 'sin+1'."},
        {"sin1", "<no error>"},  // one identifier, unregistered
        {"my_var", "Expression 'my_var' could not be completely parsed."},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(ErrorOf(text), message) << text;
}

// Texts from states and presets are outside input: nesting and operator chains far beyond any
// real formula raise instead of recursing without a bound.
TEST(RExpressionTest, DeepTextsRaiseInsteadOfRecursing)
{
    // Each text reaches its depth by another route: brackets, repeated signs, a long operator
    // chain and nested calls.
    const std::string nested = std::string(100000, '(') + "1" + std::string(100000, ')');
    const std::string negations = std::string(100000, '-') + "x";
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i)
        chain += "+1";
    // The calls are never closed, yet the depth error must come first, before any complaint about
    // missing arguments or brackets.
    std::string functions;
    for (int i = 0; i < 50000; ++i)
        functions += "sin(";
    for (const std::string& text : {nested, negations, chain, functions})
        EXPECT_NE(ErrorOf(text.c_str()).find("is nested too deeply."), std::string::npos) << text.substr(0, 20);

    // Depth up to the limit still works.
    const std::string deep = std::string(kMaxExpressionDepth - 1, '(') + "2" + std::string(kMaxExpressionDepth - 1, ')');
    // One bracket fewer than the limit, with the number inside, must still parse; a stricter bound
    // would break this line.
    EXPECT_EQ(Evaluate(deep.c_str()), 2.0);
}

TEST(RExpressionTest, VariablesAreReadThroughTheTableWithoutReparsing)
{
    RExpressionVariables variables;
    double p1 = 0.25;
    variables.AddVariable(RString("max"), 5.0);  // a function's name: never readable
    variables.AddBoundVariable(RString("P1"), &p1);
    // The returned reference writes straight into the table. It is used only before the loop below
    // adds enough variables to leave the inline room, which may move the entries.
    RExpressionVariables::REntry& x = variables.AddVariable(RString("x"), 0.0);
    // Names ignore case, so p1 finds P1. rand(0) adds nothing and keeps the result exact.
    std::unique_ptr<RExpressionNode> tree = ParseExpression(RString("x*2+p1+rand(0)"), variables);
    // Find gives 0 for the variable named like a function, although it was added above.
    EXPECT_EQ(variables.Find(RString("MAX")), 0);
    // Both values change after parsing: x through its entry, p1 through the bound pointer. A tree
    // that had copied them would still return the old result.
    x.value = 3.0;
    p1 = 0.5;
    RTest::RAllocationCounter counter;
    double value = 0.0;
    for (int i = 0; i < 100; ++i)
        value = tree->Evaluate(variables);
    EXPECT_EQ(counter.Allocations(), 0);
    // 3 * 2 + 0.5 + 0 = 6.5.
    EXPECT_EQ(value, 6.5);

    // More than 16 variables leave the inline room and keep their names and values.
    for (int i = 0; i < 20; ++i)
        variables.AddVariable(RString(("v" + std::to_string(i)).c_str()), i);
    // 19 - 3 + 0.5 = 16.5, so a value from the inline room, one added after it and the bound
    // pointer all survive the growth.
    EXPECT_EQ(ParseExpression(RString("v19-v3+p1"), variables)->Evaluate(variables), 16.5);
    variables.Clear();
    EXPECT_EQ(variables.GetCount(), 0);
}
