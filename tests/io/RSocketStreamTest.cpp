/*
 * Drives a TCP client stream against a scripted server on the loopback address, with no outside
 * network needed. The server thread takes one connection for a scripted reply, records the request
 * and then answers, closes or stays silent. Return values of Read tell the outcomes apart: a count
 * for data, 0 when the time ran out and -1 once the peer has closed.
 */
#include "io/RSocketStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <string>

#include "core/RException.h"
#include "RSocketTestServer.h"
#include "RStreamTestSupport.h"

using RSocketTest::RScriptedReply;
using RSocketTest::RScriptedServer;
using RStreamTest::ExpectRException;

namespace {

// The order matters: the socket is created and the address resolved before Connect, which is given
// the port alone and uses both.
void ConnectLocal(RTCPClientStream& stream, uint16_t port)
{
    stream.Create();
    stream.Resolve("127.0.0.1"_rs);
    stream.Connect(port);
}

TEST(RSocketStreamTest, WritesAndReadsUntilThePeerCloses)
{
    RScriptedServer server({{"abc"}});
    RTCPClientStream stream;
    ConnectLocal(stream, server.Port());
    EXPECT_FALSE(stream.GetLocalHostName().IsEmpty());
    EXPECT_EQ(stream.GetPort(), server.Port());
    // The empty line marks the end of the request for the server. Without it the server would wait
    // for more input, up to 5 seconds, before answering.
    stream.Write("hi\n\n", 4);
    stream.Write("", 0);

    char buffer[10];
    // Ten bytes are asked for and three arrive: the read goes on until the peer closes and then
    // returns what it has. The next one has nothing left and gives -1.
    EXPECT_EQ(stream.Read(buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_TRUE(stream.IsDisconnected());
    EXPECT_EQ(stream.Read(buffer, 10), -1);
    // The server records the request before it sends the reply, so the record is complete once
    // "abc" has been read. It also shows that the empty write sent nothing.
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"hi\n\n"});
}

TEST(RSocketStreamTest, ResolvesDottedAddressesAndLocalNames)
{
    RTCPClientStream stream;
    stream.Resolve("127.0.0.1"_rs);
    EXPECT_TRUE(stream.IsResolved());
    // The address is held in network byte order, hence htonl.
    EXPECT_EQ(stream.GetAddress(), htonl(INADDR_LOOPBACK));

    RTCPClientStream named;
    named.Resolve("localhost"_rs);
    EXPECT_EQ(named.GetAddress(), htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(named.GetRemoteHostName().IsEmpty());

    // A name the resolver cannot take (an embedded zero) fails before any look-up.
    RTCPClientStream broken;
    const char16_t name[] = {u'a', 0, u'b'};
    // The expected text is joined from parts because a zero inside a literal would end the C
    // string there. The message must keep the whole name, zero included.
    ExpectRException([&] { broken.Resolve(RString(name, 3)); },
                     std::string("Could not resolve network name \"a") + '\0' + "b\".",
                     kExceptionNetwork);
    EXPECT_FALSE(broken.IsResolved());
}

TEST(RSocketStreamTest, ConnectFailureNamesAddressPortAndCode)
{
    const uint16_t port = RScriptedServer::UnusedPort();
    RTCPClientStream stream;
    stream.Create();
    stream.Resolve("127.0.0.1"_rs);
    ExpectRException([&] { stream.Connect(port); },
                     "Could not connect to a TCP server (host 127.0.0.1, port " +
                         std::to_string(port) + ", code -1).",
                     kExceptionNetwork);
    // The port is remembered even though the connection failed.
    EXPECT_EQ(stream.GetPort(), port);
}

TEST(RSocketStreamTest, OperationsWithoutSocketRaise)
{
    RSocketStream stream;
    char buffer[4];
    ExpectRException([&] { stream.Read(buffer, 4); },
                     "The network socket stream has not been initialized.", kExceptionNetwork);
    ExpectRException([&] { stream.Write(buffer, 4); }, "Could not write to socket stream.",
                     kExceptionNetwork);
}

// Writing to a peer that went away raises (and never ends the process with SIGPIPE).
TEST(RSocketStreamTest, WritingToAClosedPeerRaisesDisconnected)
{
    RScriptedReply closeAtOnce;
    closeAtOnce.readRequest = false;
    RScriptedServer server({closeAtOnce});
    RTCPClientStream stream;
    ConnectLocal(stream, server.Port());
    char byte;
    EXPECT_EQ(stream.Read(&byte, 1), -1);  // the server's close has arrived

    const std::string piece(1024, 'x');
    std::string message;
    // The first writes after the close may still succeed, because the system accepts them before
    // the peer's refusal comes back. The loop repeats until one raises, with 1000 rounds as the
    // bound.
    for (int i = 0; i < 1000 && message.empty(); ++i)
    {
        try
        {
            stream.Write(piece.data(), static_cast<int64_t>(piece.size()));
        }
        catch (const RException& e)
        {
            message = e.GetMessageUTF8();
            EXPECT_EQ(e.GetCode(), kExceptionNetwork);
        }
    }
    EXPECT_EQ(message, "All data were not sent before target disconnected.");
    EXPECT_TRUE(stream.IsDisconnected());
}

TEST(RSocketStreamTest, SilentPeerEndsAReadAtTheTimeOut)
{
    RScriptedReply silent;
    silent.bytes = "ab";
    silent.holdSilent = true;
    RScriptedServer server({silent});
    RTCPClientStream stream;
    // Set before connecting, so that it is in force for the read below.
    stream.SetTimeout(200);
    ConnectLocal(stream, server.Port());
    stream.Write("x\n\n", 3);
    char buffer[10];
    const auto start = std::chrono::steady_clock::now();
    // Two bytes came and eight are missing, so the read returns the two when the time runs out.
    // The 3-second limit lies below the 5 seconds for which the server holds the connection, so a
    // close by the server cannot pass for a time-out.
    EXPECT_EQ(stream.Read(buffer, 10), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(stream.IsDisconnected());
    EXPECT_EQ(stream.Read(buffer, 10), 0);
}

} // namespace
