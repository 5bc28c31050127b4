#pragma once

// A scripted TCP server on a loopback address (127.0.0.1 unless given) for the socket and HTTP
// stream tests. It listens on an
// ephemeral port and answers one connection per scripted reply, in order, on its own thread:
// it reads the request (up to an empty line, then a Content-Length body when there is one),
// records it, sends the reply bytes and then closes, or holds the connection silent. Every wait is
// bounded, so a failing test never hangs; the destructor stops and joins the thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RSocketTest {

struct RScriptedReply
{
    std::string bytes;      // "{port}" is replaced by the server's port
    bool holdSilent = false;  // after the bytes, keep the connection open without sending
    bool readRequest = true;  // false: reply (or close) at once, without reading
};

class RScriptedServer
{
public:
    explicit RScriptedServer(std::vector<RScriptedReply> script, const char* loopbackAddress = "127.0.0.1")
        : replies(std::move(script))
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (::inet_pton(AF_INET, loopbackAddress, &address.sin_addr) != 1 ||
            (ntohl(address.sin_addr.s_addr) >> 24) != 127)
            return;
        address.sin_port = 0;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0)
            return;
        socklen_t size = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        worker = std::thread([this] { Serve(); });
    }

    ~RScriptedServer()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
        if (listener >= 0)
            ::close(listener);
    }

    uint16_t Port() const { return port; }
    // Connections accepted so far.
    int Connections() const { return accepted.load(); }

    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> guard(lock);
        return requests;
    }

    // A port on 127.0.0.1 where nothing listens (bound once, then closed).
    static uint16_t UnusedPort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(s);
        return ntohs(address.sin_port);
    }

private:
    bool WaitReadable(int fd, int milliseconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!stop && std::chrono::steady_clock::now() < deadline)
        {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) > 0)
                return true;
        }
        return false;
    }

    std::string ReadRequest(int fd)
    {
        std::string request;
        char buffer[4096];
        size_t headerEnd = std::string::npos;
        size_t wanted = SIZE_MAX;
        while (request.size() < wanted && WaitReadable(fd, 5000))
        {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
            if (headerEnd == std::string::npos)
            {
                headerEnd = request.find("\n\n");
                if (headerEnd == std::string::npos)
                    continue;
                headerEnd += 2;
                wanted = headerEnd;
                const size_t length = request.find("Content-Length: ");
                if (length != std::string::npos && length < headerEnd)
                    wanted += std::stoul(request.substr(length + 16));
            }
        }
        return request;
    }

    void Serve()
    {
        for (const RScriptedReply& reply : replies)
        {
            if (!WaitReadable(listener, 5000))
                return;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            ++accepted;
            const std::string request = reply.readRequest ? ReadRequest(fd) : std::string();
            {
                std::lock_guard<std::mutex> guard(lock);
                requests.push_back(request);
            }
            std::string bytes = reply.bytes;
            for (size_t at = bytes.find("{port}"); at != std::string::npos; at = bytes.find("{port}"))
                bytes.replace(at, 6, std::to_string(port));
            size_t sent = 0;
            while (sent < bytes.size() && !stop)
            {
                pollfd wait{fd, POLLOUT, 0};
                if (::poll(&wait, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            if (reply.holdSilent)
            {
                // Until the client gives up (it closes) or the test ends.
                char byte;
                while (WaitReadable(fd, 5000) && ::recv(fd, &byte, 1, 0) > 0)
                {
                }
            }
            ::close(fd);
        }
    }

    std::vector<RScriptedReply> replies;
    int listener = -1;
    uint16_t port = 0;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::mutex lock;
    std::vector<std::string> requests;
};

} // namespace RSocketTest
