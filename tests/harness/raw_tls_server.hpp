// A TLS server on a loopback port that answers every request with raw bytes a test
// chooses: malformed, oversized, slow or never-ending answers that a well-behaved HTTP
// server library would refuse to send.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/certificates.hpp"

namespace brevanta::testing {

// Bytes written `times` times in a row (a flood without a flood in memory).
struct rawPiece {
    // Implicit, so that a list of texts is a list of pieces.
    rawPiece(std::string b, std::size_t t = 1) : bytes(std::move(b)), times(t) {}
    rawPiece(const char* b) : bytes(b) {}
    std::string bytes;
    std::size_t times = 1;
};

// The bytes of one answer, written piece by piece.
struct rawAnswer {
    std::vector<rawPiece> pieces;
    // Before every piece but the first.
    std::chrono::milliseconds pause{0};
    // After the last piece the connection stays open until the client leaves.
    bool holdOpen = false;
};

// Given the request's head (request line and header fields), the answer.
using rawResponder = std::function<rawAnswer(const std::string& head)>;

class rawTLSServer {
public:
    // Listens on 127.0.0.1:`port` (0: a free one) with `material`'s server
    // certificate; throws when the port cannot be bound.
    rawTLSServer(std::uint16_t port, const sandbox::tlsMaterial& material);
    ~rawTLSServer();
    rawTLSServer(const rawTLSServer&) = delete;
    rawTLSServer& operator=(const rawTLSServer&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:<port>"
    std::string origin() const;

    // For the connections that start from now on.
    void respond(rawResponder responder);
    void present(const sandbox::tlsMaterial& material);

    struct state;

private:
    std::unique_ptr<state> state_;
};

}  // namespace brevanta::testing
