/*
 * Turns XML text into parser events and an element tree, and writes such a tree back as indented,
 * compact or compressed XML. On reading, a tokenizer fetches decoded lines through a codec,
 * ParseXML cuts them into tags, attributes and text and reports these to a handler, and the tree
 * builder is the handler that fills a root element. The tokenizer's character classes steer that
 * path, so ParseXML sets them before it reads anything, and its end flag tells the parser that the
 * text ran out. On writing, the element walks its children recursively, encodes values and
 * attributes through the entity table and sends the pieces to a buffered output, which has to be
 * finished at the end.
 */
#include "io/RXmlText.h"

#include <optional>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RStringCompare.h"
#include "core/RTextCodec.h"
#include "core/RVariant.h"
#include "io/RStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

namespace {

// The offset at which the search for a break begins, not a limit on line length: a value line runs
// on to the first space at or after it.
constexpr int32_t kWrapColumn = 60;
constexpr int32_t kMaxIndent = 32;

// The ampersand has to stay first. Encode without a lookup table replaces entry by entry over the
// whole text, so a later ampersand entry would escape the ampersands that the earlier replacements
// had just put in. The characters also have to stay below 256, since BuildLookup indexes by one
// byte.
const RXmlEntityTable::Entry kEntities[RXmlEntityTable::kEntryCount] = {
    {u'&', "amp"}, {u'<', "lt"}, {u'>', "gt"}, {u'\'', "apos"}, {u'"', "quot"}, {u'\n', "#10"},
    {u'\r', "#13"}, {u'\t', "#9"}};

// Fills the {0} of the pattern with the argument and puts the common prefix in front. Being
// noreturn, it lets callers use it as the last branch of a choice without leaving a variable
// unassigned.
[[noreturn]] void ThrowInvalidContents(const char* pattern, RTextRef argument)
{
    RFormatter formatter{RTextRef(pattern)};
    formatter.AddString(argument);
    RString message("Invalid file contents. ");
    message.Append(formatter.GetText());
    throw RException(message, kExceptionStreamContent);
}

[[noreturn]] void ThrowInvalidContents(const char* message)
{
    RString text("Invalid file contents. ");
    text.Append(RTextRef(message));
    throw RException(text, kExceptionStreamContent);
}

[[noreturn]] void ThrowNoEndingDelimiter()
{
    ThrowInvalidContents("No ending delimiter found.");
}

// The character as a one-character text, or a space for none (the placeholder of the messages).
RString CharacterText(int32_t c)
{
    const char16_t unit = c > 0 ? static_cast<char16_t>(c) : u' ';
    return RString(&unit, 1);
}

char16_t FoldForEntity(char16_t c)
{
    // Accents go first, so that a letter which loses its accent can still be lowered by the ASCII
    // step below; 'L' (76) becomes 'l' (108).
    c = FoldAccent(c);
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char16_t>(c + 32);
    return c;
}

// The units from..to (exclusive) of a view, as a view.
RTextRef SubText(RTextRef text, int32_t from, int32_t to)
{
    // The view points into the caller's characters without copying them, so it must not outlive
    // the text. The offset has to be applied in units of the real character width, hence the two
    // branches.
    if (text.wide)
        return RTextRef(static_cast<const char16_t*>(text.text) + from, to - from);
    return RTextRef(static_cast<const char*>(text.text) + from, to - from);
}

RString Tabs(int32_t count)
{
    RString tabs;
    for (int32_t i = 0; i < count; ++i)
        tabs.Append(u'\t');
    return tabs;
}

// Passes reads through to the document's stream and remembers an error that the codec's line
// reader would otherwise take for the end of the data, so that stream errors reach the caller.
class RErrorKeepingStream final : public RStream
{
public:
    explicit RErrorKeepingStream(RStream& target) : target(target) {}

    int64_t Read(void* data, int64_t count) override
    {
        try
        {
            return target.Read(data, count);
        }
        catch (const RException& e)
        {
            // The copy is kept because the codec calling this may swallow the exception; FetchLine
            // asks for it once the codec has returned.
            error.emplace(e);
            throw;
        }
    }
    RStream* GetSubStream() override { return &target; }

