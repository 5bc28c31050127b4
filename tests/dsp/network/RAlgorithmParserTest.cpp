#include "dsp/network/RAlgorithmParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/RException.h"
#include "dsp/network/RAlgoContainers.h"
#include "dsp/network/RAlgoLevel.h"

namespace {
// "keyword[child,child]" for a tree; "-" for no tree.
std::string Describe(const RAlgoNode* node)
{
    if (!node)
        return "-";
    std::string text = node->GetKeyword();
    if (const RAlgoChildren* children = node->GetChildren(); children && children->GetCount() > 0) {
        text += "[";
        for (int32_t i = 0; i < children->GetCount(); ++i)
            text += (i ? "," : "") + Describe(&(*children)[i]);
        text += "]";
    }
    return text;
}

std::string Tree(const char* text, int32_t count = 2)
{
    return Describe(RAlgorithmParser::CreateTree(RString(text), count).get());
}

std::string ErrorOf(const char* text, int32_t count = 2)
{
    try {
        RAlgorithmParser::CreateTree(RString(text), count);
    } catch (const RException& e) {
        EXPECT_EQ(e.GetCode(), 0);
        EXPECT_TRUE(e.GetContext().IsEmpty());
        return e.GetMessageUTF8();
    }
    return "no error";
}
}  // namespace

TEST(RAlgorithmParserTest, TextsGiveTheirTrees)
{
    struct Case {
        const char* text;
        int32_t count;
        const char* tree;
    };
    const Case cases[] = {
        // Several top-level elements, or a leading count, get a serial root.
        {"l(4000);4b[a];2b[lc];c", 2,
         "serial[level,bypass[allpass],bypass[allpass],bypass[allpass],bypass[allpass],bypass[levelc],bypass["
         "levelc],"
         "comb]"},
        {"cn[#b[a];#[d;lc;b[l]]]", 2,
         "combn[bypass[allpass],bypass[allpass],serial[delay,levelc,bypass[level]],serial[delay,levelc,"
         "bypass[level]]]"},
        {"4a;cn[#an;d;#a;v;#b[l]", 2,
         "serial[allpass,allpass,allpass,allpass,combn[allpassn,allpassn,delay,allpass,allpass,vibrato,"
         "bypass[level],"
         "bypass[level]]]"},
        {"p[#an[2an[a;l;lc];d]", 1,
         "parallel[allpassn[allpassn[allpass,level,levelc],allpassn[allpass,level,levelc],delay]]"},
        {"s", 2, "serial"},
        {"", 2, "-"},
        {" ;;\t\n; ", 2, "-"},
        {"#a", 0, "serial"},
        {"#a", -3, "serial"},
        {"0zzz;a", 2, "serial[allpass]"},               // a count of 0 looks nothing up
        {";0zzz[a]", 2, "serial[allpass]"},             // the skipped element's list is the next element
        {"]a;d", 2, "serial[allpass,delay]"},           // a leading "]" is skipped
        {"a]d", 2, "serial[allpass]"},                  // a stray "]" ends the top-level list
        {"b(0.25(x));a", 2, "serial[bypass,allpass]"},  // nested parentheses stay in the argument
        {"b(0.5;a", 2, "bypass"},                       // without ")" the rest is the argument
        {"[a;d]", 2, "serial[allpass,delay]"},
        {"SerialTapFB[A;D]STW[LC]", 2, "serial[serialtapfb[allpass,delay],serialtapw[levelc]]"},
        {"xcombnb[a]xni[a;a]stfb", 2, "serial[xcombnb[allpass],xcombni[allpass,allpass],serialtapfb]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tree(c.text, c.count), c.tree);
    }
    // 100 copies are accepted, each its own node.
    auto root = RAlgorithmParser::CreateTree(RString("100b[a]"), 2);
    const RAlgoChildren* children = root->GetChildren();
    ASSERT_EQ(children->GetCount(), 100);
    EXPECT_NE(&(*(*children)[0].GetChildren())[0], &(*(*children)[1].GetChildren())[0]);
}

TEST(RAlgorithmParserTest, CaseAndWhiteSpaceDoNotMatter)
{
    const std::string plain = Tree("st[a(0.5;3);2d(10)];l(6)");
    EXPECT_EQ(Tree(" S T [\tA ( 0.5 ; 3 ) ;\n2 D ( 1 0 ) ] ; L(6) "), plain);
    auto node = RAlgorithmParser::CreateTree(RString("L ( -1 2 )"), 2);
    EXPECT_FLOAT_EQ(static_cast<RAlgoLevel*>(node.get())->GetFactor(),
                    static_cast<float>(std::exp(-12 * 0.11512925464970228)));
}

TEST(RAlgorithmParserTest, EveryFailureHasItsMessage)
{
    struct Case {
        const char* text;
        int32_t count;
        const char* message;
    };
    const Case cases[] = {
        {";2a", 2, "Incorrect algorithm - multiply without parent processor."},
        {";#a", 3, "Incorrect algorithm - multiply without parent processor."},
        {"101a", 2, "Count above 100 cannot be accepted."},
        {"#a", 101, "Count above 100 cannot be accepted."},
        {"99999999999999999999a", 2, "Count above 100 cannot be accepted."},
        {"a;3", 2, "Unexpected end of the algorithm."},
        {"a;)b", 2, "Incorrect algorithm definition at ')b'."},
        {"a;,5", 2, "Incorrect algorithm definition at ',5'."},
        {"a;2;b", 2, "Incorrect algorithm definition at ';b'."},
        {"a;zork(1)", 2, "Unknown processor 'zork'."},
        {"ZorK", 2, "Unknown processor 'ZorK'."},
        {"c[a]", 2, "Could not add 'a', parent doesn't accept subprocessors."},
        {"d;l[[a]]", 2, "Could not add '', parent doesn't accept subprocessors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text, c.count), c.message);
    }
}

TEST(RAlgorithmParserTest, NestingAndSizeAreLimited)
{
    std::string deep;
    for (int i = 0; i < RAlgorithmParser::kMaxDepth; ++i)
        deep += "s[";
    EXPECT_EQ(ErrorOf((deep + "a").c_str()), "no error");
    EXPECT_EQ(ErrorOf((deep + "s[a").c_str()), "Nesting deeper than 32 levels cannot be accepted.");
    EXPECT_EQ(ErrorOf(std::string(100000, '[').c_str()), "Nesting deeper than 32 levels cannot be accepted.");
    EXPECT_EQ(ErrorOf("99[99a]"), "no error");
    EXPECT_EQ(ErrorOf("100[100a]"), "More than 10000 processors cannot be accepted.");
    EXPECT_EQ(ErrorOf("#[#[#[a]]]", 100), "More than 10000 processors cannot be accepted.");
}
