/*
 * Drives RHTTPStream against servers on the loopback address and checks both the request bytes
 * that arrive and what the stream reports of the reply. Typically a test gives RScriptedServer raw
 * replies, opens the stream on that server's port, sets method, query or headers and calls
 * SendRequest, whose argument is the number of redirects it may follow. Body and reply headers are
 * read after that call, and Requests() shows what the server received. The last test uses a server
 * run by Python instead.
 */
#include "io/RHTTPStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/RException.h"
#include "io/RXmlElement.h"
#include "RSocketTestServer.h"
#include "RStreamTestSupport.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using RSocketTest::RScriptedReply;
using RSocketTest::RScriptedServer;
using RStreamTest::ExpectRException;

namespace {

// Makes one Read call and cuts the text to what it returned, so a short body shows as a shorter
// string. A negative return counts as zero, because resize takes an unsigned size and would ask
// for a huge string.
std::string ReadBody(RHTTPStream& stream, int64_t count)
{
    std::string body(static_cast<size_t>(count), '\0');
    const int64_t got = stream.Read(body.data(), count);
    body.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    return body;
}

std::string Local(uint16_t port)
{
    return "Host: 127.0.0.1:" + std::to_string(port) + "\nConnection: Close\n";
}

TEST(RHTTPStreamTest, PostSendsTheFormEncodedBodyAndReadsTheReply)
{
    RScriptedServer server({{"HTTP/1.0 200 OK\r\nServer: test\r\nContent-length: 5\r\n\r\nhello"}});
    RXmlElement fields("fields");
    // One text and one integer attribute show both kinds turned into form text. The body
    // a=x%20y&b=1 has 11 characters, which is the Content-Length expected below.
    RVariant a, b;
    a.SetText(u"x y");
    b.SetInt32(1);
    fields.SetAttribute("a", a);
    fields.SetAttribute("b", b);

    RHTTPStream stream;
    stream.SetTimeout(5000);
    stream.Open("http://127.0.0.1"_rs, "/form"_rs, &fields.GetAttributes(), server.Port());
    EXPECT_EQ(stream.GetHost().ToUTF8String(), "127.0.0.1");
    EXPECT_EQ(stream.GetStatus(), -1);
    ASSERT_TRUE(stream.SendRequest(0));
    EXPECT_EQ(stream.GetStatus(), 200);
    EXPECT_EQ(stream.GetStatusLine().ToUTF8String(), "HTTP/1.0 200 OK");
    EXPECT_EQ(stream.GetSize(), 5);
    EXPECT_EQ(ReadBody(stream, 5), "hello");
    EXPECT_EQ(stream.GetReplyHeader("SERVER"_rs).ToUTF8String(), "test");

    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              "POST /form HTTP/1.0\nContent-Type: application/x-www-form-urlencoded\n"
              "Content-Length: 11\n" +
                  Local(server.Port()) + "\na=x%20y&b=1");
}

TEST(RHTTPStreamTest, GetSendsEncodedPathQueryAndRequestHeaders)
{
    RScriptedServer server({{"HTTP/1.0 404 Not Found\n\n"}});
    RHTTPStream stream;
    // The host comes without a scheme here. The last path character is U+00E9 and goes out as the
    // single byte %E9, not as the two bytes that UTF-8 would need.
    stream.Open("127.0.0.1"_rs, RString(u"/a b\u00e9"), nullptr, server.Port());
    stream.SetMethod(RHTTPStream::kGet);
    stream.SetQuery("k=v"_rs);
    RVariant value;
    value.SetText(u"yes");
    stream.AddRequestHeader("X-Test"_rs, value);
    // A 404 is an answer and not an error: SendRequest returns false without raising, and the
    // status stays readable.
    EXPECT_FALSE(stream.SendRequest(0));
    EXPECT_EQ(stream.GetStatus(), 404);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              "GET /a%20b%E9?k=v HTTP/1.0\n" + Local(server.Port()) + "X-Test: yes\n\n");
}