    void RethrowKeptError()
    {
        if (error)
        {
            // The kept error is cleared before it is thrown, so one failure is reported once and a
            // later call does not raise it again.
            RException e = *error;
            error.reset();
            throw e;
        }
    }

private:
    RStream& target;
    std::optional<RException> error;
};

}  // namespace

// ---- Entities

struct RXmlEntityTable::Lookup
{
    uint8_t flags[256] = {};
    RString texts[256];
};

RXmlEntityTable::RXmlEntityTable() : entries(kEntities), count(kEntryCount) {}

RXmlEntityTable::~RXmlEntityTable()
{
    delete lookup;
}

// Fills a table indexed by character code, with a flag and the finished replacement text, so that
// Encode can work in one pass. A second call changes nothing. The member is set last, after the
// table is complete.
void RXmlEntityTable::BuildLookup()
{
    if (lookup != nullptr)
        return;
    Lookup* table = new Lookup;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t c = static_cast<uint8_t>(entries[i].character);
        table->flags[c] = 1;
        RString text("&");
        text.Append(RTextRef(entries[i].name));
        text.Append(u';');
        table->texts[c] = text;
    }
    lookup = table;
}

RString RXmlEntityTable::Encode(RTextRef text) const
{
    if (lookup == nullptr)
    {
        // Without the table the text is copied and rewritten once per entity, in table order.
        // "a<&" becomes "a<&amp;" and then "a&lt;&amp;".
        RString result(text);
        for (int32_t i = 0; i < count; ++i)
        {
            RString replacement("&");
            replacement.Append(RTextRef(entries[i].name));
            replacement.Append(u';');
            result.ReplaceAll(entries[i].character, replacement);
        }
        return result;
    }
    // Looks for the first character that needs replacing, so that a text without one is returned
    // as a plain copy and the result buffer is not built up piece by piece.
    int32_t first = 0;
    while (first < text.length && !(text[first] < 256 && lookup->flags[text[first]] != 0))
        ++first;
    if (first == text.length)
        return RString(text);
    RString result;
    result.Reserve(text.length + 16);
    // Start of the stretch not yet copied. Unchanged characters are appended as whole runs: for
    // "ab<c" the run "ab" is copied at index 2, then "&lt;", runStart becomes 3, and "c" follows
    // after the loop.
    int32_t runStart = 0;
    for (int32_t i = first; i < text.length; ++i)
    {
        const char16_t c = text[i];
        if (c < 256 && lookup->flags[c] != 0)
        {
            if (i > runStart)
                result.Append(SubText(text, runStart, i));
            result.Append(lookup->texts[c]);
            runStart = i + 1;
        }
    }
    if (runStart < text.length)
        result.Append(SubText(text, runStart, text.length));
    return result;
}

// Makes one pass from left to right and does not look at its own output again. "&amp;lt;"
// therefore gives "&lt;" and not "<": after the ampersand is decoded, the scan goes on at "lt;",
// which is ordinary text.
RString RXmlEntityTable::Decode(RTextRef text) const
{
    int32_t i = 0;
    while (i < text.length && text[i] != u'&')
        ++i;
    if (i == text.length)
        return RString(text);
    RString result;
    result.Reserve(text.length);
    result.Append(SubText(text, 0, i));
    while (i < text.length)
    {
        if (text[i] != u'&')
        {
            int32_t end = i + 1;
            while (end < text.length && text[end] != u'&')
                ++end;
            result.Append(SubText(text, i, end));
            i = end;
            continue;
        }
        int32_t matched = -1;
        int32_t nameLength = 0;
        for (int32_t e = 0; e < count && matched < 0; ++e)
        {
            const char* name = entries[e].name;
            int32_t k = 0;
            for (; name[k] != 0; ++k)
            {
                // The length test comes first, so a reference cut off by the end of the text, such
                // as "&am", ends the comparison instead of reading past the end. Both sides are
                // folded, so "&LT;" matches as well.
                if (i + 1 + k >= text.length ||
                    FoldForEntity(text[i + 1 + k]) !=
                        FoldForEntity(static_cast<unsigned char>(name[k])))
                    break;
            }
            // A numeric reference is whole only with its ';': "&#100;" is not "&#10;" and "0".
            const bool whole = name[0] != '#' || (i + 1 + k < text.length && text[i + 1 + k] == u';');
            if (name[k] == 0 && whole)
            {
                matched = e;
                nameLength = k;
            }
        }
        if (matched < 0)
        {
            // An unmatched ampersand is copied alone and the scan moves on by one, so the
            // characters behind it are treated as normal text.
            result.Append(u'&');
            ++i;
            continue;
        }
        result.Append(entries[matched].character);
        // The '&', the name and the one character after it (the ';').
        i += 1 + nameLength + 1;
    }
    return result;
}

