#pragma once

// The XML text form of settings trees: a small, lenient reader and a byte-exact writer.
//
// The reader splits the text into lines (through the document's codec), collapses whitespace in
// element text (or, in verbatim mode, passes it on as written), knows six entities, skips
// comments and declarations, keeps CDATA text, honours the declaration's encoding, accepts
// closing tags in any letter case, and reports a fixed set of syntax errors, each an RException
// "Invalid file contents. ..." (code 256). It is a parser with a handler interface
// (RXmlParserHandler), so other parts of the system can drive it with their own handler, also
// over one in-memory text.
//
// The writer produces UTF-8 with an XML declaration: one element per line with tab indentation
// (values wrapped after about 60 characters), or a compact form, and either through zlib. The
// element operations (LoadXML, ReadXML, SaveXML, WriteXMLIndented, WriteXMLCompact) are members
// of RXmlElement.
//
// Reading and writing touch only the element being read or written, the record pools (which
// lock themselves) and the static entity tables, which are built once and read-only afterwards.

#include <cstdint>
#include <memory>

#include "core/RString.h"
#include "io/RBufferedWriter.h"

class RAttributeList;
class RStream;
class RTextCodec;
class RXmlElement;
struct RTextReader;

// The entities: & < > ' ", and the line feed, carriage return and tab (written "&#10;", "&#13;"
// and "&#9;"), so that attribute texts keep their line ends and tabs through the text form.
class RXmlEntityTable
{
public:
    struct Entry
    {
        char16_t character;
        const char* name;
    };
    static constexpr int32_t kEntryCount = 8;

    // The entities, no lookup table.
    RXmlEntityTable();
    ~RXmlEntityTable();
    RXmlEntityTable(const RXmlEntityTable&) = delete;
    RXmlEntityTable& operator=(const RXmlEntityTable&) = delete;

    // Builds the 256-entry lookup table that Encode uses when it exists.
    void BuildLookup();
    bool HasLookup() const { return lookup != nullptr; }

    // Replaces every character that has an entity by "&" name ";".
    RString Encode(RTextRef text) const;
    // Replaces entity references by their characters. Names match ignoring case and accents; the
    // character after the name (the ';') is dropped with it; a decoded '&' never starts another
    // reference; an '&' that matches no entity stays; the numeric references are decoded only
    // with their ';', and those other than "&#10;", "&#13;" and "&#9;" are not decoded.
    RString Decode(RTextRef text) const;

    const Entry* GetEntries() const { return entries; }
    int32_t GetCount() const { return count; }

private:
    struct Lookup;
    const Entry* entries;
    Lookup* lookup = nullptr;
    int32_t count;
};

// Encode with one shared table built on first use (any thread).
RString EscapeXmlEntities(RTextRef text);

// The writer's target: a 1024-byte buffered writer over the stream and the codec that encodes
// the text into it. Finish hands the waiting bytes to the stream (its errors pass on); after a
// failure the destructor hands them on and swallows a second error.
struct RXmlTextOutput
{
    RXmlTextOutput(RStream& stream, const RTextCodec& codec);
    void WriteText(const RString& text);
    void WriteLine(const RString& text);
    void Finish();

    RBufferedWriter writer;
    const RTextCodec& codec;
};

// The reader's cursor over the text: lines from a stream through a codec, or one in-memory
// text. The end of each line reads as a whitespace character (code 0).
class RTextTokenizer
{
public:
    static constexpr uint8_t kOrdinary = 0;
    static constexpr uint8_t kWhitespace = 1;
    static constexpr uint8_t kSpecial = 2;

    // Lines read from `stream` through `codec` with a 1024-byte buffer. The codec's header is not
    // read here.
    RTextTokenizer(RStream& stream, const RTextCodec& codec);
    // One in-memory text (no line source; an encoding declaration changes nothing).
    explicit RTextTokenizer(RTextRef text);
    ~RTextTokenizer();
    RTextTokenizer(const RTextTokenizer&) = delete;
    RTextTokenizer& operator=(const RTextTokenizer&) = delete;

