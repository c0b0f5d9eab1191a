// A bare TCP client for the loopback listener tests: it sends exactly the bytes a
// test writes (method, target and Host included) and reads until the peer closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace brevanta::testing {

using namespace std::chrono_literals;

class rawConnection {
public:
    explicit rawConnection(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd_);
            throw std::runtime_error("connect failed");
        }
    }
    rawConnection(const rawConnection&) = delete;
    rawConnection& operator=(const rawConnection&) = delete;
    ~rawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }

    // False when the peer has already gone.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Everything the peer sends until it closes; nullopt when it is still open after `limit`.
    std::optional<std::string> readUntilClosed(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string received;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return received;  // reset by the peer: closed as well
            if (got == 0) return received;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // The port this end of the connection was given.
    std::uint16_t localPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
        return ntohs(address.sin_port);
    }

    // True when the peer has closed (or reset) the connection without waiting.
    bool closedByPeer() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char byte = 0;
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_PEEK);
        return got <= 0;
    }

private:
    int fd_ = -1;
};

struct rawResponse {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // lower-case names
    std::string body;

    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

inline std::string lowerASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Splits a whole response read until close; the status is 0 when it is not HTTP.
inline rawResponse parseResponse(const std::string& text) {
    rawResponse response;
    const std::size_t headEnd = text.find("\r\n\r\n");
    if (!text.starts_with("HTTP/1.1 ") || headEnd == std::string::npos || text.size() < 12) return response;
    response.status = std::stoi(text.substr(9, 3));
    std::size_t line = text.find("\r\n") + 2;
    while (line < headEnd) {
        const std::size_t end = text.find("\r\n", line);
        const std::string field = text.substr(line, end - line);
        const std::size_t colon = field.find(':');
        std::string value = field.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        response.headers.emplace(lowerASCII(field.substr(0, colon)), std::move(value));
        line = end + 2;
    }
    response.body = text.substr(headEnd + 4);
    return response;
}

inline std::string request(std::string_view method, std::string_view target, std::string_view host) {
    std::string text;
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    text.append("Host: ").append(host).append("\r\nConnection: close\r\n\r\n");
    return text;
}

// One request on a fresh connection, the response read until the server closes.
inline rawResponse roundTrip(std::uint16_t port, const std::string& bytes) {
    rawConnection connection(port);
    if (!connection.send(bytes)) return {};
    const auto received = connection.readUntilClosed();
    return received ? parseResponse(*received) : rawResponse{};
}

}  // namespace brevanta::testing