RString EscapeXmlEntities(RTextRef text)
{
    // The lambda runs once, and the language makes other threads wait until it is done. The table
    // is complete before the pointer is available and is only read afterwards.
    static const RXmlEntityTable* table = [] {
        static RXmlEntityTable shared;
        shared.BuildLookup();
        return &shared;
    }();
    return table->Encode(text);
}

// ---- Output

RXmlTextOutput::RXmlTextOutput(RStream& stream, const RTextCodec& textCodec)
    : writer(&stream, 1024), codec(textCodec)
{
}

void RXmlTextOutput::WriteText(const RString& text)
{
    codec.WriteText(writer, text);
}

void RXmlTextOutput::WriteLine(const RString& text)
{
    codec.WriteLine(writer, text);
}

void RXmlTextOutput::Finish()
{
    writer.Detach();
}

// ---- Tokenizer

struct RTextTokenizer::LineSource
{
    LineSource(RStream& stream, const RTextCodec& codec)
        : errors(stream), reader(&errors, 1024), codec(&codec)
    {
    }

    // The order of these members matters: the reader is given the address of the error-keeping
    // stream, so that stream has to be constructed before it and destroyed after it.
    RErrorKeepingStream errors;
    RTextReader reader;
    // A pointer rather than a reference, because SwitchEncoding replaces the codec in the middle
    // of the text.
    const RTextCodec* codec;
};

RTextTokenizer::RTextTokenizer(RStream& stream, const RTextCodec& codec)
    : source(std::make_unique<LineSource>(stream, codec))
{
}

// The text counts as a line already fetched, so started is set at once; otherwise the first Peek
// would ask for a line, find no source and report the end.
RTextTokenizer::RTextTokenizer(RTextRef text) : line(text), started(true)
{
    line.GetWideText();
}

RTextTokenizer::~RTextTokenizer() = default;

// Loads the next line and puts the position at its start. Returns false at the end of the data,
// and at once for an in-memory text, whose single line is then left as it is.
bool RTextTokenizer::FetchLine()
{
    if (!source)
        return false;
    started = true;
    const bool got = source->codec->ReadLine(source->reader, line);
    // Has to come before the result is looked at: after a failed read, the codec may simply report
    // that there are no more lines, which would pass for a normal end.
    source->errors.RethrowKeptError();
    if (!got)
    {
        line.Clear();
        return false;
    }
    line.GetWideText();
    position = 0;
    return true;
}

// The position has three states. Inside the line the character is returned; at its length the
// result is 0 for the line end; beyond it the next line is fetched and the loop looks again. For
// "ab", positions 0 and 1 give the letters, 2 gives 0 and 3 asks for a new line. An empty line
// still yields one 0.
int32_t RTextTokenizer::Peek()
{
    for (;;)
    {
        if (ended)
            return -1;
        if (!started || position > line.GetLength())
        {
            if (!FetchLine())
            {
                // The end is remembered, so further calls return -1 without touching the stream
                // again.
                ended = true;
                position = line.GetLength();
                return -1;
            }
            continue;
        }
        return position < line.GetLength() ? line.CharAt(position) : 0;
    }
}

// Crosses line ends because their code 0 is looked up in the class table like other codes. This
// works only while code 0 has the whitespace class, as ParseXML sets it.
void RTextTokenizer::SkipWhitespace()
{
    for (int32_t c = Peek(); c >= 0 && ClassOf(c) == kWhitespace; c = Peek())
        Advance();
}

void RTextTokenizer::SwitchEncoding(const RString& name)
{
    if (!source)
        return;
    // The current line has been decoded already and stays as it is; the new codec is first used by
    // the next FetchLine.
    source->codec = GetTextCodec(name);
}

