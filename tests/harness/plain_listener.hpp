// A loopback TCP port that accepts nothing and only tells whether anybody connected:
// the target of requests that must never leave the program (plain http).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace brevanta::testing {

class plainListener {
public:
    plainListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd_);
            throw std::runtime_error("listen failed");
        }
        port_ = ntohs(address.sin_port);
    }
    plainListener(const plainListener&) = delete;
    plainListener& operator=(const plainListener&) = delete;
    ~plainListener() { ::close(fd_); }

    std::uint16_t port() const noexcept { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // True when a connection is waiting to be accepted (the kernel completes the
    // handshake without us, so a client that tried has connected by now).
    bool connected() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace brevanta::testing
