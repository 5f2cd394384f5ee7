/*
 * Makes one blocking HTTP exchange over a loopback TCP socket and picks ports for test servers. A
 * request is sent whole, then the reply is gathered until the peer closes, a read fails or time
 * runs out, and only then split into status, head and body. Failure to create a socket throws,
 * while a failed connect or send gives an empty answer with status 0.
 */
#include "tests/scripts/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace http {

namespace {

// A TCP socket, closed when it goes.
class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (fd_ < 0) {
            throw std::runtime_error("no socket");
        }
    }
    ~Socket() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

Answer get(int port, const std::string& target, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Socket s;
    sockaddr_in address = loopback(port);
    if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&address),
                  sizeof address) != 0) {
        return {};
    }
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Connection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error here, where SIGPIPE would
    // end the test program.
    if (::send(s.fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return {};
    }
    std::string all;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{s.fd(), POLLIN, 0};
        // The time left shrinks each round, so a trickling reply cannot extend the wait. It must
        // be positive, as poll takes a negative timeout as no limit.
        if (left.count() <= 0 ||
            ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t n = ::read(s.fd(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        all.append(buffer, static_cast<size_t>(n));
    }
    Answer answer;
    const auto end = all.find("\r\n\r\n");
    // With no blank line, end is npos and all that came becomes the head.
    answer.head = all.substr(0, end);
    if (end != std::string::npos) {
        answer.body = all.substr(end + 4);
    }
    // In "HTTP/1.1 200 OK" the prefix fills 0 to 8, so the code is at 9 to 11.
    if (all.rfind("HTTP/1.1 ", 0) == 0 && all.size() >= 12) {
        answer.status = std::stoi(all.substr(9, 3));
    }
    return answer;
}

int freePort()
{
    Socket s;
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    // Binding port 0 lets the kernel choose; getsockname writes its choice into address.
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&address), &size) !=
            0) {
        throw std::runtime_error("no free port");
    }
    return ntohs(address.sin_port);
}

} // namespace http