RString RTextTokenizer::NextToken()
{
    SkipWhitespace();
    const int32_t c = Peek();
    if (c < 0)
        return RString();
    // The special character is left in place, so a caller that gets one back still has to consume
    // it, for instance with NextSpecial.
    if (ClassOf(c) == kSpecial)
        return CharacterText(c);
    const int32_t length = line.GetLength();
    const int32_t start = position;
    while (position < length && ClassOf(line.CharAt(position)) == kOrdinary)
        ++position;
    RString token = line.Mid(start, position - start);
    // A whitespace character (the line end included) that ends the run is consumed.
    if (position >= length || ClassOf(line.CharAt(position)) == kWhitespace)
        ++position;
    return token;
}

char16_t RTextTokenizer::NextSpecial()
{
    SkipWhitespace();
    const int32_t c = Peek();
    if (c < 0 || ClassOf(c) != kSpecial)
        return 0;
    Advance();
    return static_cast<char16_t>(c);
}

// Whitespace is noted in a flag and written later, when a word or t follows. With t = '<', "a  b
// <" gives "a b " with its last space kept, while the same text ended by the input gives "a b".
// Callers tell the two endings apart with IsEnd.
RString RTextTokenizer::ReadWordsUntil(char16_t t)
{
    RString out;
    bool pendingSpace = false;
    for (;;)
    {
        const int32_t c = Peek();
        if (c < 0)
            return out;  // a run of whitespace at the very end is not kept
        if (c == t)
        {
            Advance();
            if (pendingSpace)
                out.Append(u' ');
            return out;
        }
        if (c <= 32)
        {
            pendingSpace = true;
            Advance();
            continue;
        }
        if (pendingSpace)
        {
            out.Append(u' ');
            pendingSpace = false;
        }
        const int32_t length = line.GetLength();
        const int32_t start = position;
        while (position < length && line.CharAt(position) > 32 && line.CharAt(position) != t)
            ++position;
        out.Append(RTextRef(line.GetText16() + start, position - start));
    }
}

// The exact mode joins lines without a separator, so a quoted value split as "ab" and "cd" over
// two lines reads as "abcd".
RString RTextTokenizer::ReadUntil(char16_t t, bool collapse)
{
    if (Peek() < 0)
        return RString();
    if (collapse)
        return ReadWordsUntil(t);
    RString out;
    for (;;)
    {
        if (Peek() < 0)
            ThrowNoEndingDelimiter();
        const int32_t length = line.GetLength();
        if (position >= length)
        {
            Advance();  // line ends are dropped
            continue;
        }
        const int32_t start = position;
        while (position < length && line.CharAt(position) != t)
            ++position;
        out.Append(RTextRef(line.GetText16() + start, position - start));
        if (position < length)
        {
            ++position;
            return out;
        }
    }
}

// Searches word by word, so t must not contain whitespace and has to lie within one line. For t
// "-->", the text "see x-->" gives "see x". SkipWhitespace goes by class but the word loop by
// code, so codes up to 32 need the whitespace class for the loop to move forward.
RString RTextTokenizer::ReadWordsUntilText(RTextRef t)
{
    RString out;
    for (;;)
    {
        SkipWhitespace();
        if (Peek() < 0)
            ThrowNoEndingDelimiter();
        const int32_t length = line.GetLength();
        const int32_t start = position;
        while (position < length && line.CharAt(position) > 32)
            ++position;
        RString word = line.Mid(start, position - start);
        const int32_t found = t.length > 0 ? word.FindNoCase(t) : 0;
        if (found >= 0)
        {
            if (found > 0)
            {
                if (!out.IsEmpty())
                    out.Append(u' ');
                out.Append(word.Left(found));
            }
            // The word may go on behind t, as in "-->next", so the position is computed from the
            // match and not from the end of the word.
            position = start + found + t.length;
            return out;
        }
        if (!out.IsEmpty())
            out.Append(u' ');
        out.Append(word);
    }
}

RString RTextTokenizer::ReadTextUntil(char16_t t)
{
    RString out;
    for (;;)
    {
        if (Peek() < 0)
            return out;
        const int32_t length = line.GetLength();
        if (position >= length)
        {
            // Stepping past the line end makes the next Peek fetch a line, which is how the code
            // learns whether another one follows.
            Advance();
            // Only a line that follows makes the line end part of the text.
            if (Peek() >= 0)
                out.Append(u'\n');
            continue;
        }
        const int32_t start = position;
        while (position < length && line.CharAt(position) != t)
            ++position;
        out.Append(RTextRef(line.GetText16() + start, position - start));
        if (position < length)
        {
            ++position;
            return out;
        }
    }
}