// Runs both encoders over the same inputs to pin down where they differ. EncodePath keeps
// characters with a meaning in an address, such as / ? = % and &; EncodeFormValue escapes them,
// since they would split the fields. U+007F stays raw in a path and becomes %7F in a form. U+0100
// gives %00 in both, the low byte of the code unit.
TEST(RHTTPStreamTest, EncodingTables)
{
    struct Case
    {
        std::u16string input;
        const char* path;
        const char* form;
    };
    const Case cases[] = {
        {u"", "", ""},
        {u"az09AZ", "az09AZ", "az09AZ"},
        {u"/x?y=%&", "/x?y=%&", "%2Fx%3Fy%3D%25%26"},
        {u"a b\tc\n", "a%20b%09c%0A", "a%20b%09c%0A"},
        {u"\u00e9\u007f\u0100", "%E9\u007f%00", "%E9%7F%00"},
    };
    for (const auto& c : cases)
    {
        const RString input(c.input.c_str(), static_cast<int32_t>(c.input.size()));
        SCOPED_TRACE(input.ToUTF8String());
        EXPECT_EQ(RHTTPStream::EncodePath(input).ToUTF8String(), c.path);
        EXPECT_EQ(RHTTPStream::EncodeFormValue(input).ToUTF8String(), c.form);
    }
}

// Each redirect makes a new request, answered by the next scripted reply. The first Location,
// /next, is joined to the folder of /dir/page and gives /dir/next; the second is absolute and
// leads to /abs. {port} stands for the server's own port, which isn't known when the reply is
// written.
TEST(RHTTPStreamTest, RelativeAndAbsoluteRedirectsAreFollowed)
{
    RScriptedServer server({{"HTTP/1.0 302 Found\nLocation: /next\n\n"},
                            {"HTTP/1.0 301 Moved\nlocation: http://127.0.0.1:{port}/abs\n\n"},
                            {"HTTP/1.0 200 OK\nContent-Length: 2\n\nok"}});
    RHTTPStream stream;
    stream.Open("127.0.0.1"_rs, "/dir/page"_rs, nullptr, server.Port());
    stream.SetMethod(RHTTPStream::kGet);
    stream.SetQuery("q=1"_rs);
    ASSERT_TRUE(stream.SendRequest(5));
    EXPECT_EQ(ReadBody(stream, stream.GetSize()), "ok");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Each request is cut at its first line feed to leave the request line. The query q=1 goes
    // with the first request alone and is not carried over to the redirect targets.
    EXPECT_EQ(requests[0].substr(0, requests[0].find('\n')), "GET /dir/page?q=1 HTTP/1.0");
    EXPECT_EQ(requests[1].substr(0, requests[1].find('\n')), "GET /dir/next HTTP/1.0");
    EXPECT_EQ(requests[2].substr(0, requests[2].find('\n')), "GET /abs HTTP/1.0");
    EXPECT_EQ(stream.GetServerPort(), server.Port());
}

TEST(RHTTPStreamTest, NoRedirectsLeftReturnsFalse)
{
    RScriptedServer server({{"HTTP/1.0 302 Found\nLocation: /next\n\n"}});
    RHTTPStream stream;
    stream.Open("127.0.0.1"_rs, "/dir/page"_rs, nullptr, server.Port());
    EXPECT_FALSE(stream.SendRequest(0));
    EXPECT_EQ(stream.GetStatus(), 302);
    EXPECT_EQ(stream.GetReplyHeader("location"_rs).ToUTF8String(), "/next");
}

