#pragma once

// RHTTPStream: an HTTP/1.0 client on a TCP connection. It sends one GET or form-encoded POST
// request (line ends of a single LF, "Connection: Close"), reads the reply's status line and
// header, follows redirects, and then lets the caller read the reply body with Read (up to
// GetSize bytes when the server sent a Content-length). Every request uses a fresh connection.
//
// Use: Open (selects POST and connects); optionally SetMethod(kGet), SetQuery and
// AddRequestHeader; SendRequest; read the body; ask GetStatus, GetStatusLine and GetReplyHeader.
//
// The reply is outside input: it is read one byte per receive, so that no byte of the body is
// consumed, and never more than kMaxReplyHeaderBytes of it are taken as header. A status line or
// header that is missing, malformed, cut short or too long raises (code 513); the socket's
// time-outs (RSocketStream::SetTimeout) bound every wait. Failures of the connection raise with
// code 512. A failure leaves the stream as it reached it; the caller destroys it.
//
// One thread at a time; every call may block up to the time-out. Never on the audio thread.

#include <cstdint>
#include <vector>

#include "core/RString.h"
#include "core/RVariant.h"
#include "io/RMemoryStream.h"
#include "io/RSocketStream.h"

class RAttributeList;
class RAttributeNode;

class RHTTPStream : public RTCPClientStream
{
public:
    static constexpr int32_t kGet = 0;
    static constexpr int32_t kPost = 1;
    // The most bytes a reply's status line and header may take, line ends included.
    static constexpr int64_t kMaxReplyHeaderBytes = 1 << 20;

    RHTTPStream() = default;
    // Returns the header entries to their pool; the socket is closed.
    ~RHTTPStream() override;

    // Prepares a POST request to `path` on `host` (a scheme and "//" in front are dropped) and
    // connects to `port`. The form fields (null for none) become the body in list order:
    // name=value pairs joined by '&', each value (RVariant::GetString) with every character other
    // than 0-9, A-Z and a-z written as '%' and the two upper-case hexadecimal digits of its low 8
    // bits.
    void Open(const RString& host, const RString& path, const RAttributeList* formFields,
              uint16_t port);

    // Sends the request, reads the reply header and follows up to `redirectsLeft` redirects (3xx
    // with a "Location" header) with the same method and body, but only on the same server: a
    // location with another scheme than http, another host or another port raises "HTTP
    // redirect to another server refused." (513) before anything is sent there. A
    // "Content-length" that is not a plain decimal number raises "Invalid HTTP Content-Length
    // value." (513). True when the final status is 200 to 299. Raises "Invalid HTTP reply header." (no status line), "Invalid HTTP reply header
    // line." (a status line without a space), "RHTTPStream reading HTTP reply header." (the header
    // ended before its empty line, or grew too long), "RHTTPStream invalid HTTP reply header
    // line." (a header line without ':'), all code 513; and "Invalid HTTP request header." (513)
    // when a query or a request header would break the request's lines.
    bool SendRequest(int32_t redirectsLeft);

    // The value of a reply header; names compare as attribute keys (letter case ignored). Raises
    // "Requested HTTP header not found." (513).
    RString GetReplyHeader(const RString& name) const;
    // Called by the reply parser for every header line, in order; subclasses may watch the header.
    virtual void AddReplyHeader(const RString& name, const RString& value);
    // Appends a header line that the next request sends, after the standard ones, in order.
    void AddRequestHeader(const RString& name, const RVariant& value);
    void ClearRequestHeaders();

    // The reply's Content-length value; 0 when it had none; never negative.
    int64_t GetSize() override { return contentLength; }

    void SetMethod(int32_t newMethod) { method = newMethod; }
    int32_t GetMethod() const { return method; }
    // The query text appended to a GET request after '?'; empty for none.
    void SetQuery(const RString& text) { query = text; }
    const RString& GetQuery() const { return query; }

    int32_t GetStatus() const { return status; }
    const RString& GetStatusLine() const { return statusLine; }
    const RString& GetHost() const { return host; }
    const RString& GetPath() const { return path; }
    uint16_t GetServerPort() const { return serverPort; }
    RMemoryStream& GetBody() { return body; }
    int32_t GetReplyHeaderCount() const { return static_cast<int32_t>(replyHeaders.size()); }

    // The request path as it is sent: every character whose low 8 bits, read as a signed 8-bit
    // number, are 32 or less becomes '%' and the two upper-case hexadecimal digits of that byte.
    static RString EncodePath(const RString& path);
    // The form encoding of one value.
    static RString EncodeFormValue(const RString& value);

private:
    static void FreeHeaders(std::vector<RAttributeNode*>& list);
    void ConnectTo(const RString& hostName, uint16_t connectPort);
    void WriteRequestHeader();
    void ReadReplyHeader();
    bool FollowRedirect(int32_t redirectsLeft);

    std::vector<RAttributeNode*> requestHeaders;  // owned pool nodes, in sending order
    std::vector<RAttributeNode*> replyHeaders;    // owned pool nodes, sorted by key after a reply
    RString host;
    RString path;
    RString query;
    uint16_t serverPort = 0;
    RMemoryStream body;
    int64_t contentLength = 0;
    int32_t status = -1;
    RString statusLine;
    int32_t method = kPost;
};