// Finds candidates by the first character of t and then compares the rest. For t "]]>" and the
// input "]]]>", the try at the first bracket fails at its third character, so that bracket becomes
// text; the try from the second one succeeds and the result is "]".
RString RTextTokenizer::ReadTextUntilText(RTextRef t)
{
    RString out;
    for (;;)
    {
        out.Append(ReadTextUntil(t.length > 0 ? t[0] : u'\0'));
        if (IsEnd())
            ThrowNoEndingDelimiter();
        // The first character matched; the rest must follow on the same line.
        const int32_t resume = position;
        int32_t matched = 1;
        while (matched < t.length && position < line.GetLength() && line.CharAt(position) == t[matched])
        {
            ++position;
            ++matched;
        }
        if (matched == t.length)
            return out;
        // Not the terminator: its first character is text, and the search goes on behind it.
        position = resume;
        out.Append(t[0]);
    }
}

// ---- Parser

bool ParseXML(RXmlParserHandler& handler, RTextTokenizer& tokenizer, RXmlTextMode mode)
{
    const bool verbatim = mode == RXmlTextMode::Verbatim;
    // Codes 0 to 32 are whitespace, which includes the 0 that stands for a line end. '?' stays
    // ordinary, so it becomes part of a name such as "?xml" and forms a token of its own before
    // the closing '>'.
    for (int32_t c = 0; c < 256; ++c)
        tokenizer.SetClass(c, c <= 32 ? RTextTokenizer::kWhitespace : RTextTokenizer::kOrdinary);
    for (char16_t c : {u'!', u'/', u'<', u'=', u'>', u'"'})
        tokenizer.SetClass(c, RTextTokenizer::kSpecial);

    const RXmlEntityTable entities;
    static const RAttributeKey kEncoding = RAttributeKey::Literal("encoding");
    bool sawOpen = false;
    for (;;)
    {
        // Entities are decoded after the text has been cut at '<', so a decoded "&lt;" is text and
        // cannot open a tag. In collapse mode, blanks between two tags arrive here as a single
        // space and are reported too; the tree builder discards them.
        const RString text =
            entities.Decode(verbatim ? tokenizer.ReadTextUntil(u'<') : tokenizer.ReadWordsUntil(u'<'));
        if (!text.IsEmpty())
        {
            if (handler.OnText(text) || tokenizer.IsEnd())
                break;
        }
        else if (tokenizer.IsEnd())
        {
            // No text and no further '<': the input is used up. Empty text alone is normal, for
            // example between "<a>" and a "<b>" right behind it.
            break;
        }
        sawOpen = true;

        const char16_t c = tokenizer.NextSpecial();
        if (c == u'/')
        {
            const RString name = tokenizer.NextToken();
            if (tokenizer.NextSpecial() != u'>')
                ThrowInvalidContents("Invalid closing element syntax. '{0}'", name);
            RAttributeList none;
            if (handler.OnElement(name, none, true))
                return true;
            continue;
        }
        if (c == u'!')
        {
            tokenizer.SkipWhitespace();
            const int32_t kind = tokenizer.Peek();
            if (kind >= 0)
                tokenizer.Advance();
            if (kind == u'[')
            {
                const RString keyword = tokenizer.ReadWordsUntil(u'[');
                // The body is passed on without entity decoding, so "&lt;" inside such a section
                // stays four characters. Sections with another keyword are read to their end in
                // the same way and then dropped.
                RString body = verbatim ? tokenizer.ReadTextUntilText(RTextRef("]]>"))
                                        : tokenizer.ReadWordsUntilText(RTextRef("]]>"));
                if (CompareFolded(RTextRef(keyword), RTextRef("CDATA")) == 0)
                {
                    body.Trim();
                    if (!body.IsEmpty() && handler.OnText(body))
                        return true;
                }
            }
            else if (kind == u'-')
            {
                // One '-' has been consumed, so for "<!-- x -->" the search starts at "- x -->".
                // The text is thrown away; the call is made to move the position behind the
                // comment, so tags inside it are not reported.
                tokenizer.ReadWordsUntilText(RTextRef("-->"));
            }
            else
            {
                // Used for declarations such as a document type. It stops at the first '>', and
                // since this mode ends quietly with the input, an unfinished declaration does not
                // raise.
                tokenizer.ReadUntil(u'>', true);
            }
            continue;
        }
        if (c != 0)
            continue;  // any other special character after '<' is dropped

        // A start tag.
        const RString name = tokenizer.NextToken();
        // NextSpecial has skipped whitespace and found no special character, so an empty name
        // means that the input ended behind the '<'.
        if (name.IsEmpty())
            ThrowInvalidContents("No element name found. '{0}'", RTextRef(" "));
        RAttributeList attributes;
        bool question = false;
        int32_t ender = 0;
        for (;;)
        {
            tokenizer.SkipWhitespace();
            int32_t next = tokenizer.Peek();
            if (next >= 0 && tokenizer.ClassOf(next) == RTextTokenizer::kSpecial)
            {
                tokenizer.Advance();
                ender = next;
                break;
            }
            // At the end of the input this name is empty and the check for '=' below raises, which
            // keeps an unfinished tag from looping forever.
            const RString attributeName = tokenizer.NextToken();
            if (attributeName == RString("?"))
            {
                const char16_t close = tokenizer.NextSpecial();
                if (close != u'>')
                    ThrowInvalidContents("Invalid special element sequence. '{0}'",
                                         CharacterText(close));
                question = true;
                break;
            }
            tokenizer.SkipWhitespace();
            next = tokenizer.Peek();
            if (next != u'=')
            {
                const bool special = next >= 0 && tokenizer.ClassOf(next) == RTextTokenizer::kSpecial;
                ThrowInvalidContents("Invalid character found where attribute was expected. '{0}'",
                                     CharacterText(special ? next : 0));
            }
            tokenizer.Advance();
            tokenizer.SkipWhitespace();
            next = tokenizer.Peek();
            RString value;
            if (next == u'"')
            {
                tokenizer.Advance();
                value = tokenizer.ReadUntil(u'"', false);
            }
            else
            {
                if (next >= 0 && tokenizer.ClassOf(next) == RTextTokenizer::kSpecial)
                    tokenizer.Advance();
                // An unquoted value is one token and ends at whitespace or at a special character:
                // in "<a b=1/>" the value is "1" and the '/' is left to end the tag.
                value = tokenizer.NextToken();
            }
            // Until Append takes it, the node belongs to this block, so it has to be deleted here
            // if setting the key or the value throws.
            RAttributeNode* node = new RAttributeNode;
            try
            {
                node->GetKey().Set(attributeName);
                // Decoding after the closing quote was found lets a value contain "&quot;" without
                // being cut short.
                node->GetValue().SetText(entities.Decode(value));
            }
            catch (...)
            {
                delete node;
                throw;
            }
            attributes.Append(node);
        }

        enum class Ending
        {
            Open,
            Empty,
            Question
        };
        Ending ending;
        if (question)
        {
            ending = Ending::Question;
        }
        else if (ender == u'>')
        {
            ending = Ending::Open;
        }
        else if (ender == u'/')
        {
            const char16_t close = tokenizer.NextSpecial();
            if (close != u'>')
                ThrowInvalidContents("Invalid element finishing sequence. '{0}'",
                                     CharacterText(close));
            ending = Ending::Empty;
        }
        else
        {
            ThrowInvalidContents("Special character found where attribute was expected. '{0}'",
                                 CharacterText(ender));
        }

        if (name.CharAt(0) == u'?')
        {
            // A processing instruction such as the XML declaration: no events, but its encoding
            // applies to every following line.
            if (RAttributeNode* encoding = attributes.Find(kEncoding))
                tokenizer.SwitchEncoding(encoding->GetValue().GetString());
            continue;
        }
        switch (ending)
        {
        case Ending::Open:
            if (handler.OnElement(name, attributes, false))
                return true;
            break;
        case Ending::Empty:
            // The start and the end are reported with the same list. A handler that took the nodes
            // at the start, as the tree builder does, finds them gone at the end.
            if (handler.OnElement(name, attributes, false) ||
                handler.OnElement(name, attributes, true))
                return true;
            break;
        case Ending::Question:
            if (handler.OnElement(name, attributes, true))
                return true;
            break;
        }
    }
    // Reached when the input ran out or the handler stopped at a text. An element may still be
    // open, so callers that need a complete tree have to check that themselves.
    return sawOpen;
}

