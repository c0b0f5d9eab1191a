#include "cli/api/api.hpp"

#include <array>
#include <mutex>

#include "cli/api/problem.hpp"
#include "cli/app/build_settings.hpp"
#include "support/duration.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::cli {
namespace {

struct allowedEndpoint {
    std::string_view path;
    bool needsCredential;
};

constexpr std::array<allowedEndpoint, 9> allowedEndpoints{{
    {"/v1/account", true},
    {"/v1/account/entitlements", true},
    {"/v1/account/usage", true},
    {"/v1/account/coverage", true},
    {"/v1/account/data-access", true},
    {"/v1/fixtures", true},
    {"/v1/odds", true},
    {"/v1/auth/cli", false},
    {"/catalogue/v1", false},
}};

const allowedEndpoint* findEndpoint(endpoint path) {
    for (const allowedEndpoint& e : allowedEndpoints) {
        if (e.path == path) return &e;
    }
    return nullptr;
}

// Keeps debug lines of concurrent requests whole.
std::mutex& debugLock() {
    static std::mutex lock;
    return lock;
}

support::error interrupted(std::string firstPart) { return support::wrap(support::canceled(), firstPart); }

bool canceledByCaller(const support::contextRef& ctx) {
    const auto reason = ctx->err();
    return reason && reason->contains(support::canceled());
}

// The request for a path of the allow-list with the credential its rule asks for.
support::result<net::httpRequest> buildRequest(const app& a, endpoint path, const queryParameters& query,
                                               const requestCredential& credential) {
    const allowedEndpoint* allowed = findEndpoint(path);
    if (allowed == nullptr) return support::failure("invalid API request configuration");
    if (!allowed->needsCredential && !credential.secret().empty()) {
        return support::failure("invalid API request configuration");
    }
    if (allowed->needsCredential && !credential.valid()) return support::failure("invalid API request configuration");
    if (a.http == nullptr) return support::failure("could not construct API request");
    // The build refuses such an origin; a key or token stays off the wire all the same.
    if (!net::httpsAddress(a.origin)) return support::failure(std::string(plainOrigin));

    net::httpRequest request;
    request.url = a.origin;
    request.url += path;
    if (const std::string encoded = encodeQuery(query); !encoded.empty()) {
        request.url += '?';
        request.url += encoded;
    }
    request.headers.set("Accept", "application/json, application/problem+json");
    request.headers.set("User-Agent", "brevanta-cli/" + std::string(build::version));
    credential.apply(request.headers);
    return request;
}

// What the answer to one request means: a checked 200 JSON body with its index, the
// problem of any other status, or a failure that says what went wrong. `started` is
// when the request was sent; `arriving` indexed the body while it came in.
support::result<apiResponse> readAnswer(const app& a, const support::contextRef& requestCtx, endpoint path,
                                        std::string_view secret, support::result<net::httpResponse> sent,
                                        support::steadyClock::time_point started,
                                        std::optional<support::json::arrivingDocument>& arriving) {
    const bool delivery = deliveryPath(path);
    if (!sent) {
        debugResponse(a, path, 0, nullptr, started, support::steadyClock::now(), secret);
        const std::string suffix = delivery ? std::string(deliverySuffix) : std::string();
        if (canceledByCaller(requestCtx)) return std::unexpected(interrupted("API request interrupted" + suffix));
        return support::failure("API request failed or timed out" + suffix);
    }

    net::httpResponse& response = *sent;
    const auto headersAt = response.headersAt < started ? support::steadyClock::now() : response.headersAt;
    debugResponse(a, path, response.status, &response.headers, started, headersAt, secret);
    const std::string requestID = cleanDiagnostic(response.headers.get("X-Request-ID"), secret);
    const std::string_view body = response.body ? response.body->view() : std::string_view();

    if (canceledByCaller(requestCtx)) {
        return std::unexpected(interrupted(deliveryError("API request interrupted", delivery, requestID)));
    }
    if (response.status != 200) {
        return std::unexpected(newProblem(parseProblem(response.status, response.headers, body, secret)));
    }
    if (!response.bodyComplete || !response.body || body.size() > successBodyLimit) {
        return support::failure(deliveryError("API response was incomplete or exceeded the size limit", delivery, requestID));
    }
    if (mediaType(response.headers.get("Content-Type")) == "application/json") {
        // Indexing the body is the JSON check: one walk serves both the check and the
        // page that is read next.
        if (auto index = arriving ? arriving->finish() : support::json::document::parse(response.body)) {
            const bool compact = index->compact();
            return apiResponse{std::move(response.body), std::move(response.headers), std::move(*index), compact};
        }
    }
    return support::failure(deliveryError("API returned an invalid JSON response", delivery, requestID));
}

}  // namespace

