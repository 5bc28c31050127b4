#include "io/RSocketStream.h"

#include <string>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RSystemPath.h"
#include "platform/RPlatformSocket.h"

using RPlatform::RSocketResult;

namespace {

[[noreturn]] void ThrowNetwork(const char* message)
{
    throw RException(message, kExceptionNetwork);
}

} // namespace

// ---- RSocketStream

RSocketStream::~RSocketStream()
{
    CloseSocket();
}

void RSocketStream::CloseSocket()
{
    if (socket >= 0)
    {
        RPlatform::CloseSocket(socket);
        socket = -1;
    }
}

void RSocketStream::Create()
{
    CloseSocket();
    if (!RPlatform::GetTCPProtocol(protocolNumber))
        ThrowNetwork("Could not retrieve TCP protocol info.");
    socket = RPlatform::CreateTCPSocket(protocolNumber);
    if (socket < 0)
        ThrowNetwork("Could not create TCP socket.");
    RPlatform::SetSocketTimeouts(socket, timeoutMs);
    std::string name;
    if (!RPlatform::GetLocalHostName(name))
        ThrowNetwork("Could not resolve host network name.");
    localHostName = FromSystemPath(name);
}

void RSocketStream::Write(const void* data, int64_t count)
{
    if (socket < 0)
        ThrowNetwork("Could not write to socket stream.");
    if (count <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int64_t sent = 0;
    while (sent < count)
    {
        int64_t n = 0;
        const RSocketResult result = RPlatform::SendSome(socket, bytes + sent, count - sent, n);
        if (result == RSocketResult::kDone)
        {
            sent += n;
            continue;
        }
        if (result == RSocketResult::kWouldBlock)
            break;
        disconnected = 1;
        if (sent == 0)
            ThrowNetwork("All data were not sent before target disconnected.");
        break;
    }
    if (sent < count)
        ThrowNetwork("Not all data have been sent.");
}

int64_t RSocketStream::Read(void* data, int64_t count)
{
    if (socket < 0)
        ThrowNetwork("The network socket stream has not been initialized.");
    shortRead = false;
    if (count <= 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    int64_t wanted = count;
    if (readLimit >= 0 && wanted > readLimit)
        wanted = readLimit;
    int64_t got = 0;
    while (got < wanted)
    {
        int64_t n = 0;
        const RSocketResult result = RPlatform::ReceiveSome(socket, bytes + got, wanted - got, n);
        if (result == RSocketResult::kDone)
        {
            got += n;
            continue;
        }
        shortRead = true;
        if (result == RSocketResult::kWouldBlock)
            break;
        disconnected = 1;
        if (got == 0)
            return -1;
        break;
    }
    if (readLimit >= 0)
        readLimit -= got;
    if (got < count)
        shortRead = true;
    return got;
}

// ---- RTCPClientStream

RTCPClientStream::~RTCPClientStream() = default;

void RTCPClientStream::Resolve(const RString& host)
{
    std::string text;
    bool found = ToSystemPath(host, text);
    if (found && !RPlatform::ParseIPv4Address(text.c_str(), address))
    {
        std::string name;
        found = RPlatform::ResolveIPv4Host(text.c_str(), address, name);
        if (found)
            remoteHostName = FromSystemPath(name);
    }
    if (!found)
    {
        RFormatter formatter(RTextRef("Could not resolve network name \"{0}\"."));
        formatter.AddString(host);
        throw RException::FromFormatter(RString(), formatter, kExceptionNetwork);
    }
    resolved = 1;
}

void RTCPClientStream::Connect(uint16_t newPort)
{
    if (newPort != 0)
        port = newPort;
    const int result = socket >= 0 ? RPlatform::ConnectIPv4(socket, address, port, GetTimeout()) : -1;
    if (result != 0)
    {
        const auto* octets = reinterpret_cast<const uint8_t*>(&address);
        RString dotted;
        for (int i = 0; i < 4; ++i)
        {
            if (i > 0)
                dotted.Append(u'.');
            dotted.Append(RString::FromInteger(octets[i]));
        }
        RFormatter formatter(
            RTextRef("Could not connect to a TCP server (host {0}, port {1}, code {2})."));
        formatter.AddString(dotted).AddInteger(port).AddInteger(result);
        throw RException::FromFormatter(RString(), formatter, kExceptionNetwork);
    }
    disconnected = 0;
}