    // Skips whitespace (crossing lines); returns a special character alone without consuming it,
    // otherwise the run of ordinary characters (never across a line end), consuming a whitespace
    // character that ends it. Empty at the end of the input.
    RString NextToken();
    // Skips whitespace (crossing lines); consumes and returns a special character; returns 0
    // before an ordinary character (left in place) and at the end of the input.
    char16_t NextSpecial();
    // Words (characters above code 32 other than t) up to t, joined by single spaces; every run
    // of whitespace, line ends included, becomes one space (a run at the very end of the input is
    // dropped). t is consumed. The end of the input ends the text and sets the end flag.
    RString ReadWordsUntil(char16_t t);
    // Empty when no input is left. With collapse as ReadWordsUntil; without, the characters up to
    // t exactly, line ends dropped. Raises "Invalid file contents. No ending delimiter found."
    // (code 256) when the input ends before t.
    RString ReadUntil(char16_t t, bool collapse);
    // Words up to the first word that contains t (ASCII case ignored): the part of that word
    // before t is the last word and reading continues after t. Raises like ReadUntil when the
    // input ends first.
    RString ReadWordsUntilText(RTextRef t);
    // The characters up to t exactly, as written; t is consumed. Between two lines of a line
    // source stands a line feed. The end of the input ends the text and sets the end flag.
    RString ReadTextUntil(char16_t t);
    // The characters up to the text t (exactly as written, t consumed), line ends as in
    // ReadTextUntil. Raises like ReadUntil when the input ends first.
    RString ReadTextUntilText(RTextRef t);

    // Skips whitespace, crossing lines.
    void SkipWhitespace();
    // The next character without consuming it; -1 at the end of the input.
    int32_t Peek();
    // Consumes one character (the end of a line counts as one).
    void Advance() { ++position; }

    // Switches the line source to the codec of an encoding name for all following lines (no
    // effect on an in-memory text). Raises the codec look-up's message for an unknown name.
    void SwitchEncoding(const RString& name);

    bool IsEnd() const { return ended; }
    uint8_t ClassOf(int32_t c) const { return c >= 0 && c < 256 ? classes[c] : kOrdinary; }
    void SetClass(int32_t c, uint8_t cls) { classes[c & 0xFF] = cls; }

private:
    bool FetchLine();

    struct LineSource;
    std::unique_ptr<LineSource> source;
    uint8_t classes[256] = {};
    RString line;
    // Index in the line; length means "at the line end", beyond it the next line is due.
    int32_t position = 0;
    bool ended = false;
    bool started = false;
};

// Receives the parser's events.
class RXmlParserHandler
{
public:
    virtual ~RXmlParserHandler() = default;
    // A start tag (closing false) or an end tag (closing true). The handler may take nodes out of
    // the attribute list; the parser destroys whatever is left. Returns true to stop.
    virtual bool OnElement(const RString& name, RAttributeList& attributes, bool closing) = 0;
    // Character data (decoded, or a CDATA section as it stands). Returns true to stop.
    virtual bool OnText(const RString& text) = 0;
};

// Builds a tree into a root element.
class RXmlTreeBuilder : public RXmlParserHandler
{
public:
    // Elements nested deeper than this make the read fail (see kMaxRBXDepth).
    static constexpr int32_t kMaxDepth = 1024;

    explicit RXmlTreeBuilder(RXmlElement& root) : root(root) {}

    bool OnElement(const RString& name, RAttributeList& attributes, bool closing) override;
    bool OnText(const RString& text) override;

    // Whether a start tag was seen (the root was named from the document).
    bool HasRoot() const { return sawRoot; }
    // Whether an element is still open (the root was never closed).
    bool IsOpen() const { return current != nullptr; }

private:
    RXmlElement& root;
    RXmlElement* current = nullptr;
    int32_t depth = 0;
    bool sawRoot = false;
};

// How the parser hands on character data: settings trees collapse every run of whitespace to one
// space; markup keeps text as written (a CDATA section then keeps its inner whitespace too, and
// loses only what lies at its two ends).
enum class RXmlTextMode
{
    Collapse,
    Verbatim
};

// Runs the parser over the tokenizer's text. Returns false when the text held no "<" at all.
// Syntax errors raise "Invalid file contents. ..." (code 256).
bool ParseXML(RXmlParserHandler& handler, RTextTokenizer& tokenizer,
              RXmlTextMode mode = RXmlTextMode::Collapse);
