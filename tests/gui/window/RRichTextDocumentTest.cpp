// Markup parsed into rich-text documents: the element tree, the formatting stacks, paragraphs,
// tables and lists, tag sets, the reader's syntax errors, and the factory the GUI registers.

#include "gui/window/RRichTextDocument.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "core/RException.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/window/RControl.h"
#include "gui/window/RControlContent.h"
#include "io/RXmlElement.h"

namespace {

std::unique_ptr<RRichTextDocument> Parse(const char* markup)
{
    auto document = std::make_unique<RRichTextDocument>();
    document->Parse(RString(markup));
    return document;
}

RRichTextParagraph* AsParagraph(const std::unique_ptr<RRichTextElement>& element)
{
    return dynamic_cast<RRichTextParagraph*>(element.get());
}

// The runs of a paragraph as "text/font" words, an element run as "[img n]/font".
std::string Runs(const RRichTextParagraph& paragraph)
{
    std::string out;
    for (const RRichTextRun& run : paragraph.runs) {
        if (!out.empty())
            out += " | ";
        if (auto* image = dynamic_cast<RRichTextImage*>(run.element.get()))
            out += "[img " + std::to_string(image->number) + "]";
        else
            out += run.text.ToUTF8String();
        out += "/" + std::to_string(run.font);
    }
    return out;
}

// Every paragraph of a group, depth first, one string each.
void CollectParagraphs(const RRichTextGroup& group, std::vector<std::string>& out)
{
    for (const auto& child : group.children) {
        if (auto* p = AsParagraph(child))
            out.push_back(Runs(*p));
        else if (auto* nested = dynamic_cast<RRichTextGroup*>(child.get()))
            CollectParagraphs(*nested, out);
    }
}

std::vector<std::string> Paragraphs(const RRichTextDocument& document)
{
    std::vector<std::string> out;
    CollectParagraphs(document.GetBody(), out);
    return out;
}

std::string Message(const RException& e)
{
    return e.GetMessageUTF8();
}

TEST(RRichTextDocumentTest, DocumentsOfTheElementTree)
{
    // A formatting change on a run without text restyles that run.
    auto bold = Parse("a<b>b</b>c");
    ASSERT_EQ(bold->GetBody().children.size(), 1u);
    EXPECT_EQ(Runs(*AsParagraph(bold->GetBody().children[0])), "a/-1 | b/1 | c/-1");
    EXPECT_EQ(Runs(*AsParagraph(Parse("<b></b>x")->GetBody().children[0])), "x/-1");

    // An inline image is a one-space run, and the following text starts a run of its own.
    auto image = Parse("<img icon=randomize>x");
    const RRichTextParagraph& withImage = *AsParagraph(image->GetBody().children[0]);
    ASSERT_EQ(withImage.runs.size(), 2u);
    EXPECT_EQ(withImage.runs[0].text.ToUTF8String(), " ");
    auto* icon = dynamic_cast<RRichTextImage*>(withImage.runs[0].element.get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->kind, RRichTextImage::kIcon);
    EXPECT_EQ(icon->number, 112);  // "randomize"
    EXPECT_EQ(withImage.runs[1].text.ToUTF8String(), "x");

    // A row of two cells, each holding one paragraph.
    auto table = Parse("<tr><td>a</td><td>b</td></tr>");
    ASSERT_EQ(table->GetBody().children.size(), 1u);
    auto* row = dynamic_cast<RRichTextRow*>(table->GetBody().children[0].get());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->children.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(row->Cell(i).children.size(), 1u);
        EXPECT_EQ(Runs(*AsParagraph(row->Cell(i).children[0])), std::string(1, char('a' + i)) + "/-1");
    }

    // Two list items: two rows of a "bullet2" cell and a content cell.
    auto list = Parse("<li>a</li><li>b</li>");
    ASSERT_EQ(list->GetBody().children.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto* item = dynamic_cast<RRichTextRow*>(list->GetBody().children[i].get());
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->children.size(), 2u);
        EXPECT_TRUE(item->Cell(0).autosize);
        ASSERT_EQ(item->Cell(0).children.size(), 1u);
        auto* bullet = dynamic_cast<RRichTextImage*>(item->Cell(0).children[0].get());
        ASSERT_NE(bullet, nullptr);
        EXPECT_EQ(bullet->number, 90);  // "bullet2"
        EXPECT_EQ(Runs(*AsParagraph(item->Cell(1).children[0])), std::string(1, char('a' + i)) + "/-1");
    }

    // An empty text: nothing, and only the bottom entries.
    auto empty = Parse("");
    EXPECT_TRUE(empty->GetBody().children.empty());
    EXPECT_EQ(empty->GetFontStack(), std::vector<int32_t>{-1});
    EXPECT_EQ(empty->GetColorKindStack(), std::vector<int32_t>{-1});
    EXPECT_EQ(empty->GetColorStack().size(), 1u);
    EXPECT_EQ(empty->GetAlphaStack(), std::vector<uint8_t>{255});
    EXPECT_EQ(empty->GetHighlightCount(), 0);
}

