#include "io/RHTTPStream.h"

#include <algorithm>
#include <climits>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RStringCompare.h"
#include "core/RTextCodec.h"
#include "io/RBufferedWriter.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformSocket.h"

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";

[[noreturn]] void ThrowHttp(const char* message)
{
    throw RException(message, kExceptionHttp);
}

void AppendEscaped(RString& out, char16_t c)
{
    const auto low = static_cast<uint8_t>(c & 0xFF);
    out.Append(u'%');
    out.Append(static_cast<char16_t>(kHexDigits[low >> 4]));
    out.Append(static_cast<char16_t>(kHexDigits[low & 15]));
}

// The text without leading and trailing characters of code 32 or less.
RString TrimControls(const RString& text)
{
    int32_t first = 0;
    int32_t end = text.GetLength();
    while (first < end && text[first] <= 32)
        ++first;
    while (end > first && text[end - 1] <= 32)
        --end;
    return text.Mid(first, end - first);
}

// An optional '-' and decimal digits from `start`, at most `maxChars` characters, up to the first
// other character; saturates instead of overflowing. 0 when there are no digits.
int64_t ParseDecimal(const RString& text, int32_t start, int32_t maxChars = INT_MAX)
{
    const int32_t end = maxChars < text.GetLength() - start ? start + maxChars : text.GetLength();
    int32_t i = start;
    bool negative = false;
    if (i < end && text[i] == u'-')
    {
        negative = true;
        ++i;
    }
    int64_t value = 0;
    for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        const int digit = text[i] - u'0';
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

// A reply's Content-length: decimal digits only. A sign, any other character, no digits or a
// value past int64 is refused, so that GetSize never hands a reader a negative or made-up length.
int64_t ParseContentLength(const RString& value)
{
    if (value.IsEmpty())
        ThrowHttp("Invalid HTTP Content-Length value.");
    int64_t length = 0;
    for (int32_t i = 0; i < value.GetLength(); ++i)
    {
        const char16_t c = value[i];
        if (c < u'0' || c > u'9' || length > (INT64_MAX - (c - u'0')) / 10)
            ThrowHttp("Invalid HTTP Content-Length value.");
        length = length * 10 + (c - u'0');
    }
    return length;
}

// The length of the scheme of an absolute location ("http" in "http://host/"), or -1 for a
// relative one. Only a scheme name (a letter, then letters, digits, '+', '-', '.') counts, so a
// relative location whose query holds an address ("/login?next=http://x/") stays relative.
int32_t SchemeLength(const RString& location)
{
    const int32_t end = location.Find("://");
    if (end <= 0)
        return -1;
    for (int32_t i = 0; i < end; ++i)
    {
        const char16_t c = location[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')))
            return -1;
    }
    return end;
}

// A request line or header built from this text would be split or cut by it.
bool BreaksRequestLine(const RString& text)
{
    for (int32_t i = 0; i < text.GetLength(); ++i)
        if (text[i] == u'\r' || text[i] == u'\n' || text[i] == 0)
            return true;
    return false;
}

// Attribute-key order, hash first, then the folded names. The hashes compare as unsigned
// numbers: their difference as a signed number (RAttributeKey::Compare) is not transitive across
// the whole range, and a sort or binary search over such an order may lose entries.
int32_t KeyOrder(const RAttributeKey& a, const RAttributeKey& b)
{
    if (a.GetHash() != b.GetHash())
        return a.GetHash() < b.GetHash() ? -1 : 1;
    return CompareFolded(RTextRef(a.GetName()), RTextRef(b.GetName()));
}

bool KeyLess(const RAttributeNode* a, const RAttributeNode* b)
{
    return KeyOrder(a->GetKey(), b->GetKey()) < 0;
}

} // namespace

RHTTPStream::~RHTTPStream()
{
    FreeHeaders(requestHeaders);
    FreeHeaders(replyHeaders);
}

void RHTTPStream::FreeHeaders(std::vector<RAttributeNode*>& list)
{
    for (RAttributeNode* node : list)
        node->Destroy();
    list.clear();
}

RString RHTTPStream::EncodePath(const RString& text)
{
    RString out;
    for (int32_t i = 0; i < text.GetLength(); ++i)
    {
        const char16_t c = text[i];
        if (static_cast<int8_t>(c & 0xFF) <= 32)
            AppendEscaped(out, c);
        else
            out.Append(c);
    }
    return out;
}

RString RHTTPStream::EncodeFormValue(const RString& value)
{
    RString out;
    for (int32_t i = 0; i < value.GetLength(); ++i)
    {
        const char16_t c = value[i];
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            out.Append(c);
        else
            AppendEscaped(out, c);
    }
    return out;
}

void RHTTPStream::ConnectTo(const RString& hostName, uint16_t connectPort)
{
    Create();
    Resolve(hostName);
    Connect(connectPort);
    RPlatform::SetSocketBlocking(socket, true);
}

void RHTTPStream::Open(const RString& hostText, const RString& pathText,
                       const RAttributeList* formFields, uint16_t port)
{
    status = -1;
    method = kPost;
    host = hostText;
    const int32_t scheme = host.Find("//");
    if (scheme > 0)
        host.Delete(0, scheme + 2);
    path = pathText;
    serverPort = port;
    ConnectTo(host, port);

    body.Clear();
    if (formFields != nullptr)
    {
        RTextCodec& codec = GetUTF8Codec();
        RBufferedWriter writer(&body, 1024);
        for (const RAttributeNode* field = formFields->GetFirst(); field != nullptr;
             field = field->GetNext())
        {
            if (field != formFields->GetFirst())
                codec.WriteText(writer, RString::Literal("&"));
            codec.WriteText(writer, RString(field->GetName()));
            codec.WriteText(writer, RString::Literal("="));
            codec.WriteText(writer, EncodeFormValue(field->GetValue().GetString()));
        }
        writer.Detach();
    }
}

void RHTTPStream::AddReplyHeader(const RString& name, const RString& value)
{
    RVariant text;
    text.SetString(value);
    replyHeaders.push_back(new RAttributeNode(RAttributeKey(name), text));
}

void RHTTPStream::AddRequestHeader(const RString& name, const RVariant& value)
{
    requestHeaders.push_back(new RAttributeNode(RAttributeKey(name), value));
}

void RHTTPStream::ClearRequestHeaders()
{
    FreeHeaders(requestHeaders);
}

RString RHTTPStream::GetReplyHeader(const RString& name) const
{
    const RAttributeKey key(name);
    const auto found = std::lower_bound(
        replyHeaders.begin(), replyHeaders.end(), key,
        [](const RAttributeNode* node, const RAttributeKey& k) { return KeyOrder(node->GetKey(), k) < 0; });
    if (found == replyHeaders.end() || KeyOrder((*found)->GetKey(), key) != 0)
        ThrowHttp("Requested HTTP header not found.");
    return (*found)->GetValue().GetString();
}

void RHTTPStream::WriteRequestHeader()
{
    // Texts that end up inside the request's lines must not end a line early: a line break in a
    // query or a header would let its text add request lines of its own.
    RString sentQuery;
    for (int32_t i = 0; i < query.GetLength(); ++i)
    {
        if (query[i] <= 32)
            AppendEscaped(sentQuery, query[i]);
        else
            sentQuery.Append(query[i]);
    }
    for (const RAttributeNode* header : requestHeaders)
        if (BreaksRequestLine(RString(header->GetName())) ||
            BreaksRequestLine(header->GetValue().GetString()))
            ThrowHttp("Invalid HTTP request header.");

    RTextCodec& codec = GetUTF8Codec();
    RBufferedWriter writer(this, 1024);
    RString line;
    if (method == kPost)
    {
        line = "POST "_rs + EncodePath(path) + " HTTP/1.0";
        codec.WriteLine(writer, line);
        codec.WriteLine(writer, "Content-Type: application/x-www-form-urlencoded"_rs);
        codec.WriteLine(writer, "Content-Length: "_rs + RString::FromInteger(body.GetSize()));
    }
    else
    {
        line = "GET "_rs + EncodePath(path);
        if (!sentQuery.IsEmpty())
        {
            line.Append(u'?');
            line.Append(sentQuery);
        }
        line.Append(" HTTP/1.0");
        codec.WriteLine(writer, line);
    }
    codec.WriteLine(writer, "Host: "_rs + host + ":" + RString::FromInteger(serverPort));
    codec.WriteLine(writer, "Connection: Close"_rs);
    for (const RAttributeNode* header : requestHeaders)
        codec.WriteLine(writer, RString(header->GetName()) + ": " + header->GetValue().GetString());
    codec.WriteLine(writer, RString());
    writer.Detach();
}

void RHTTPStream::ReadReplyHeader()
{
    // The header is bounded: a server that never ends a line or the header runs into the limit
    // (or the time-out) and the reading message, never into unbounded memory.
    readLimit = kMaxReplyHeaderBytes;
    struct RLimitEnd
    {
        int64_t& limit;
        ~RLimitEnd() { limit = -1; }
    } limitEnd{readLimit};

    RTextCodec& codec = GetUTF8Codec();
    RTextReader reader(this, 1);
    RString line;
    // A line counts only when its line feed arrived: one cut off by the end of the data (or the
    // limit, or a time-out) is a header that ended too early.
    const auto readLine = [&]() {
        line.Clear();
        shortRead = false;
        const bool got = codec.ReadLine(reader, line);
        return got && !shortRead;
    };

    if (!readLine())
        ThrowHttp("Invalid HTTP reply header.");
    const int32_t space = line.FindChar(u' ');
    if (space < 0)
        ThrowHttp("Invalid HTTP reply header line.");
    status = static_cast<int32_t>(std::clamp<int64_t>(ParseDecimal(line, space + 1, 3), INT32_MIN,
                                                      INT32_MAX));
    statusLine = TrimControls(line);
    contentLength = 0;

    for (;;)
    {
        if (!readLine())
            ThrowHttp("RHTTPStream reading HTTP reply header.");
        if (line.IsEmpty())
            break;
        const int32_t colon = line.FindChar(u':');
        if (colon < 0)
            ThrowHttp("RHTTPStream invalid HTTP reply header line.");
        const RString name = TrimControls(line.Left(colon));
        const RString value = TrimControls(line.Mid(colon + 1, INT_MAX));
        AddReplyHeader(name, value);
        if (CompareFolded(name, RTextRef("Content-length")) == 0)
            contentLength = ParseContentLength(value);
    }
    std::stable_sort(replyHeaders.begin(), replyHeaders.end(), KeyLess);
}

bool RHTTPStream::FollowRedirect(int32_t redirectsLeft)
{
    const RString location = GetReplyHeader("Location"_rs);
    const int32_t scheme = SchemeLength(location);
    if (scheme >= 0)
    {
        const RString rest = location.Mid(scheme + 3, INT_MAX);
        const int32_t slash = rest.FindChar(u'/');
        RString newHost = slash >= 0 ? rest.Left(slash) : rest;
        uint16_t newPort = 80;
        const int32_t colon = newHost.FindChar(u':');
        if (colon >= 0)
        {
            const int64_t number = ParseDecimal(newHost, colon + 1);
            if (number > 0 && number <= 65535)
                newPort = static_cast<uint16_t>(number);
            newHost.Truncate(colon);
        }
        // A reply may only move the request on its own server: the same scheme (this stream
        // speaks plain HTTP), host and port. Anywhere else would carry the request, its headers
        // and a POST body to a server the caller never named.
        if (CompareFolded(location.Left(scheme), RTextRef("http")) != 0 ||
            CompareFolded(newHost, host) != 0 || newPort != serverPort)
            ThrowHttp("HTTP redirect to another server refused.");
        path = slash >= 0 ? rest.Mid(slash, INT_MAX) : "/"_rs;
    }
    else
    {
        path = RFile::CombinePath(RFile::GetParentPath(path), location);
    }
    query.Clear();
    CloseSocket();
    ConnectTo(host, serverPort);
    return SendRequest(redirectsLeft - 1);
}

bool RHTTPStream::SendRequest(int32_t redirectsLeft)
{
    FreeHeaders(replyHeaders);
    if (method != kGet && method != kPost)
        return false;
    WriteRequestHeader();
    if (body.GetSize() > 0)
    {
        body.Seek(0, RStream::kSeekFromStart);
        CopyStream(body, *this, body.GetSize());
    }
    ReadReplyHeader();
    if (redirectsLeft > 0 && status >= 300 && status <= 399)
        return FollowRedirect(redirectsLeft);
    return status >= 200 && status <= 299;
}
