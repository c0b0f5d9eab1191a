/*
 * Judges one request to the sign-in listener and returns the status and text to answer with.
 * checkCallbackRequest splits the target, then checks method, host, path and query size, and only
 * then parses the query. The state must match before the error or code is looked at. Only a
 * request that passes everything carries a result, which holds either a code or a denial. The
 * parts of the target are views into the request, so it must outlive them.
 */
#include "cli/auth/callback_request.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/ascii.hpp"
#include "support/crypto.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::cli {
namespace {

constexpr std::size_t maxQueryBytes = 8192;
// Measured on the decoded code, while the query limit above applies to the raw, still escaped
// text.
constexpr std::size_t maxCodeBytes = 2048;

using queryValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// Pairs split on "&"; a semicolon or a bad escape anywhere makes the whole query fail.
std::optional<queryValues> parseQuery(std::string_view query) {
    queryValues values;
    bool ok = true;
    // For "state=a&code=b" the first pass takes "state=a" and leaves "code=b"; without another "&"
    // the rest becomes empty and ends the loop. Empty pieces, as in "a=1&&b=2", are skipped
    // without failing the query.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        if (piece.find(';') != std::string_view::npos) {
            ok = false;
            continue;
        }
        const std::size_t eq = piece.find('=');
        // Without "=", eq is npos and substr takes the whole piece as the name, with an empty
        // value. Splitting comes before decoding, so an escaped "&" or "=" stays part of its name
        // or value.
        auto key = support::percentDecoded(piece.substr(0, eq), true);
        auto value = support::percentDecoded(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1), true);
        if (!key || !value) {
            ok = false;
            continue;
        }
        // Repeated names collect in one list, which lets the caller refuse duplicates instead of
        // silently picking one.
        values[std::move(*key)].push_back(std::move(*value));
    }
    if (!ok) return std::nullopt;
    return values;
}

// Null means the name is absent. The pointer leads into the map, so it is usable only while that
// map lives.
std::vector<std::string>* valuesOf(queryValues& values, std::string_view name) {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

// The parts of a request-target the handler looks at; an absolute-form target names its own host.
struct targetParts {
    std::string_view host;
    std::string_view path;
    std::string_view rawQuery;
    bool ok = false;
};

// The listener speaks plain http, so an absolute-form target names that scheme.
targetParts splitTarget(std::string_view target, std::string_view hostHeader) {
    // ok stays false on each early return, so a caller must test it before relying on the path or
    // query.
    targetParts parts;
    parts.host = hostHeader;
    constexpr std::string_view scheme = "http://";
    if (support::startsWithIgnoringASCIICase(target, scheme)) {
        target.remove_prefix(scheme.size());
        const std::size_t end = target.find_first_of("/?");
        parts.host = target.substr(0, end);
        if (parts.host.find('@') != std::string_view::npos) return parts;
        target = end == std::string_view::npos ? std::string_view() : target.substr(end);
        if (target.empty()) target = "/";
    }
    if (target.empty() || target.front() != '/') return parts;
    const std::size_t question = target.find('?');
    parts.path = target.substr(0, question);
    if (question != std::string_view::npos) parts.rawQuery = target.substr(question + 1);
    parts.ok = true;
    return parts;
}

}  // namespace

// Escapes of unreserved characters decode to the same path; an escaped slash or
// backslash is no separator, so "/oauth%2Fcallback" names another resource.
bool isCallbackPath(std::string_view rawPath) {
    // An escape cut short at the end, such as "%2", matches neither form here and is left to the
    // decoder below.
    for (std::size_t at = rawPath.find('%'); at != std::string_view::npos; at = rawPath.find('%', at + 1)) {
        const std::string_view escape = rawPath.substr(at, 3);
        if (support::equalsIgnoringASCIICase(escape, "%2f") || support::equalsIgnoringASCIICase(escape, "%5c")) return false;
    }
    const auto path = support::percentDecoded(rawPath, false);
    return path && *path == oauthCallbackPath;
}

callbackVerdict checkCallbackRequest(const net::loopbackRequest& request, std::string_view authority,
                                     std::string_view expectedState) {
    const auto answer = [](int status, std::string_view text) { return callbackVerdict{status, text, std::nullopt}; };
    const auto notFound = [&answer] { return answer(404, "404 page not found"); };
    const targetParts target = splitTarget(request.target, request.host);
    // The comparison is exact, port included, so a page that reaches the listener under another
    // host name gets the same 404 as a wrong path.
    if (request.method != "GET" || !target.ok || target.host != authority) return notFound();
    if (!isCallbackPath(target.path)) return notFound();
    if (target.rawQuery.size() > maxQueryBytes) return notFound();

    auto query = parseQuery(target.rawQuery);
    // A query that failed to parse is treated like a missing state. Getting past the next check
    // therefore proves that query holds a value, which the later lookups rely on.
    const auto* states = query ? valuesOf(*query, "state") : nullptr;
    if (states == nullptr || states->size() != 1 || !support::constantTimeEqual(states->front(), expectedState)) {
        return answer(400, "This sign-in does not match an active Brevanta CLI request.");
    }

    const auto* errors = valuesOf(*query, "error");
    auto* codes = valuesOf(*query, "code");
    // A denial is exactly one non-empty error and must come without a code; otherwise exactly one
    // code of 1 to 2048 bytes is required.
    const bool denied = errors != nullptr && errors->size() == 1 && !errors->front().empty();
    const bool wellFormed =
        denied ? codes == nullptr
               : codes != nullptr && codes->size() == 1 && !codes->front().empty() && codes->front().size() <= maxCodeBytes;
    if (!wellFormed) return answer(400, "This sign-in result is invalid.");

    // Taken over by the secret, which zeroes the decoded text it came in.
    return {200, "Return to the Brevanta CLI to see your sign-in result.",
            oauthCallback{denied ? support::secret() : support::secret(std::move(codes->front())), denied}};
}

}  // namespace brevanta::cli
