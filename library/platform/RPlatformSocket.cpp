/*
 * Wraps the POSIX IPv4 stream-socket calls so that callers get plain results, while the error
 * number of a failed system call goes through Record into a per-thread variable. A caller parses
 * or resolves an address, creates a socket with the protocol from GetTCPProtocol, connects, moves
 * bytes with SendSome and ReceiveSome, and ends with CloseSocket. Addresses stay in network byte
 * order throughout; only the port is converted. The caller owns the descriptor, and a failed
 * connect leaves it open.
 */
#include "platform/RPlatformSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace RPlatform {

namespace {

// Set on failure and not cleared by a later success, so it is meaningful only right after a call
// that reported failure.
thread_local int lastSocketError = 0;

void Record(int code)
{
    lastSocketError = code;
}

} // namespace

int GetLastSocketError()
{
    return lastSocketError;
}

bool GetTCPProtocol(int& protocol)
{
    // The reentrant lookup keeps its strings in buffer; only the number leaves this function. A
    // missing entry and a failed lookup both fall through to IPPROTO_TCP.
    protoent entry;
    protoent* found = nullptr;
    char buffer[1024];
    if (::getprotobyname_r("tcp", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    {
        protocol = found->p_proto;
        return true;
    }
    protocol = IPPROTO_TCP;
    return true;
}

int CreateTCPSocket(int protocol)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (s < 0)
    {
        Record(errno);
        return kInvalidSocket;
    }
    return s;
}

void CloseSocket(int socket)
{
    if (socket >= 0)
        ::close(socket);
}

bool GetLocalHostName(std::string& name)
{
    char buffer[256];
    if (::gethostname(buffer, sizeof buffer) != 0)
    {
        Record(errno);
        return false;
    }
    // A host name cut to fit may come back without a terminator, so the last byte is forced to
    // zero before the string is built.
    buffer[sizeof buffer - 1] = 0;
    name = buffer;
    return true;
}

bool SetSocketBlocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
    {
        Record(errno);
        return false;
    }
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted != flags && ::fcntl(socket, F_SETFL, wanted) != 0)
    {
        Record(errno);
        return false;
    }
    return true;
}

bool SetSocketTimeouts(int socket, int32_t milliseconds)
{
    // A zero timeval means no limit, which is how 0 or a negative argument is passed on. 2500 ms
    // becomes 2 s and 500000 us.
    timeval limit{};
    if (milliseconds > 0)
    {
        limit.tv_sec = milliseconds / 1000;
        limit.tv_usec = (milliseconds % 1000) * 1000;
    }
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
    {
        Record(errno);
        return false;
    }
    return true;
}

bool ParseIPv4Address(const char* text, uint32_t& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

bool ResolveIPv4Host(const char* name, uint32_t& address, std::string& resolvedName)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(name, nullptr, &hints, &list);
    if (result != 0 || list == nullptr)
    {
        // getaddrinfo returns codes of its own, which are not errno values. Only EAI_SYSTEM leaves
        // the cause in errno; other failures are recorded as EHOSTUNREACH.
        Record(result == EAI_SYSTEM ? errno : EHOSTUNREACH);
        return false;
    }
    bool found = false;
    for (addrinfo* item = list; item != nullptr; item = item->ai_next)
    {
        if (item->ai_family == AF_INET && item->ai_addr != nullptr &&
            item->ai_addrlen >= sizeof(sockaddr_in))
        {
            address = reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr.s_addr;
            // The resolver sets the canonical name on the first entry only, so it is read from
            // list and not from item. The assignment copies it before the list is freed.
            resolvedName = list->ai_canonname != nullptr ? list->ai_canonname : name;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(list);
    if (!found)
        Record(EHOSTUNREACH);
    return found;
}

int ConnectIPv4(int socket, uint32_t address, uint16_t port, int32_t timeoutMs)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;

    if (timeoutMs <= 0)
    {
        int result;
        do
            result = ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        while (result != 0 && errno == EINTR);
        if (result != 0)
        {
            Record(errno);
            return -1;
        }
        return 0;
    }

    // A bounded attempt: connect without blocking, then wait for the outcome.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        Record(errno);
        return -1;
    }
    // Holds the result as an error number, 0 for connected, so that the fcntl restoring the
    // original flags cannot overwrite it through errno. Success, failure and time-out all pass
    // through that restore.
    int outcome = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
    {
        if (errno != EINPROGRESS)
        {
            outcome = errno;
        }
        else
        {
            // A fixed deadline keeps interrupted polls from stretching the limit: with 3000 ms, a
            // signal after 1200 ms leaves about 1800 ms for the next poll.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0)
                {
                    outcome = ETIMEDOUT;
                    break;
                }
                pollfd wait{socket, POLLOUT, 0};
                const int ready = ::poll(&wait, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready < 0)
                {
                    outcome = errno;
                    break;
                }
                if (ready == 0)
                    continue;
                // Readiness only means the attempt has ended. SO_ERROR tells how: 0 for connected,
                // otherwise an error number such as ECONNREFUSED.
                int error = 0;
                socklen_t size = sizeof error;
                if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
                outcome = error;
                break;
            }
        }
    }
    ::fcntl(socket, F_SETFL, flags);
    if (outcome != 0)
    {
        Record(outcome);
        return -1;
    }
    return 0;
}

RSocketResult SendSome(int socket, const void* data, int64_t count, int64_t& transferred)
{
    transferred = 0;
    // Repeats only after a signal interrupted the call before any byte moved. A short send is
    // kDone too, so the caller advances by transferred and calls again. Pass a count of at least
    // 1, since a zero result reads as kClosed.
    for (;;)
    {
        const ssize_t sent = ::send(socket, data, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (sent > 0)
        {
            transferred = sent;
            return RSocketResult::kDone;
        }
        if (sent == 0)
            return RSocketResult::kClosed;
        if (errno == EINTR)
            continue;
        Record(errno);
        return errno == EAGAIN || errno == EWOULDBLOCK ? RSocketResult::kWouldBlock
                                                       : RSocketResult::kFailed;
    }
}

RSocketResult ReceiveSome(int socket, void* data, int64_t count, int64_t& transferred)
{
    transferred = 0;
    for (;;)
    {
        const ssize_t got = ::recv(socket, data, static_cast<size_t>(count), 0);
        if (got > 0)
        {
            transferred = got;
            return RSocketResult::kDone;
        }
        if (got == 0)
            return RSocketResult::kClosed;
        if (errno == EINTR)
            continue;
        Record(errno);
        // Record leaves errno alone, so it can still be tested here. A time-out set by
        // SetSocketTimeouts arrives as EAGAIN and becomes kWouldBlock.
        return errno == EAGAIN || errno == EWOULDBLOCK ? RSocketResult::kWouldBlock
                                                       : RSocketResult::kFailed;
    }
}

} // namespace RPlatform