TEST(RRichTextDocumentTest, StacksAndParagraphRules)
{
    struct Case {
        const char* markup;
        std::vector<std::string> paragraphs;
    };
    const Case cases[] = {
        // A font is one stack entry, not a combination; a closing tag pops whatever is on top.
        {"<b>a<i>b</i>c</b>", {"a/1 | b/2 | c/1 | /-1"}},
        {"<b>a</i>b", {"a/1 | b/-1"}},
        {"<b>a</b></b></b>b", {"a/1 | b/-1"}},
        // Tags never closed last to the end.
        {"a<b>b", {"a/-1 | b/1"}},
        // A line break between two paragraphs is a paragraph of its own that stays empty.
        {"<p>a</p>\n<p>b</p>", {"a/-1", "/-1", "b/-1"}},
        // Text between "tr" and the first "td" goes nowhere.
        {"<tr>lost<td>kept</td></tr>", {"kept/-1"}},
        // Spaces at a paragraph's start go, three between two words stay; a self-closing spacer
        // adds two spaces inside a line and nothing at the start.
        {"<p>   a   b", {"a   b/-1"}},
        {"<spacer/>a<spacer/>b", {"a  b/-1"}},
        // Entities: any case, the character after the name is taken, unknown names stay.
        {"&AMP;&ampx&foo;", {"&&&foo;/-1"}},
        // A self-closing image, with or without a blank before "/", is one image.
        {"<img icon=bullet1/>x<img icon=bullet1 />", {"[img 89]/-1 | x/-1 | [img 89]/-1 | /-1"}},
        // Headings: an empty paragraph before and after, in "large1".
        {"a<header1>H</header1>b", {"a/-1", "/-1", "H/4 | /-1", "/-1", "b/-1"}},
        // Text after a rectangle continues the paragraph above it.
        {"a<rectangle>b", {"ab/-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(Paragraphs(*Parse(c.markup)), c.paragraphs);
    }

    // The next parse starts from the bottom entries again.
    RRichTextDocument document;
    document.Parse(RString("<b><cred><alpha value=9><ci>a"));
    EXPECT_EQ(document.GetFontStack().size(), 2u);
    document.SetMarkup(RString("b"));
    EXPECT_EQ(Paragraphs(document), std::vector<std::string>{"b/-1"});
    const RRichTextRun& run = AsParagraph(document.GetBody().children[0])->runs[0];
    EXPECT_EQ(run.colorKind, -1);
    EXPECT_EQ(run.alpha, 255);
    EXPECT_FALSE(run.highlighted);

    // A closing "center" ends the paragraph; the alignment stays for the next one.
    auto centred = Parse("<center>a</center>b<left>c");
    ASSERT_EQ(centred->GetBody().children.size(), 3u);
    EXPECT_EQ(AsParagraph(centred->GetBody().children[0])->flags & 3, 1);
    EXPECT_EQ(AsParagraph(centred->GetBody().children[1])->flags & 3, 1);
    EXPECT_EQ(AsParagraph(centred->GetBody().children[2])->flags & 3, 0);
}

TEST(RRichTextDocumentTest, ColoursAlphaAndHighlight)
{
    auto colours =
        Parse("<c color=FF00FF00>g</c><c color=00FF00>t<cred>r</cred><ci>h<alpha value=120 value=5>a");
    const RRichTextParagraph& p = *AsParagraph(colours->GetBody().children[0]);
    ASSERT_EQ(p.runs.size(), 5u);
    // Eight digits are AARRGGBB: opaque green.
    EXPECT_EQ(p.runs[0].colorKind, 0);
    EXPECT_EQ(p.runs[0].color, RColor::FromRGB(0, 255, 0, 255));
    // Six digits have alpha 00: no colour, the "text" colour shows. A written closing "c"
    // carries no "color", so the green stays pushed below.
    EXPECT_EQ(p.runs[1].colorKind, 0);
    EXPECT_EQ(p.runs[1].color.alpha, 0);
    EXPECT_EQ(colours->GetColorKindStack().size(), 3u);
    EXPECT_EQ(p.runs[2].colorKind, 2);
    EXPECT_TRUE(p.runs[3].highlighted);
    // "alpha" takes its first "value".
    EXPECT_EQ(p.runs[4].alpha, 120);
}

TEST(RRichTextDocumentTest, TagSetsReplayInOrderAndStopAtTheDepthLimit)
{
    // The default sets: "name" is large red text; "shortcut" begins a green paragraph that its
    // closing ends.
    auto help =
        Parse((GetDefaultTagSets().ToUTF8String() + "<name>N</name>x<shortcut>S</shortcut>y").c_str());
    EXPECT_EQ(help->GetTagSets().size(), 10u);
    const std::vector<std::string> expected{"N/4 | x/-1", "S/-1 | /-1", "y/-1"};
    EXPECT_EQ(Paragraphs(*help), expected);
    const RRichTextParagraph& first = *AsParagraph(help->GetBody().children[0]);
    EXPECT_EQ(first.runs[0].colorKind, 2);
    EXPECT_EQ(first.runs[1].colorKind, -1);
    EXPECT_EQ(AsParagraph(help->GetBody().children[1])->runs[0].colorKind, 3);

    // A user set of the same name is replayed after the default one; its "c" pops on closing.
    auto both = Parse((GetDefaultTagSets().ToUTF8String() +
                       "<tagset name=\"name\"><c color=FF0000FF><i></tagset><name>N</name>x")
                          .c_str());
    const RRichTextParagraph& p = *AsParagraph(both->GetBody().children[0]);
    EXPECT_EQ(Runs(p), "N/2 | x/-1");
    EXPECT_EQ(p.runs[0].color, RColor::FromRGB(0, 0, 255, 255));
    EXPECT_EQ(p.runs[1].colorKind, -1);
    EXPECT_EQ(p.runs[1].color.alpha, 0);

    // A set that names itself replays 16 levels deep and then stops; so do two that name each
    // other, and one that names itself twice stays within the parse's replay budget.
    auto self = Parse("<tagset name=\"loop\"><b><loop></tagset><loop>x");
    EXPECT_EQ(self->GetFontStack().size(), 1u + RRichTextDocument::kMaxReplayDepth);
    auto pair = Parse("<tagset name=a><i><b2></tagset><tagset name=b2><a></tagset><a>x");
    EXPECT_EQ(pair->GetFontStack().size(), 1u + RRichTextDocument::kMaxReplayDepth / 2);
    auto twice = Parse("<tagset name=t><b><t><t></tagset><t>x");
    EXPECT_LE(twice->GetFontStack().size(), 1u + RRichTextDocument::kMaxReplayedTags);
    EXPECT_EQ(Paragraphs(*twice).size(), 1u);
}

TEST(RRichTextDocumentTest, StrayTableTagsAreIgnored)
{
    // A closing "li" or "tr" with nothing open changes nothing, and the text around it stays.
    EXPECT_EQ(Paragraphs(*Parse("a</li>b</tr>c")), std::vector<std::string>{"abc/-1"});
    // "tr" and "li" directly inside a row have nowhere to go; the cell after them still works.
    auto nested = Parse("<tr><tr><li><td>x</td></tr>y");
    ASSERT_EQ(nested->GetBody().children.size(), 2u);
    auto* row = dynamic_cast<RRichTextRow*>(nested->GetBody().children[0].get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->children.size(), 1u);
    EXPECT_EQ(Paragraphs(*nested), (std::vector<std::string>{"x/-1", "y/-1"}));
    // Rows nest at most 64 deep: the text of deeper ones goes to the innermost cell.
    std::string deep;
    for (size_t i = 0; i < 10000; ++i)
        deep += i % 2 ? "<li>" : "<tr><td>";
    auto nestedDeep = Parse((deep + "x").c_str());
    int32_t depth = 0;
    for (const RRichTextGroup* group = &nestedDeep->GetBody(); !group->children.empty(); ++depth) {
        const auto* r = dynamic_cast<const RRichTextRow*>(group->children.back().get());
        if (!r)
            break;
        group = &r->Cell(r->children.size() - 1);
    }
    EXPECT_EQ(depth, static_cast<int32_t>(RRichTextDocument::kMaxOpenRows));
    EXPECT_EQ(Paragraphs(*nestedDeep).back(), "x/-1");
    // A row inside a cell, closed: the outer cell is current again.
    auto inner = Parse("<tr><td>a<tr><td>b</td></tr>c</td></tr>");
    EXPECT_EQ(Paragraphs(*inner), (std::vector<std::string>{"a/-1", "b/-1", "c/-1"}));
}

// A copy of nested rows, cells and lists owns its groups: it outlives the document it came from.
TEST(RRichTextDocumentTest, ACloneOfNestedGroupsSurvivesItsSource)
{
    auto source = Parse("<tr><td>a<tr><td>b<li>c</td></tr>d</td><td>e</td></tr>f");
    const std::vector<std::string> expected = Paragraphs(*source);
    ASSERT_EQ(expected.size(), 6u);
    std::unique_ptr<RRichText> copy = source->Clone();
    source.reset();
    auto* copied = dynamic_cast<RRichTextDocument*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Paragraphs(*copied), expected);
}

TEST(RRichTextDocumentTest, AttributesOfElements)
{
    auto document = Parse(
        "<tr padding=4 cellspaces=10 border=2 borderalpha=-1 height=50%>"
        "<td width=MaxStdIconSizeX valign=bottom autosize=256 fillalpha=5A invert=1 fill=80102030>a</td>"
        "<td width=30 valign=nonsense padding=-3>b</td></tr>"
        "<hline size=3 color=RED alpha=300 vspace=2><rectangle bordercolor=FF000000 width=12 align=right>"
        "<indicator value=2,5 min=1 max=3 middle=-1 height=7><img id=AB><img number=77 bitmap=no>");
    const auto& children = document->GetBody().children;
    ASSERT_EQ(children.size(), 5u);
    auto* row = dynamic_cast<RRichTextRow*>(children[0].get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->padding, 4);
    EXPECT_EQ(row->cellspaces, 10);
    EXPECT_EQ(row->border, 2);
    EXPECT_EQ(row->borderAlpha, 0xFF);
    EXPECT_EQ(row->rowHeight.kind, RRichTextSize::kPercent);
    EXPECT_EQ(row->rowHeight.value, 50);
    const RRichTextCell& first = row->Cell(0);
    EXPECT_EQ(first.width.kind, RRichTextSize::kMetric);
    EXPECT_EQ(first.width.value, 18);
    EXPECT_EQ(first.valign, 2);
    EXPECT_FALSE(first.autosize);  // an 8-bit flag: 256 is 0
    EXPECT_EQ(first.fillalpha, 0x5A);
    EXPECT_TRUE(first.invert);
    EXPECT_EQ(first.fill, RColor::FromRGB(0x10, 0x20, 0x30, 0x80));
    const RRichTextCell& second = row->Cell(1);
    EXPECT_EQ(second.width.kind, RRichTextSize::kPixels);
    EXPECT_EQ(second.width.value, 30);
    EXPECT_EQ(second.valign, 1);
    EXPECT_EQ(second.padding, -3);

    auto* line = dynamic_cast<RRichTextHLine*>(children[1].get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->size, 3);
    EXPECT_EQ(line->colour, 2);
    EXPECT_EQ(line->alpha, 300 & 0xFF);
    EXPECT_EQ(line->vspace, 2);
    EXPECT_EQ(line->hspace, 6);
    EXPECT_EQ(line->boxWidth.kind, RRichTextSize::kPercent);
    auto* rectangle = dynamic_cast<RRichTextRectangle*>(children[2].get());
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->borderColor, RColor::FromRGB(0, 0, 0, 255));
    EXPECT_EQ(rectangle->fillColor, RColor::FromRGB(255, 0, 0, 255));
    EXPECT_EQ(rectangle->align, 2);
    auto* indicator = dynamic_cast<RRichTextIndicator*>(children[3].get());
    ASSERT_NE(indicator, nullptr);
    EXPECT_DOUBLE_EQ(indicator->value, 2.5);
    EXPECT_DOUBLE_EQ(indicator->middle, -1.0);
    EXPECT_EQ(indicator->boxHeight.value, 7);

    const RRichTextParagraph& images = *AsParagraph(children[4]);
    auto* byId = dynamic_cast<RRichTextImage*>(images.runs[0].element.get());
    auto* byLast = dynamic_cast<RRichTextImage*>(images.runs[1].element.get());
    ASSERT_TRUE(byId && byLast);
    EXPECT_EQ(byId->kind, RRichTextImage::kTable);
    EXPECT_EQ(byId->number, 'A' | ('B' << 8));
    EXPECT_EQ(byLast->kind, RRichTextImage::kBitmap);  // the last image attribute decides
    EXPECT_EQ(byLast->number, 1);

    const RRichTextSize sizes[] = {ParseRichTextSize(RString("")), ParseRichTextSize(RString("12px")),
                                   ParseRichTextSize(RString("1%5")), ParseRichTextSize(RString("-3")),
                                   ParseRichTextSize(RString("nosuchmetric"))};
    EXPECT_FALSE(sizes[0].IsGiven());
    EXPECT_EQ(sizes[1].kind, RRichTextSize::kPixels);
    EXPECT_EQ(sizes[1].value, 12);
    EXPECT_EQ(sizes[2].kind, RRichTextSize::kPercent);
    EXPECT_EQ(sizes[2].value, 1);
    EXPECT_EQ(sizes[3].kind, RRichTextSize::kMetric);
    EXPECT_EQ(sizes[4].kind, RRichTextSize::kMetric);
    EXPECT_EQ(sizes[4].value, 0);
}

