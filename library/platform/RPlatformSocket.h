#pragma once

// Blocking IPv4 TCP sockets over the POSIX socket calls. Every failing call records the system's
// error number as the calling thread's last socket error (GetLastSocketError), read before any
// other call can change it.
//
// Sends never raise SIGPIPE (a peer that went away must not end the host's process). Receive and
// send time-outs make a silent peer end a call as a would-block result. Any thread may call these;
// a socket belongs to one thread at a time.

#include <cstdint>
#include <string>

namespace RPlatform {

constexpr int kInvalidSocket = -1;

int GetLastSocketError();

// The protocol number of "tcp" from the system's protocol table; IPPROTO_TCP when the table lacks
// it (minimal systems ship without one, and a stream socket of family AF_INET is TCP anyway).
// False only when the system knows no protocol named "tcp" and has no fallback.
bool GetTCPProtocol(int& protocol);
// A blocking stream socket of family AF_INET, close-on-exec; kInvalidSocket on failure.
int CreateTCPSocket(int protocol);
void CloseSocket(int socket);
// The machine's host name; false on failure.
bool GetLocalHostName(std::string& name);

// Switches the socket between blocking and non-blocking operation.
bool SetSocketBlocking(int socket, bool blocking);
// Receive and send time-outs in milliseconds; 0 or less waits without limit.
bool SetSocketTimeouts(int socket, int32_t milliseconds);

// A dotted-decimal IPv4 address ("a.b.c.d") in network byte order; false for anything else.
bool ParseIPv4Address(const char* text, uint32_t& address);
// The first IPv4 address of a host name, in network byte order, and the name the resolver gives
// for it (the canonical name, or the name asked for); false when the lookup fails.
bool ResolveIPv4Host(const char* name, uint32_t& address, std::string& resolvedName);

// Connects to address:port (address in network byte order, port in host order). With
// timeoutMs > 0 the connection attempt is abandoned after that long (ETIMEDOUT). Returns 0 on
// success, -1 on failure (error recorded).
int ConnectIPv4(int socket, uint32_t address, uint16_t port, int32_t timeoutMs);

enum class RSocketResult
{
    kDone,        // `transferred` bytes moved (at least 1)
    kClosed,      // the peer closed the connection (receive 0, or send 0)
    kWouldBlock,  // nothing moved in time (non-blocking socket or time-out)
    kFailed       // the connection failed (error recorded)
};

// One send or receive call of at most `count` bytes.
RSocketResult SendSome(int socket, const void* data, int64_t count, int64_t& transferred);
RSocketResult ReceiveSome(int socket, void* data, int64_t count, int64_t& transferred);

} // namespace RPlatform