// ---- Tree building

bool RXmlTreeBuilder::OnElement(const RString& name, RAttributeList& attributes, bool closing)
{
    if (!closing)
    {
        if (current == nullptr)
        {
            if (sawRoot)
                ThrowInvalidContents("Invalid closing element name.");
            root.SetName(name);
            current = &root;
            sawRoot = true;
        }
        else
        {
            // The depth counts levels below the root, which itself is 0, so 1024 nested levels are
            // accepted under it and the next one raises. This bounds the recursion of code that
            // walks the tree, such as the writers here.
            if (depth >= kMaxDepth)
                ThrowInvalidContents("Elements are nested too deeply.");
            current = new RXmlElement(name, current);
            ++depth;
        }
        // The nodes are moved, not copied, so the parser's list is left without them.
        attributes.MoveAllTo(current->GetAttributes());
        return false;
    }
    if (current == nullptr || CompareFolded(RTextRef(name), RTextRef(current->GetName())) != 0)
        ThrowInvalidContents("Invalid closing element name.");
    if (current == &root)
    {
        // The root may itself hang below another element; reading never climbs out of it.
        current = nullptr;
        // Stops the parser at the end of the root, so whatever follows it in the stream is not
        // parsed.
        return true;
    }
    current = current->GetParent();
    --depth;
    return false;
}