bool allowedPath(endpoint path) { return findEndpoint(path) != nullptr; }

bool publicPath(endpoint path) {
    const allowedEndpoint* e = findEndpoint(path);
    return e != nullptr && !e->needsCredential;
}

bool deliveryPath(endpoint path) { return path == "/v1/fixtures" || path == "/v1/odds"; }

std::string encodeQuery(const queryParameters& query) {
    std::vector<support::formPair> pairs;
    for (const auto& [name, values] : query) {
        for (const std::string& v : values) pairs.emplace_back(name, v);
    }
    return support::formEncode(std::move(pairs));
}

std::string deliveryError(std::string_view message, bool delivery, std::string_view requestID) {
    std::string text(message);
    // Each addition starts a sentence of its own; a message that already ends one
    // (such as the fixture sport check's) doesn't get a second full stop.
    const auto addSentence = [&text](std::string_view sentence) {
        if (text.ends_with('.')) text.pop_back();
        text += sentence;
    };
    if (delivery) addSentence(deliverySuffix);
    if (!requestID.empty()) {
        addSentence(". Request ID ");
        text += requestID;
    }
    return text;
}

void debugResponse(const app& a, endpoint path, int status, const net::httpHeaders* headers,
                   support::steadyClock::time_point started, support::steadyClock::time_point ended, std::string_view secret) {
    if (!a.debug) return;
    const std::scoped_lock lock(debugLock());
    const auto elapsed = std::chrono::round<std::chrono::milliseconds>(ended - started);
    std::string requestID = headers != nullptr ? cleanDiagnostic(headers->get("X-Request-ID"), secret) : std::string();
    if (requestID.empty()) requestID = "unavailable";
    std::string line = "GET ";
    line += path;
    line += " status " + std::to_string(status) + " elapsed " + support::formatDuration(elapsed) + " request " + requestID + "\n";
    (void)a.err->write(line);
}

support::result<apiResponse> get(const app& a, const support::contextRef& ctx, endpoint path, const queryParameters& query,
                                 const requestCredential& credential, support::json::elementStream elements) {
    auto request = buildRequest(a, path, query, credential);
    if (!request) return std::unexpected(request.error());

    const support::cancelScope scope = support::withTimeout(ctx, a.timeout);
    // A large JSON answer is indexed as it arrives, so that the index is ready soon
    // after its last byte; for an 8 MiB page that hides most of the walk behind the
    // transfer.
    std::optional<support::json::arrivingDocument> arriving;
    bool followed = false;
    request->onBodyPiece = [&arriving, &followed, &elements](const net::httpResponse& r, std::size_t length) {
        if (!followed) {
            followed = true;
            if (r.status == 200 && length >= arrivingFrom && mediaType(r.headers.get("Content-Type")) == "application/json") {
                arriving.emplace(r.body, length, std::move(elements));
            }
        }
        if (arriving) arriving->arrived(r.body->size());
    };

    const net::bodyLimit limit = [](int status) { return status == 200 ? successBodyLimit : problemBodyLimit; };
    const auto started = support::steadyClock::now();
    auto sent = a.http->send(scope.ctx(), *request, limit);
    return readAnswer(a, scope.ctx(), path, credential.secret(), std::move(sent), started, arriving);
}

}  // namespace brevanta::cli