TEST(RRichTextDocumentTest, SyntaxErrorsReachTheCallerAndKeepWhatWasBuilt)
{
    struct Case {
        const char* markup;
        const char* message;
    };
    const Case cases[] = {
        {"a<", "No element name found. ' '"},
        {"a</b c>", "Invalid closing element syntax. 'b'"},
        {"a<img/x>", "Invalid element finishing sequence. ' '"},
        {"a<p =1>", "Special character found where attribute was expected. '='"},
        {"a<p x y=1>", "Invalid character found where attribute was expected. ' '"},
        {"a<p ? y>", "Invalid special element sequence. ' '"},
        {"a<p x=\"1>", "No ending delimiter found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        RRichTextDocument document;
        try {
            document.Parse(RString(c.markup));
            ADD_FAILURE() << "no exception";
        } catch (const RException& e) {
            EXPECT_EQ(e.GetCode(), 256);
            EXPECT_EQ(Message(e), std::string("Invalid file contents. ") + c.message);
        }
        EXPECT_EQ(Paragraphs(document), std::vector<std::string>{"a/-1"});
    }
}

TEST(RRichTextDocumentTest, CopiesAndTheImageTable)
{
    RBitmap bitmap;
    RAlphaMask mask;
    RRichTextDocument document;
    document.SetSingleLine(true);
    document.Parse(RString("<b>a<img id=k>"));
    document.SetImage('k', &bitmap, nullptr);
    // Keys that hash to the same slot are both kept.
    document.SetImage('k' + 64, nullptr, &mask);
    auto copy = document.Clone();
    auto* copied = dynamic_cast<RRichTextDocument*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Paragraphs(*copied), Paragraphs(document));
    EXPECT_FALSE(copied->IsMultiLine());
    EXPECT_TRUE(copied->GetTagSets().empty());
    RBitmap* b = nullptr;
    RAlphaMask* m = nullptr;
    ASSERT_TRUE(copied->FindImage('k', b, m));
    EXPECT_EQ(b, &bitmap);
    ASSERT_TRUE(copied->FindImage('k' + 64, b, m));
    EXPECT_EQ(m, &mask);
    EXPECT_FALSE(copied->FindImage(5, b, m));
    // -1 marks an empty slot: it is never a key.
    copied->SetImage(-1, &bitmap, nullptr);
    EXPECT_FALSE(copied->FindImage(-1, b, m));
    // The copy's runs are its own.
    AsParagraph(copied->GetBody().children[0])->runs[0].text = RString("z");
    EXPECT_EQ(Paragraphs(document)[0].substr(0, 1), "a");
}