// Collects the text pieces of an element into one value, trimmed and joined by a space:
// "<a>x<b/>y</a>" gives a the value "x y", and the place of b between them is not kept.
bool RXmlTreeBuilder::OnText(const RString& text)
{
    RString trimmed(text);
    trimmed.Trim();
    if (trimmed.IsEmpty())
        return false;
    if (current == nullptr)
    {
        RFormatter formatter{RTextRef("Text outside of any element. '{0}'")};
        formatter.AddString(trimmed.Left(32));
        throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
    }
    RVariant& value = current->GetValue();
    if (!value.IsEmpty())
        value.AppendText(RString(" "));
    value.AppendText(trimmed);
    return false;
}

// ---- RXmlElement: XML

void RXmlElement::ReadXML(RStream& stream)
{
    // The old content goes before anything is read, so a failed read leaves the element empty or
    // partly filled, not as it was before.
    Clear();
    const RTextCodec& codec = GetUTF8Codec();
    // The tokenizer does not read the codec's header, so it has to be taken from the stream before
    // the first line is fetched.
    codec.ReadHeader(stream);
    RTextTokenizer tokenizer(stream, codec);
    RXmlTreeBuilder builder(*this);
    if (!ParseXML(builder, tokenizer))
        throw RException("Error parsing a XML file.");
    // Text that has a '<' but no start tag, such as a lone declaration or comment, passes the
    // parser and is caught here.
    if (!builder.HasRoot())
        throw RException("The XML does not contain any elements.");
    if (builder.IsOpen())
        ThrowInvalidContents("The root element is not closed.");
}

void RXmlElement::LoadXML(RStream& stream, int64_t maxInflated)
{
    ReadCompressedThenPlain(stream, &RXmlElement::ReadXML, maxInflated);
}

