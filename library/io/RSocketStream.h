#pragma once

// RSocketStream: a blocking TCP connection read and written as a byte stream; RTCPClientStream
// adds resolving a server's name and connecting to it. The HTTP client (RHTTPStream.h) is built on
// them. Every failure is an RException with code 512 (kExceptionNetwork).
//
// Every socket carries receive and send time-outs (GetTimeout, 30 s unless changed), and
// connecting gives up after the same time, so a silent or vanished server ends a call instead of
// holding the calling thread: a receive that times out ends Read with the bytes it has, a send
// that times out ends Write with "Not all data have been sent.". A time-out of 0 waits without
// limit.
//
// A stream belongs to one thread at a time. Every call may block up to the time-out; never use
// one on the audio thread.

#include <cstdint>

#include "core/RString.h"
#include "io/RStream.h"

class RSocketStream : public RStream
{
public:
    static constexpr int32_t kDefaultTimeoutMs = 30000;

    RSocketStream() = default;
    // Closes the socket when there is one.
    ~RSocketStream() override;

    // Closes a previous socket, then creates a TCP socket of family AF_INET and reads the local
    // host name. Raises "Could not retrieve TCP protocol info.", "Could not create TCP socket."
    // or "Could not resolve host network name." (code 512).
    void Create();
    // Closes the socket (when there is one); the stream then has none.
    void CloseSocket();

    // Sends all bytes. Raises "Could not write to socket stream." without a socket, "All data were
    // not sent before target disconnected." when the connection was lost before any byte went
    // out, and "Not all data have been sent." when only a part went out (also after a time-out).
    // A lost connection marks the stream disconnected. A count of 0 or less sends nothing.
    void Write(const void* data, int64_t count) override;
    // Receives until `count` bytes have arrived. When the peer closed the connection or a receive
    // failed, the stream is marked disconnected and the bytes read so far are returned, or -1
    // when there were none. A time-out ends the call with the bytes read so far (0 when none).
    // Raises "The network socket stream has not been initialized." (code 512) without a socket.
    int64_t Read(void* data, int64_t count) override;

    // Time-out of receives, sends and connection attempts in milliseconds; applies to sockets
    // created afterwards. 0 or less waits without limit.
    void SetTimeout(int32_t milliseconds) { timeoutMs = milliseconds; }
    int32_t GetTimeout() const { return timeoutMs; }

    bool HasSocket() const { return socket >= 0; }
    bool IsDisconnected() const { return disconnected != 0; }
    const RString& GetLocalHostName() const { return localHostName; }

protected:
    // At most this many more bytes are received while it is 0 or more; Read then returns what it
    // has, as at the end of the data. -1: no limit. Parsers of outside data bound themselves with
    // it.
    int64_t readLimit = -1;
    // Set by a Read that ended before `count` bytes arrived (end of data, failure, time-out or the
    // read limit).
    bool shortRead = false;
    int32_t disconnected = 0;
    int socket = -1;

private:
    RString localHostName;
    int protocolNumber = 0;
    int32_t timeoutMs = kDefaultTimeoutMs;
};

class RTCPClientStream : public RSocketStream
{
public:
    RTCPClientStream() = default;
    ~RTCPClientStream() override;

    // A dotted IPv4 address is used as it is; any other text is looked up and its first IPv4
    // address used, the resolver's name for it kept in GetRemoteHostName. Raises "Could not
    // resolve network name \"{0}\"." (code 512) with the text when the look-up fails.
    void Resolve(const RString& host);
    // Connects to the resolved address; port 0 means the stored port, any other is stored first.
    // Raises "Could not connect to a TCP server (host {0}, port {1}, code {2})." (code 512) with
    // the address in dotted-decimal notation, the port and the connect call's result, -1.
    void Connect(uint16_t port);

    bool IsResolved() const { return resolved != 0; }
    const RString& GetRemoteHostName() const { return remoteHostName; }
    // In network byte order.
    uint32_t GetAddress() const { return address; }
    uint16_t GetPort() const { return port; }

protected:
    int32_t resolved = 0;
    RString remoteHostName;
    uint32_t address = 0;
    uint16_t port = 0;
};