// A redirect may not carry the request (or its POST body) to any server but the one the caller
// named: other hosts, ports and schemes are refused and the servers there see no connection.
TEST(RHTTPStreamTest, RedirectsLeaveNeitherHostNorPortNorScheme)
{
    // Two bystanders, one on another address and one on another port. Their replies are valid, so
    // a redirect followed by mistake would succeed and show in the connection counts.
    RScriptedServer elsewhere({{"HTTP/1.0 200 OK\n\n"}}, "127.0.0.2");
    RScriptedServer otherPort({{"HTTP/1.0 200 OK\n\n"}});
    ASSERT_NE(elsewhere.Port(), 0) << "no server on 127.0.0.2";
    const std::string away = std::to_string(elsewhere.Port());
    const std::string locations[] = {
        "http://127.0.0.2:" + away + "/steal",
        "http://127.0.0.1@127.0.0.2:" + away + "/steal",
        "http://127.0.0.1:" + std::to_string(otherPort.Port()) + "/steal",
        "http://127.0.0.1/steal",  // port 80, not the request's
        "https://127.0.0.1:{port}/steal",
        "ftp://127.0.0.1:{port}/steal",
    };
    RXmlElement fields("fields");
    RVariant secret;
    secret.SetText(u"password");
    fields.SetAttribute("secret", secret);
    for (const std::string& location : locations)
    {
        SCOPED_TRACE(location);
        // A new server for each location, as its one reply is used up by the first request. Status
        // 307 asks the client to repeat method and body, so following it would send the form
        // along.
        RScriptedServer server({{"HTTP/1.0 307 Temporary Redirect\nLocation: " + location + "\n\n"}});
        RHTTPStream stream;
        stream.SetTimeout(5000);
        stream.Open("127.0.0.1"_rs, "/form"_rs, &fields.GetAttributes(), server.Port());
        ExpectRException([&] { stream.SendRequest(3); }, "HTTP redirect to another server refused.",
                         kExceptionHttp);
        EXPECT_EQ(server.Connections(), 1);
    }
    EXPECT_EQ(elsewhere.Connections(), 0);
    EXPECT_EQ(otherPort.Connections(), 0);

    // Scheme and host compare without regard to case; an address in a relative location's query
    // leaves it relative.
    RScriptedServer same({{"HTTP/1.0 302 Found\nLocation: HTTP://127.0.0.1:{port}/next\n\n"},
                          {"HTTP/1.0 302 Found\nLocation: login?next=http://127.0.0.2/\n\n"},
                          {"HTTP/1.0 200 OK\n\n"}});
    RHTTPStream stream;
    stream.Open("127.0.0.1"_rs, "/dir/page"_rs, &fields.GetAttributes(), same.Port());
    ASSERT_TRUE(stream.SendRequest(3));
    const auto requests = same.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The redirects keep the POST method and send the form again, even after a 302. The second
    // Location has no leading slash and is joined to the folder of /next, which is the root.
    EXPECT_EQ(requests[1].substr(0, requests[1].find('\n')), "POST /next HTTP/1.0");
    EXPECT_EQ(requests[2].substr(0, requests[2].find('\n')), "POST /login?next=http://127.0.0.2/ HTTP/1.0");
    // "secret=password" has 15 characters, so this compares the end of the third request, its
    // body.
    EXPECT_EQ(requests[2].substr(requests[2].size() - 15), "secret=password");
    EXPECT_EQ(elsewhere.Connections(), 0);
}

// The value must consist of decimal digits and fit in an int64_t. A sign is refused even where the
// number itself would do, as in -0 and +5, and 9223372036854775808 is one above the largest
// int64_t.
TEST(RHTTPStreamTest, ContentLengthMustBeAPlainNumber)
{
    const char* refused[] = {"-1", "-0", "abc", "12abc", "+5", "1 2", "0x10", "",
                             "9223372036854775808", "99999999999999999999999"};
    for (const char* value : refused)
    {
        SCOPED_TRACE(value);
        RScriptedServer server({{std::string("HTTP/1.0 200 OK\nContent-Length: ") + value + "\n\n"}});
        RHTTPStream stream;
        stream.Open("127.0.0.1"_rs, "/"_rs, nullptr, server.Port());
        ExpectRException([&] { stream.SendRequest(0); }, "Invalid HTTP Content-Length value.",
                         kExceptionHttp);
        EXPECT_GE(stream.GetSize(), 0);
    }
    // Leading zeros don't count toward the limit: these 22 digits are the largest int64_t. The
    // size is what the header claims, as no body follows.
    RScriptedServer server({{"HTTP/1.0 200 OK\nContent-Length: 0009223372036854775807\n\n"}});
    RHTTPStream stream;
    stream.Open("127.0.0.1"_rs, "/"_rs, nullptr, server.Port());
    ASSERT_TRUE(stream.SendRequest(0));
    EXPECT_EQ(stream.GetSize(), INT64_MAX);
}

