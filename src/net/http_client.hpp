// The single HTTPS client of the program: one fresh connection per request, HTTP/1.1
// over TLS 1.2 or later, no redirects followed, proxies from the environment, and a
// body read that stops at a caller-chosen limit. Safe for concurrent requests.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/context.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/secret.hpp"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace brevanta::net {

// Header fields; names are compared without regard to ASCII case. A field that
// carries a credential is kept apart, its value held as a secret.
class httpHeaders {
public:
    // Replaces every earlier value of the name.
    void set(std::string_view name, std::string value);
    void setSecret(std::string_view name, support::secret value);
    void add(std::string_view name, std::string value);
    // The first value of a field that isn't secret, or empty when absent.
    std::string get(std::string_view name) const;
    // The value of a secret field, or empty when absent.
    std::string_view secretValue(std::string_view name) const;
    bool contains(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const noexcept { return entries_; }
    const std::vector<std::pair<std::string, support::secret>>& secretEntries() const noexcept { return secrets_; }

private:
    void erase(std::string_view name);

    std::vector<std::pair<std::string, std::string>> entries_;
    std::vector<std::pair<std::string, support::secret>> secrets_;
};

struct httpResponse;

struct httpRequest {
    std::string method = "GET";
    std::string url;
    httpHeaders headers;
    // Only the token exchange sends a body, and it carries the code and the verifier.
    support::secret body;
    // Told after each piece of the final answer's body, on the thread that runs
    // send(), when the answer declared a length within the body limit and isn't
    // compressed: such a body has room for all of it from its first piece and never
    // moves, so another thread may read what has arrived while the rest comes in.
    // `length` is the declared length.
    std::function<void(const httpResponse& response, std::size_t length)> onBodyPiece;
};

struct httpResponse {
    int status = 0;
    httpHeaders headers;
    // At most the chosen limit plus one byte, with the parser's padding after it.
    std::shared_ptr<support::json::paddedText> body;
    // False when reading the body failed or stopped early (the limit plus one byte
    // arrived, the connection broke, or the context ended during the read).
    bool bodyComplete = false;
    // When the response headers arrived.
    support::steadyClock::time_point headersAt{};
};

struct clientSettings {
    // PEM files of extra trust anchors, added to the system's store.
    std::vector<std::string> caFiles;
    // PEM text of extra trust anchors (tests hand their own CA here).
    std::vector<std::string> caCertificates;
};

// Chooses the body limit from the status once the headers are in.
using bodyLimit = std::function<std::size_t(int status)>;

class httpClient {
public:
    explicit httpClient(clientSettings settings);
    ~httpClient();
    httpClient(const httpClient&) = delete;
    httpClient& operator=(const httpClient&) = delete;

    // Fails only when no response arrived (an address that is not https, connection,
    // TLS, time-out or cancellation, a header block over 65536 bytes); the caller tells cancellation from a deadline
    // by its context. A 3xx answer is returned as it is.
    support::result<httpResponse> send(const support::contextRef& ctx, const httpRequest& request, const bodyLimit& limit) const;

    // Puts this client's trust anchors (the system's and the extra ones) into a TLS
    // context's store, so that the program's other TLS connections trust exactly what
    // its requests trust. Fails when the anchors could not be loaded.
    support::status trustAnchors(ssl_ctx_st* context) const;

    struct state;

private:
    std::unique_ptr<state> state_;
};

// True when the address's scheme is https (in any case). The client sends nothing
// else: keys, tokens and authorization codes never cross the network in the clear.
bool httpsAddress(std::string_view url) noexcept;

// A client that trusts the system store plus the given extra anchors.
std::shared_ptr<httpClient> newHTTPClient(clientSettings extra = {});

}  // namespace brevanta::net
