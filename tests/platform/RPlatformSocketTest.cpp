/*
 * Checks the parsing of IPv4 addresses and the error left by a connection that nobody accepts,
 * using the loopback address only.
 */
#include "platform/RPlatformSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

TEST(RPlatformSocketTest, ParsesOnlyDottedQuads)
{
    struct Case
    {
        const char* text;
        bool valid;
        uint32_t hostOrder;
    };
    const Case cases[] = {
        {"127.0.0.1", true, 0x7F000001u}, {"10.1.2.3", true, 0x0A010203u},
        {"255.255.255.255", true, 0xFFFFFFFFu}, {"0.0.0.0", true, 0},
        {"256.1.1.1", false, 0}, {"1.2.3", false, 0}, {"1.2.3.4.5", false, 0},
        {"localhost", false, 0}, {"", false, 0}, {" 1.2.3.4", false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        uint32_t address = 0;
        EXPECT_EQ(RPlatform::ParseIPv4Address(c.text, address), c.valid);
        if (c.valid)
        {
            EXPECT_EQ(ntohl(address), c.hostOrder);
        }
    }
}

TEST(RPlatformSocketTest, RefusedConnectionRecordsTheError)
{
    // A port that was free a moment ago on the loopback address.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one. getsockname then writes that port into
    // the same structure, and closing the probe leaves it without a listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);

    // The refusal must be reported alike with a timeout of 0 and with a real one.
    for (int32_t timeout : {0, 2000})
    {
        SCOPED_TRACE(timeout);
        int protocol = 0;
        ASSERT_TRUE(RPlatform::GetTCPProtocol(protocol));
        const int s = RPlatform::CreateTCPSocket(protocol);
        ASSERT_GE(s, 0);
        // The address goes in network order but the port in host order, hence the ntohs.
        EXPECT_EQ(RPlatform::ConnectIPv4(s, htonl(INADDR_LOOPBACK), ntohs(address.sin_port), timeout),
                  -1);
        EXPECT_EQ(RPlatform::GetLastSocketError(), ECONNREFUSED);
        RPlatform::CloseSocket(s);
    }
}

} // namespace