TEST(RHTTPStreamTest, HeaderNamesIgnoreCaseAndValuesAreTrimmed)
{
    // The first reply has blanks after the status line, around a header name and on both sides of
    // its value. Only the outer ones are dropped, so X-A yields "v 1" with its inner space. The
    // second reply serves the bare stream and has no headers.
    RScriptedServer server({{"HTTP/1.0 200 OK \r\ncontent-LENGTH:  42\r\n X-A :\tv 1 \r\n\r\n"},
                            {"HTTP/1.0 200 OK\n\n"}});
    RHTTPStream stream;
    stream.Open("127.0.0.1"_rs, "/"_rs, nullptr, server.Port());
    ASSERT_TRUE(stream.SendRequest(0));
    EXPECT_EQ(stream.GetSize(), 42);
    EXPECT_EQ(stream.GetStatusLine().ToUTF8String(), "HTTP/1.0 200 OK");
    EXPECT_EQ(stream.GetReplyHeader("x-a"_rs).ToUTF8String(), "v 1");
    ExpectRException([&] { stream.GetReplyHeader("Missing"_rs); },
                     "Requested HTTP header not found.", kExceptionHttp);

    RHTTPStream bare;
    bare.Open("127.0.0.1"_rs, "/"_rs, nullptr, server.Port());
    EXPECT_TRUE(bare.SendRequest(0));
    EXPECT_EQ(bare.GetSize(), 0);
    EXPECT_EQ(bare.GetReplyHeaderCount(), 0);
}

// Many header names, so that their hashes spread over the whole 32-bit range: each one is found.
TEST(RHTTPStreamTest, EveryOneOfManyHeadersIsFound)
{
    std::string reply = "HTTP/1.0 200 OK\n";
    for (int i = 0; i < 300; ++i)
        reply += "H" + std::to_string(i * 7919) + ": " + std::to_string(i) + "\n";
    reply += "\n";
    RScriptedServer server({{reply}});
    RHTTPStream stream;
    stream.Open("127.0.0.1"_rs, "/"_rs, nullptr, server.Port());
    ASSERT_TRUE(stream.SendRequest(0));
    for (int i = 0; i < 300; ++i)
    {
        const std::string name = "h" + std::to_string(i * 7919);
        EXPECT_EQ(stream.GetReplyHeader(RString(name.c_str())).ToUTF8String(), std::to_string(i))
            << name;
    }
}