void RXmlElement::SaveXML(RStream& stream, bool compress, bool compact) const
{
    if (compress)
    {
        RZLIBStream deflater;
        deflater.Initialize(&stream, true, 100);
        deflater.CapMatchSearch();
        // The inner call writes the plain form into the deflater and empties its own buffer before
        // it returns, so the deflater has received all the text when FinishDeflate runs. The
        // compressed form is compact whatever the caller passed for compact.
        SaveXML(deflater, false, true);
        deflater.FinishDeflate();
        deflater.Terminate();
        return;
    }
    const RTextCodec& codec = *GetTextCodec(RTextRef("utf-8"));
    // The header goes straight to the stream, so it has to be written before the buffered output
    // hands on its first bytes.
    codec.WriteHeader(stream);
    RXmlTextOutput output(stream, codec);
    output.WriteLine(RString("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    RXmlEntityTable entities;
    entities.BuildLookup();
    if (compact)
        WriteXMLCompact(output, entities, 0);
    else
        WriteXMLIndented(output, entities, 0);
    // Up to 1024 bytes may still wait in the buffer; finishing explicitly lets an error in writing
    // them reach the caller.
    output.Finish();
}

namespace {

// "<name" and the attributes, as both forms write them.
RString StartTag(const RString& name, const RAttributeList& attributes,
                 const RXmlEntityTable& entities)
{
    RString tag("<");
    tag.Append(name);
    for (const RAttributeNode* node = attributes.GetFirst(); node != nullptr; node = node->GetNext())
    {
        tag.Append(u' ');
        tag.Append(node->GetName());
        tag.Append(RTextRef("=\""));
        tag.Append(entities.Encode(node->GetValue().GetString()));
        tag.Append(u'"');
    }
    return tag;
}

}  // namespace

void RXmlElement::WriteXMLIndented(RXmlTextOutput& output, const RXmlEntityTable& entities,
                                   int32_t depth) const
{
    // An element without a name could not be read back; refuse it as the compact form does.
    if (name.IsEmpty())
        throw RException("XML entity cannot have empty name.");
    const RString indent = Tabs(depth);
    RString tag(indent);
    tag.Append(StartTag(name, attributes, entities));
    if (childCount == 0 && value.IsEmpty())
    {
        tag.Append(RTextRef("/>"));
        output.WriteLine(tag);
        return;
    }
    tag.Append(u'>');
    output.WriteLine(tag);

    const RString text = value.GetString();
    if (!text.IsEmpty())
    {
        // Encoding comes before wrapping. The replacements contain no spaces, so a break cannot
        // fall inside one, and line feeds in the value are already "&#10;" and do not add lines of
        // their own.
        const RString encoded = entities.Encode(text);
        const RString valueIndent = Tabs(depth + 1);
        const int32_t length = encoded.GetLength();
        int32_t start = 0;
        while (length - start > kWrapColumn)
        {
            // With 100 characters and a space at 63, the first line takes 0 to 62 and the next
            // starts at 64; the remaining 36 fit on one line. The space is dropped, since a
            // collapsing read turns the line end back into one. If no space is found, the whole
            // rest goes on one line.
            const int32_t space = encoded.FindChar(u' ', start + kWrapColumn);
            if (space < 0)
                break;
            RString piece(valueIndent);
            piece.Append(encoded.Mid(start, space - start));
            output.WriteLine(piece);
            start = space + 1;
        }
        RString piece(valueIndent);
        piece.Append(encoded.Mid(start, length - start));
        output.WriteLine(piece);
    }
    // The indentation stops growing at 32 tabs, so deeper elements line up with each other. The
    // value depends on indentation only, so the tree itself may be deeper.
    const int32_t childDepth = depth + 1 < kMaxIndent ? depth + 1 : kMaxIndent;
    for (const RXmlElement* child = firstChild; child != nullptr; child = child->next)
        child->WriteXMLIndented(output, entities, childDepth);

    RString closing(indent);
    closing.Append(RTextRef("</"));
    closing.Append(name);
    closing.Append(u'>');
    output.WriteLine(closing);
}

void RXmlElement::WriteXMLCompact(RXmlTextOutput& output, const RXmlEntityTable& entities,
                                  int32_t depth) const
{
    if (name.IsEmpty())
        throw RException("XML entity cannot have empty name.");
    RString tag = StartTag(name, attributes, entities);
    if (childCount == 0 && value.IsEmpty())
    {
        tag.Append(RTextRef("/>"));
    }
    else
    {
        tag.Append(u'>');
        tag.Append(entities.Encode(value.GetString()));
        output.WriteText(tag);
        for (const RXmlElement* child = firstChild; child != nullptr; child = child->next)
            child->WriteXMLCompact(output, entities, depth + 1);
        tag = RString("</");
        tag.Append(name);
        tag.Append(u'>');
    }
    // Depth serves only to place line ends: the root and its direct children end a line, deeper
    // elements run on. A root r with children a and b gives "<r><a>1</a>", "<b/>" and "</r>" on
    // three lines.
    if (depth <= 1)
        output.WriteLine(tag);
    else
        output.WriteText(tag);
}
