/*
 * Builds complete responses from JSON documents and problems, and escapes text for HTML. Handlers
 * wrap their data with pageDocument and pass it to jsonAnswer, while refusals go through
 * problemAnswer, which takes both the HTTP status and the title from the one status in the
 * problem.
 */
#include "service/responses.hpp"

namespace brevanta::sandbox {

namespace json = support::json;

// A status without its own case is titled "Error", so a new problem status needs a case here to
// get its reason phrase.
std::string_view statusTitle(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 413: return "Content Too Large";
        case 422: return "Unprocessable Content";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

serverResponse jsonAnswer(const json::node& document, int status) {
    serverResponse r;
    r.status = status;
    r.headers.set("Content-Type", "application/json");
    r.body = json::toString(document);
    return r;
}

json::node pageDocument(std::vector<json::node> data, std::vector<json::node> missing, json::node meta) {
    return json::node::record({{"data", json::node::array(std::move(data))},
                               {"missing", json::node::array(std::move(missing))},
                               {"meta", std::move(meta)}});
}

// The request ID in the body is the one the service's dispatch also sends as X-Request-ID, so the
// two can be matched.
serverResponse problemAnswer(const problem& p, std::string_view requestID) {
    std::vector<std::pair<std::string, json::node>> members{
        {"type", "about:blank"}, {"title", std::string(statusTitle(p.status))}, {"status", p.status}, {"code", p.code},
        {"detail", p.detail},    {"request_id", std::string(requestID)},
    };
    // The two list members are left out when empty, so a reader must treat them as optional.
    if (!p.invalidParams.empty()) {
        std::vector<json::node> params;
        for (const auto& ip : p.invalidParams) params.push_back(json::node::record({{"name", ip.name}, {"reason", ip.reason}}));
        members.emplace_back("invalid_params", json::node::array(std::move(params)));
    }
    if (!p.missing.empty()) members.emplace_back("missing", json::node::array(p.missing));
    serverResponse r;
    r.status = p.status;
    r.headers.set("Content-Type", "application/problem+json");
    r.body = json::toString(json::node::record(std::move(members)));
    return r;
}

// One pass over the input, so the ampersand that starts an escape is not escaped again: "a&b"
// grows from three characters to seven. The reserved size is therefore only a lower bound.
std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace brevanta::sandbox