// Malformed, truncated and endless replies raise their messages; none overruns or hangs.
TEST(RHTTPStreamTest, MalformedRepliesRaise)
{
    // A malformed reply and the message it must raise. With silent set the connection stays open
    // after the bytes, so the timeout has to end the wait; redirects is the argument for
    // SendRequest.
    struct Case
    {
        std::string reply;
        bool silent;
        const char* message;
        int32_t redirects;
    };
    // The 302 without a Location fails because redirects are allowed; with none allowed it would
    // just return false. In the last reply the value alone is as long as the limit for the header,
    // so the status line and the name push it over.
    const Case cases[] = {
        {"", false, "Invalid HTTP reply header.", 0},
        {"\n", false, "Invalid HTTP reply header line.", 0},
        {"HTTP/1.0 200", false, "Invalid HTTP reply header.", 0},
        {"HTTP/1.0\n\n", false, "Invalid HTTP reply header line.", 0},
        {"HTTP/1.0 200 OK\nContent-length: 5\n", false, "RHTTPStream reading HTTP reply header.", 0},
        {"HTTP/1.0 200 OK\nContent-len", false, "RHTTPStream reading HTTP reply header.", 0},
        {"HTTP/1.0 200 OK\nContent-length: 5\n", true, "RHTTPStream reading HTTP reply header.", 0},
        {"HTTP/1.0 200 OK\nNo colon here\n\n", false, "RHTTPStream invalid HTTP reply header line.", 0},
        {"HTTP/1.0 302 Found\nServer: x\n\n", false, "Requested HTTP header not found.", 3},
        {"HTTP/1.0 200 OK\nX: " + std::string(RHTTPStream::kMaxReplyHeaderBytes, 'a') + "\n\n", false,
         "RHTTPStream reading HTTP reply header.", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reply.substr(0, 40));
        RScriptedReply reply;
        reply.bytes = c.reply;
        reply.holdSilent = c.silent;
        RScriptedServer server({reply});
        RHTTPStream stream;
        stream.SetTimeout(300);
        stream.Open("127.0.0.1"_rs, "/"_rs, nullptr, server.Port());
        const auto start = std::chrono::steady_clock::now();
        ExpectRException([&] { stream.SendRequest(c.redirects); }, c.message, kExceptionHttp);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// A line break in a path or query is percent-encoded and so stays inside the request line. A
// header value is not encoded, so the request is refused instead.
TEST(RHTTPStreamTest, LineBreaksInRequestTextsCannotAddLines)
{
    RScriptedServer server({{"HTTP/1.0 200 OK\n\n"}});
    RHTTPStream stream;
    stream.Open("127.0.0.1"_rs, "/p\r\nX: 1"_rs, nullptr, server.Port());
    stream.SetMethod(RHTTPStream::kGet);
    stream.SetQuery("a=1\nInjected: yes"_rs);
    ASSERT_TRUE(stream.SendRequest(0));
    EXPECT_EQ(server.Requests()[0].substr(0, server.Requests()[0].find('\n')),
              "GET /p%0D%0AX:%201?a=1%0AInjected:%20yes HTTP/1.0");

    RHTTPStream headers;
    headers.Open("127.0.0.1"_rs, "/"_rs, nullptr, server.Port());
    RVariant value;
    value.SetText(u"v\r\nInjected: yes");
    headers.AddRequestHeader("X"_rs, value);
    ExpectRException([&] { headers.SendRequest(0); }, "Invalid HTTP request header.",
                     kExceptionHttp);
}

// Against python's http.server on 127.0.0.1: a real server's reply with CR LF line ends, a body
// with its length, an echoed POST body and a redirect.
TEST(RHTTPStreamTest, TalksToPythonsHttpServer)
{
    R_REQUIRE_PYTHON("http.server");
    RTest::RTestSandbox sandbox;
    const std::string portFile = sandbox.Path("port").string();
    // The script binds port 0, so the system picks a free port, and reports it by writing a .tmp
    // file and renaming it; the reader can't see half a number. It serves three requests: GET
    // /old, the redirected GET and the POST. With its 10-second timeout handle_request gives up on
    // a request that doesn't come, so the script still ends.
    const char* script = R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def reply(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == '/old': self.reply(302, b'', [('Location', '/new?x=1')])
        else: self.reply(200, ('path ' + self.path + ' host ' + self.headers['Host']).encode())
    def do_POST(self):
        n = int(self.headers['Content-Length'])
        self.reply(201, self.rfile.read(n), [('X-Type', self.headers['Content-Type'])])
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
server.timeout = 10
with open(sys.argv[1] + '.tmp', 'w') as f: f.write(str(server.server_port))
import os; os.rename(sys.argv[1] + '.tmp', sys.argv[1])
for _ in range(3): server.handle_request()
)";
    RTest::RToolResult result;
    // RunPython delivers its result when the script has ended, so it runs beside the requests sent
    // here. The thread writes result, which may be read only after join.
    std::thread python([&] { result = RTest::RunPython(script, {portFile}); });
    uint16_t port = 0;
    for (int i = 0; i < 1000 && port == 0; ++i)
    {
        std::ifstream in(portFile);
        int value = 0;
        if (in >> value)
            port = static_cast<uint16_t>(value);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The join comes before FAIL, which returns from the test: destroying a thread that is still
    // joinable ends the process. It also makes result.errors ready to read.
    if (port == 0)
    {
        python.join();
        FAIL() << "python server did not start: " << result.errors;
    }

    {
        // The checks in this block are EXPECT and not ASSERT, so a failed one still reaches the
        // join below.
        RHTTPStream get;
        get.SetTimeout(5000);
        get.Open("127.0.0.1"_rs, "/old"_rs, nullptr, port);
        get.SetMethod(RHTTPStream::kGet);
        EXPECT_TRUE(get.SendRequest(1));
        const std::string expected = "path /new?x=1 host 127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(get.GetSize(), static_cast<int64_t>(expected.size()));
        EXPECT_EQ(ReadBody(get, get.GetSize()), expected);

        RXmlElement fields("fields");
        RVariant v;
        v.SetText(u"a&b=c d");
        fields.SetAttribute("t", v);
        RHTTPStream post;
        post.SetTimeout(5000);
        post.Open("127.0.0.1"_rs, "/post"_rs, &fields.GetAttributes(), port);
        EXPECT_TRUE(post.SendRequest(0));
        EXPECT_EQ(post.GetStatus(), 201);
        EXPECT_EQ(post.GetReplyHeader("x-type"_rs).ToUTF8String(),
                  "application/x-www-form-urlencoded");
        EXPECT_EQ(ReadBody(post, post.GetSize()), "t=a%26b%3Dc%20d");
    }
    python.join();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
}

} // namespace