TEST(RRichTextDocumentTest, ContentsMakeDocumentsThroughTheRegisteredFactory)
{
    // No test factory: the one the GUI's start-up registered.
    RControlContent content;
    content.textFlags = 0x10;
    content.SetMarkup(RString("<b>Hall</b>"));
    auto* document = dynamic_cast<RRichTextDocument*>(content.GetRichText());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(Paragraphs(*document), std::vector<std::string>{"Hall/1 | /-1"});
    EXPECT_FALSE(content.IsMultiLine(0));

    // F1 help: the page parses the default tag sets and the collected help paragraphs.
    static std::vector<std::string> pages;
    pages.clear();
    GetDialogHooks().information = [](RControl*, RControl* page, const RString&) {
        auto* markup = static_cast<RMarkupText*>(page);
        auto* rich = dynamic_cast<RRichTextDocument*>(markup->Content->GetRichText());
        ASSERT_NE(rich, nullptr);
        for (const std::string& p : Paragraphs(*rich))
            pages.push_back(p);
    };
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl window(&root, RString("Window"));
    RControl* knob = new RControl(&window, RString("Knob"));
    knob->SetHelpText(RString("Turn <control>it</control>."));
    RControl::ShowF1Help(knob);
    GetDialogHooks() = RDialogHooks();
    EXPECT_EQ(pages, (std::vector<std::string>{"Turn /-1 | it/-1 | ./-1"}));
}

}  // namespace
